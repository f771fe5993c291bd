// The factory configuration: what a device booted from an empty store runs
// with. One table, grouped by subsystem.
//
// The device comes up as a gateway: LAN 192.168.1.1/24 on br0 with DHCP
// serving 192.168.1.100-149, WAN by DHCP, the firewall on, no management from
// the WAN, telnet off, SSH enabled but held back until the factory credentials
// are changed, every radio off.
#include "platform/nvram.h"
#include "platform/utils.h"

// openssl passwd -1 -salt f4ctUsr1 root / openssl passwd -1 -salt f4ctPwd1 admin
const char factory_http_username_hash[] = "$1$f4ctUsr1$EPDkeaoRHYAud1g3E/CZ6.";
const char factory_http_passwd_hash[] = "$1$f4ctPwd1$1VoBtQl19Kjm7t6VM/NYr.";

namespace {

const nvram_tuple factory_table[] = {
    // ---- System ----------------------------------------------------------
    {"router_name", "router"},
    {"nvram_ver", "10"}, // the settings layout of this firmware: no migration
    {"sv_restore_defaults", "0"},
    {"console_loglevel", "1"},
    {"console_debug", "0"},
    {"mtdoops", "0"},
    {"no_bootfails", "0"},
    {"boot_fail_open", "0"},
    {"boot_fail_keepip", "0"},
    {"radiooff_button", "0"},
    {"radiooff_boot_off", "0"},
    {"wl_lazy_wds", "0"},
    {"vm.dirty_writeback_centisecs", "1500"},

    // ---- LAN -------------------------------------------------------------
    {"lan_ifname", "br0"},
    {"lan_proto", "dhcp"},
    {"lan_ipaddr", "192.168.1.1"},
    {"lan_netmask", "255.255.255.0"},
    {"lan_gateway", "0.0.0.0"},
    {"lan_domain", ""},
    {"port_swap", "0"},
    {"mac_clone_enable", "0"},
    {"def_hwaddr", "00:00:00:00:00:00"},
    {"def_whwaddr", "00:00:00:00:00:00"},
    {"net.ipv4.neigh.default.gc_interval", "120"},

    // ---- WAN -------------------------------------------------------------
    {"wan_proto", "dhcp"},
    {"wan_ipaddr", "0.0.0.0"},
    {"wan_netmask", "0.0.0.0"},
    {"wan_gateway", "0.0.0.0"},
    {"wan_hostname", ""},
    {"wan_domain", ""},
    {"wan_testmode", "0"},
    {"wan_priority", "0"},
    {"wan_vdsl", "0"},
    {"wan_dualaccess", "0"},
    {"dtag_vlan8", "0"},
    {"dtag_bng", "0"},
    {"mtu_enable", "0"},
    {"wan_mtu", "1500"},
    {"dhcpc_121", "1"},
    {"ppp_username", ""},
    {"ppp_passwd", ""},
    {"ppp_demand", "0"},
    {"ppp_idletime", "5"},
    {"ppp_redialperiod", "30"},
    {"ppp_compression", "0"},
    {"ppp_mlppp", "0"},
    {"ppp_asyncmap", "0"},
    {"ppp_debug", "0"},
    {"pptp_use_dhcp", "1"},
    {"pptp_iptv", "0"},
    {"l2tp_use_dhcp", "1"},
    {"ipv6_enable", "0"},

    // ---- Firewall and NAT ------------------------------------------------
    {"filter", "on"},
    {"wk_mode", "gateway"},
    {"filter_invalid", "0"},
    {"block_wan", "1"},
    {"block_ident", "1"},
    {"block_snmp", "1"},
    {"block_loopback", "0"},
    {"block_java", "0"},
    {"block_activex", "0"},
    {"block_cookie", "0"},
    {"block_proxy", "0"},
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
    {"pptp_pass", "1"},
    {"l2tp_pass", "1"},
    {"ipsec_pass", "1"},
    {"arp_spoofing", "0"},
    {"filter_tos", "0"},
    {"dns_redirect", "0"},
    {"dns_redirectdot", "0"},
    {"upnp_enable", "0"},
    {"dr_wan_rx", "0"},
    {"dr_lan_rx", "0"},
    {"sfe", "0"},
    {"tcp_congestion_control", "westwood"},
    {"ip_conntrack_tcp_timeouts", "3600"},
    {"ip_conntrack_udp_timeouts", "180"},
    {"net.core.netdev_max_backlog", "2048"},
    {"net.ipv4.tcp_fin_timeout", "40"},
    {"net.ipv4.tcp_keepalive_intvl", "30"},
    {"net.ipv4.tcp_keepalive_probes", "5"},
    {"net.ipv4.tcp_keepalive_time", "120"},
    {"net.ipv4.tcp_retries2", "5"},
    {"net.ipv4.tcp_syn_retries", "3"},
    {"net.ipv4.tcp_synack_retries", "3"},
    {"net.ipv4.tcp_tw_recycle", "0"},
    {"net.ipv4.tcp_tw_reuse", "1"},
    {"net.ipv4.icmp_ignore_bogus_error_responses", "1"},
    {"net.ipv4.icmp_echo_ignore_broadcasts", "1"},
    {"net.ipv4.tcp_rfc1337", "1"},
    {"net.ipv4.tcp_syncookies", "1"},
    {"net.netfilter.nf_conntrack_checksum", "0"},
    {"net.ipv4.conf.default.arp_ignore", "1"},
    {"net.ipv4.conf.all.arp_ignore", "1"},

    // ---- QoS -------------------------------------------------------------
    {"wshaper_enable", "0"},
    {"svqos_aqd", "sfq"},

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

    // ---- Management ------------------------------------------------------
    {"http_username", factory_http_username_hash},
    {"http_passwd", factory_http_passwd_hash},
    {"http_enable", "1"},
    {"http_lanport", "80"},
    {"https_enable", "0"},
    {"https_lanport", "443"},
    {"remote_management", "0"},
    {"remote_mgt_https", "0"},
    {"http_wanport", "8080"},
    {"remote_ip_any", "1"},
    {"remote_ip", "0.0.0.0 0"},
    {"sshd_enable", "1"}, // starts once the factory credentials are changed
    {"sshd_port", "22"},
    {"sshd_passwd_auth", "1"},
    {"sshd_forwarding", "0"},
    {"remote_mgt_ssh", "0"},
    {"sshd_wanport", "22"},
    {"telnetd_enable", "0"},
    {"remote_mgt_telnet", "0"},
    {"telnet_wanport", "23"},
    {"snmpd_enable", "0"},
    {"syslogd_enable", "1"},
    {"syslogd_jffs2", "0"},
    {"klogd_enable", "1"},
    {"cron_enable", "1"},
    {"reconnect_enable", "0"},
    {"schedule_enable", "0"},

    // ---- Wireless --------------------------------------------------------
    {"wlan0_net_mode", "disabled"},
    {"wlan1_net_mode", "disabled"},
    {"wlan2_net_mode", "disabled"},
    {"wlan3_net_mode", "disabled"},
    {"wlan0_regdomain", "UNITED_STATES"},

    {nullptr, nullptr},
};

} // namespace

const nvram_tuple *load_defaults() {
    return factory_table;
}
void free_defaults(const nvram_tuple *) {}
