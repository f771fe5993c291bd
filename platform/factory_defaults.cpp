// The factory configuration: what a device booted from an empty store runs
// with. One table, grouped by subsystem.
#include "platform/nvram.h"

namespace {

const nvram_tuple factory_table[] = {
    // ---- System ----------------------------------------------------------
    {"router_name", "router"},

    // ---- LAN -------------------------------------------------------------

    // ---- WAN -------------------------------------------------------------
    // DHCP client options and lease.
    {"dhcpc_121", "1"},
    {"dhcpc_vendorclass", ""},
    {"dhcpc_requestip", ""},
    {"dhcp_userclass", ""},
    {"dhcp_authentication", ""},
    {"dhcp_clientid", ""},
    {"wan_hostname", ""},
    {"wan_priority", "0"},
    {"wan_dns", ""},
    {"wan_get_dns", ""},
    {"wan_get_domain", ""},
    {"wan_lease", "0"},
    {"wanup", "0"},

    // ---- Firewall and NAT ------------------------------------------------

    // ---- DNS and DHCP server ---------------------------------------------

    // ---- Management ------------------------------------------------------

    // ---- Wireless --------------------------------------------------------

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() { return factory_table; }
void free_defaults(const nvram_tuple *) {}
