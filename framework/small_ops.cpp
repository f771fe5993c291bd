// Operations the registry defines itself: forwarders, radio switches, module
// sets, dependency keys and process names, and the empty operations.
#include "boot/boot.h"
#include "framework/deps.h"
#include "framework/services.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/wlutils.h"
#include "services/management.h"
#include "wireless/wireless.h"

// ---- Dependency keys and process names ------------------------------------
const char *notifier_deps() {
    // The key operations return the shared constant instead of repeating its text, so the keys
    // reported here cannot drift from those other code uses.
    return notifier_deps_keys;
}
const char *notifier_proc() {
    return "notifier";
}
const char *snmp_deps() {
    return snmp_deps_keys;
}
const char *snmp_proc() {
    return "snmpd";
}
const char *sshd_deps() {
    return sshd_deps_keys;
}
// The process is called dropbear, not sshd: the service name and the process name may differ.
const char *sshd_proc() {
    return "dropbear";
}
const char *syslog_deps() {
    return syslog_deps_keys;
}
const char *syslog_proc() {
    return "syslogd";
}
const char *telnetd_deps() {
    return telnetd_deps_keys;
}
const char *telnetd_proc() {
    return "telnetd";
}
const char *ttraff_deps() {
    return ttraff_deps_keys;
}
const char *ttraff_proc() {
    return "ttraff";
}
const char *vncrepeater_deps() {
    return vncrepeater_deps_keys;
}
// Here too the process name, repeater, differs from the service name.
const char *vncrepeater_proc() {
    return "repeater";
}
const char *vpn_modules_deps() {
    return vpn_modules_deps_keys;
}
const char *wol_deps() {
    return wol_deps_keys;
}
const char *wol_proc() {
    return "wol";
}

// ---- Forwarders ------------------------------------------------------------
void start_checkhostapd() {
    // The three hostapd forwarders differ only in the number they pass: 0 here, then 1 and 2. They
    // exist because a table row's start takes no argument.
    check_wireless_daemons(0);
}
void start_restarthostapd() {
    check_wireless_daemons(1);
}
void start_restarthostapd_ifneeded() {
    check_wireless_daemons(2);
}
void start_heartbeat_boot() {
    start_heartbeat(0);
}
void start_heartbeat_redial() {
    start_heartbeat(1);
}
void stop_heartbeat_boot() {
    stop_heartbeat();
}
void stop_heartbeat_redial() {
    stop_heartbeat();
}
void start_l2tp_boot() {
    start_l2tp(0);
}
void start_l2tp_redial() {
    start_l2tp(1);
}
void start_wan_boot() {
    start_wan(0);
}
void start_wan_redial() {
    start_wan(1);
}

void start_openvpnserverwan() {
    // The wan pair acts when openvpn_onwan matches 1 and the sys pair when it matches 0, so at
    // most one pair handles the server. A value such as 2 matches neither, and all four then do
    // nothing.
    if (nvram_matchi("openvpn_onwan", 1)) start_openvpnserver();
}
void stop_openvpnserverwan() {
    if (nvram_matchi("openvpn_onwan", 1)) stop_openvpnserver();
}
void start_openvpnserversys() {
    if (nvram_matchi("openvpn_onwan", 0)) start_openvpnserver();
}
void stop_openvpnserversys() {
    if (nvram_matchi("openvpn_onwan", 0)) stop_openvpnserver();
}

void restart_dnsmasq() {
    // The stop has to come first, or the start would meet the instance still running.
    stop_dnsmasq();
    start_dnsmasq();
}
int restart_dns_main(int, char **) {
    restart_dnsmasq();
    return 0;
}
void restart_chilli() {
    // No stop is called here; the restart relies on start_chilli alone.
    start_chilli();
}
void restart_radvd() {
    start_radvd();
}

int setpasswd_main(int, char **) {
    // The arguments are ignored, and 0 is returned regardless because start_mkfiles reports no
    // result.
    start_mkfiles();
    return 0;
}
int supplicant_main(int argc, char **argv) {
    // Missing arguments become null: with argc 2 the call receives argv[1] and null, with argc 1
    // two nulls.
    setup_legacy_supplicant(argc > 1 ? argv[1] : nullptr, argc > 2 ? argv[2] : nullptr);
    return 0;
}

void start_modules() {
    run_user_scripts(".startup");
}
void start_wanup() {
    run_user_scripts(".wanup");
}
void start_sysctl_config() {
    // This and the cleanup below pass the same callback and differ only in the first argument, 0
    // here and 1 there.
    sysctl_apply(0, apply_sysctl_value);
}
void start_sysctl_cleanup() {
    sysctl_apply(1, apply_sysctl_value);
}
void start_init_restart() {
    // Copies wl_lazy_wds over wl0_lazy_wds, replacing whatever the second key held.
    nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds"));
}
void start_wan_service() {
    // Both services are stopped before either is started again, so neither new one runs beside the
    // other's old one.
    stop_process_monitor();
    stop_ddns();
    start_process_monitor();
    start_ddns();
}

