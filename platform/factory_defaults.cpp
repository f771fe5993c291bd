// The factory configuration: what a device booted from an empty store runs
// with. One table, grouped by subsystem.
#include "platform/nvram.h"

namespace {

const nvram_tuple factory_table[] = {
    // ---- System ----------------------------------------------------------
    {"router_name", "router"},

    // ---- LAN -------------------------------------------------------------

    // ---- WAN -------------------------------------------------------------

    // ---- Firewall and NAT ------------------------------------------------

    // ---- DNS and DHCP server ---------------------------------------------

    // ---- Management ------------------------------------------------------

    // ---- Wireless --------------------------------------------------------

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() { return factory_table; }
void free_defaults(const nvram_tuple *) {}
