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
    {"filter", "on"},
    {"filter_invalid", "0"},
    {"filter_tos", "0"},
    {"filter_port", ""},
    {"block_wan", "1"},
    {"block_ident", "1"},
    {"block_snmp", "1"},
    {"block_java", "0"},
    {"block_activex", "0"},
    {"block_cookie", "0"},
    {"block_proxy", "0"},
    {"block_loopback", "0"},
    {"remote_management", "0"},
    {"remote_mgt_https", "0"},
    {"remote_mgt_ssh", "0"},
    {"remote_mgt_telnet", "0"},
    {"remote_ip_any", "1"},
    {"remote_ip", "0.0.0.0 0"},
    {"http_wanport", "8080"},
    {"sshd_wanport", "22"},
    {"telnet_wanport", "23"},
    {"limit_ssh", "0"},
    {"limit_telnet", "0"},
    {"limit_pptp", "0"},
    {"limit_ftp", "0"},
    {"log_enable", "0"},
    {"log_level", "0"},
    {"log_accepted", "0"},
    {"log_dropped", "0"},
    {"log_rejected", "0"},
    {"dmz_enable", "0"},
    {"dmz_ipaddr", "0"},
    {"forward_spec", ""},
    {"forward_port", ""},
    {"forward_ip", ""},
    {"port_trigger", ""},
    {"dns_redirect", "0"},
    {"dns_redirectdot", "0"},
    {"pptp_pass", "1"},
    {"l2tp_pass", "1"},
    {"ipsec_pass", "1"},
    {"arp_spoofing", "0"},
    {"wan_priority", "0"},
    {"wan_dualaccess", "0"},
    {"wk_mode", "gateway"},
    {"dr_wan_rx", "0"},
    {"dr_lan_rx", "0"},
    {"br0_nat", "1"},
    {"no_route_if", ""},
    {"no_firewall_if", ""},

    // ---- DNS and DHCP server ---------------------------------------------

    // ---- Management ------------------------------------------------------

    // ---- Wireless --------------------------------------------------------

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() { return factory_table; }
void free_defaults(const nvram_tuple *) {}