// ---- Radio switches --------------------------------------------------------
void start_radio_off() {
    // Passes -1 where the numbered variants pass a radio index from 0 to 2.
    radio_off(-1);
}
void start_radio_off_0() {
    radio_off(0);
}
void start_radio_off_1() {
    radio_off(1);
}
void start_radio_off_2() {
    radio_off(2);
}
void start_radio_on() {
    radio_on(-1);
}
void start_radio_on_0() {
    radio_on(0);
}
void start_radio_on_1() {
    radio_on(1);
}
void start_radio_on_2() {
    radio_on(2);
}
// The stops are empty on purpose of the pairing: stopping radio_off does not switch a radio back
// on; only the radio_on starts do.
void stop_radio_off() {}
void stop_radio_off_0() {}
void stop_radio_off_1() {}
void stop_radio_off_2() {}
void stop_radio_on() {}
void stop_radio_on_0() {}
void stop_radio_on_1() {}
void stop_radio_on_2() {}

// ---- Kernel module sets ----------------------------------------------------
void start_loadfwmodules() {
    // The pieces join into one space-separated list. Each piece but the last must end in a space,
    // or two names would fuse, as in xt_CTxt_limit.
    insmod("iptable_raw iptable_mangle nf_conntrack_h323 xt_NFLOG xt_length xt_REDIRECT xt_CT "
           "xt_limit xt_TCPMSS xt_connbytes xt_connlimit xt_CLASSIFY xt_recent xt_conntrack "
           "xt_state xt_string xt_LOG xt_iprange xt_tcpmss xt_NETMAP compat_xtables "
           "ipt_MASQUERADE iptable_filter nf_reject_ipv4 ipt_REJECT nf_nat_h323 ipt_TRIGGER "
           "nf_nat_masquerade_ipv4 ipt_ah");
}

void start_pppmodules() {
    // Order matters: slhc precedes ppp_generic, which precedes the compressors and line
    // disciplines, and pppox precedes pppoe, since each later module uses the earlier ones.
    insmod("zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async "
           "ppp_synctty ppp_mppe pppox pppoe");
}
void stop_pppmodules() {
    // Users go before what they use, because the kernel refuses to remove a module still in use.
    // The two zlib modules that the start loads are left in place.
    rmmod("pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc "
          "crc-ccitt");
}

void stop_vpn_modules() {
    // PPTP helpers are removed before the GRE modules, and NAT before connection tracking. Both
    // nf_ and ip_ names are listed, matching the pairs the start asks for.
    rmmod("nf_nat_pptp nf_conntrack_pptp nf_nat_proto_gre nf_conntrack_proto_gre ip_nat_pptp "
          "ip_nat_proto_gre ip_conntrack_pptp ip_conntrack_proto_gre");
    qz_loginfo("vpn modules", "vpn modules successfully unloaded");
    // Uses the same constant that vpn_modules_deps returns, so the states deleted belong to
    // exactly the keys this service reports.
    nvram_delstates(vpn_modules_deps_keys);
}
void start_vpn_modules() {
    // Unloading first gives a known starting point. When pptp_pass does not match 1 the function
    // returns straight after, so switching the option off leaves the modules unloaded.
    stop_vpn_modules();
    if (!nvram_matchi("pptp_pass", 1)) return;
    struct step {
        const char *modules;
        const char *loaded;
    };
    // Each row names one module under its nf_ and ip_ spellings, and the second field is the name
    // put in the log. Rows run from GRE to PPTP and tracking before NAT, the reverse of the
    // unload.
    static constexpr step steps[] = {
        {"nf_conntrack_proto_gre ip_conntrack_proto_gre", "nf_conntrack_proto_gre"},
        {"nf_nat_proto_gre ip_nat_proto_gre", "nf_nat_proto_gre"},
        {"nf_conntrack_pptp ip_conntrack_pptp", "nf_conntrack_pptp"},
        {"nf_nat_pptp ip_nat_pptp", "nf_nat_pptp"},
    };
    for (const step &s : steps) {
        insmod(s.modules);
        qz_loginfo("vpn modules", "%s successfully loaded", s.loaded);
    }
}

// ---- Empty operations --------------------------------------------------------
void start_arch_defaults() {}
void start_devinit_arch() {}
void start_drivers() {}
void stop_drivers() {}
void start_drivers_net() {}
void start_overclocking() {}
void start_hostapdwan() {}
void start_wlconf() {}
void stop_wlconf() {}
// Does nothing, while start_force_to_dial in pending/ppp.cpp logs its call.
void stop_force_to_dial() {}
void stop_hotplug_net() {}
void stop_modules() {}
void stop_hwmon() {}
void stop_run_rc_shutdown() {}
void stop_run_rc_startup() {}
void stop_run_rc_usb() {}
void stop_dns_clear_resolv() {}
// Connection tracking has a start in pending/fastpath.cpp; stopping it changes nothing.
void stop_conntrack() {}
