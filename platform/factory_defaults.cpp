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
    {"dnsmasq_enable", "1"},
    {"dns_dnsmasq", "1"},
    {"auth_dnsmasq", "1"},
    {"dhcp_start", "192.168.1.100"},
    {"dhcp_num", "50"},
    {"dhcp_lease", "1440"},
    {"dhcp_domain", "wan"},
    {"dhcpfwd_enable", "0"},
    {"dhcpd_usenvram", "0"},
    {"dhcpd_usejffs", "0"},
    {"static_leasenum", "0"},
    {"mdhcpd_count", "0"},
    {"wan_wins", "0.0.0.0"},
    {"dns_crypt", "0"},
    {"dnsmasq_strict", "0"},
    {"dnssec_proxy", "0"},
    {"dnsmasq_rc", "0"},
    {"dnsmasq_no_dns_rebind", "1"},
    {"dnsmasq_add_mac", "0"},
    {"dnsmasq_cachesize", "1500"},
    {"dnsmasq_forward_max", "150"},
    {"dnsmasq_ms_telemetry", "0"},
    {"dnsmasq_ubnt_telemetry", "0"},
    {"lan_proto", "dhcp"}, // the LAN is served by DHCP
    {"static_leases", ""},
    {"mdhcpd", ""},
    {"dnsmasq_options", ""},
    {"dnsipv6_enable", "0"},
    {"dnsipv6_rastate", "0"},
    {"dnsipv6_leasetime", "1440"},
    {"dnsipv6_interfaces", "br0"},
    {"dnsipv6_range_start", "1000"},
    {"dnsipv6_range_end", "ffff"},
    {"dnsipv6_ralifetime", "1800"},

    // ---- Management ------------------------------------------------------

    // ---- Wireless --------------------------------------------------------

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() { return factory_table; }
void free_defaults(const nvram_tuple *) {}
