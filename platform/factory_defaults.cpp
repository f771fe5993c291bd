// The factory configuration: what a device booted from an empty store runs
// with. One table, grouped by subsystem.
#include "platform/nvram.h"

namespace {

const nvram_tuple factory_table[] = {
    // ---- System ----------------------------------------------------------
    {"router_name", "router"},

    // ---- LAN -------------------------------------------------------------
    {"lan_ifname", "br0"},
    {"lan_ipaddr", "192.168.1.1"},
    {"lan_netmask", "255.255.255.0"},
    {"lan_gateway", "0.0.0.0"},
    {"lan_hwaddr", ""},
    {"port_swap", "0"},
    {"mac_clone_enable", "0"},
    {"def_hwaddr", "00:00:00:00:00:00"},
    {"def_whwaddr", "00:00:00:00:00:00"},
    {"net.ipv4.neigh.default.gc_interval", "120"},

    // ---- WAN -------------------------------------------------------------
    {"wan_proto", "dhcp"},
    {"wan_ifname2", ""},
    {"wan_hwaddr", ""},
    {"wan_ipaddr", "0.0.0.0"},
    {"wan_netmask", "0.0.0.0"},
    {"wan_gateway", "0.0.0.0"},
    {"wan_mtu", "1500"},
    {"mtu_enable", "0"},
    {"wan_testmode", "0"},
    {"wan_vdsl", "0"},
    {"dtag_vlan8", "0"},
    {"dtag_bng", "0"},
    {"ppp_username", ""},
    {"ppp_passwd", ""},
    {"ppp_demand", "0"},
    {"ppp_idletime", "10"},
    {"ppp_redialperiod", "30"},
    {"ppp_compression", "0"},
    {"ppp_mppe", ""},
    {"ppp_mlppp", "0"},
    {"ppp_asyncmap", "0"},
    {"ppp_debug", "0"},
    {"pppoe_service", ""},
    {"pppoe_host_uniq", ""},
    {"pppoe_ppp_mtu", ""},
    {"pppoe_ppp_mru", ""},
    {"pptp_use_dhcp", "0"},
    {"pptp_iptv", "0"},
    {"pptp_server_name", ""},
    {"pptp_wan_gateway", "0.0.0.0"},
    {"l2tp_use_dhcp", "0"},

    // ---- Firewall and NAT ------------------------------------------------

    // ---- DNS and DHCP server ---------------------------------------------

    // ---- Management ------------------------------------------------------

    // ---- Wireless --------------------------------------------------------

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() { return factory_table; }
void free_defaults(const nvram_tuple *) {}
