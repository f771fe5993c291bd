// start_firewall: the whole IPv4 rule set as one iptables-restore file, the
// kernel tunings on the way, and the services that depend on the rules.
#include "firewall/firewall.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/steps.h"
#include "platform/sysctl.h"
#include "platform/user_scripts.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/chilli.h"
#include "services/portals.h"
#include "services/pppoe_server.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace {

// Values computed once per build and handed to the builders.
struct fw_context {
    // Empty when there is no usable name; write_mangle and write_lockdown then leave out the rules
    // that name the WAN interface.
    std::string wan_if;
    std::string wan_ip = "xxx.xxx.xxx.xxx";
    std::string lan_if;
    std::string lan_prefix = "xxx.xxx.xxx.";
    std::string if_list;
    // One bit per blocked content type, set in make_context: 1 Java, 2 ActiveX, 4 cookies, 8
    // proxies. Java and cookies together give 5.
    int block_flags = 0;
    bool dmz_on = false;
    bool remote_web = false;
    bool remote_ssh = false;
    bool remote_telnet = false;
    bool wan_up = false;
    int log_level = 0;
};

struct tuning {
    const char *key;
    const char *path; // under /proc/sys/net/
    const char *def;
};

constexpr tuning net_tunings[] = {
    {"net.core.netdev_max_backlog", "core/netdev_max_backlog", "2048"},
    {"net.ipv4.tcp_fin_timeout", "ipv4/tcp_fin_timeout", "40"},
    {"net.ipv4.tcp_keepalive_intvl", "ipv4/tcp_keepalive_intvl", "30"},
    {"net.ipv4.tcp_keepalive_probes", "ipv4/tcp_keepalive_probes", "5"},
    {"net.ipv4.tcp_keepalive_time", "ipv4/tcp_keepalive_time", "120"},
    {"net.ipv4.tcp_retries2", "ipv4/tcp_retries2", "5"},
    {"net.ipv4.tcp_syn_retries", "ipv4/tcp_syn_retries", "3"},
    {"net.ipv4.tcp_synack_retries", "ipv4/tcp_synack_retries", "3"},
    {"net.ipv4.tcp_tw_recycle", "ipv4/tcp_tw_recycle", "0"},
    {"net.ipv4.tcp_tw_reuse", "ipv4/tcp_tw_reuse", "1"},
    {"net.ipv4.icmp_ignore_bogus_error_responses", "ipv4/icmp_ignore_bogus_error_responses", "1"},
    {"net.ipv4.icmp_echo_ignore_broadcasts", "ipv4/icmp_echo_ignore_broadcasts", "1"},
    {"net.ipv4.tcp_rfc1337", "ipv4/tcp_rfc1337", "1"},
    {"net.ipv4.tcp_syncookies", "ipv4/tcp_syncookies", "1"},
    {"net.netfilter.nf_conntrack_checksum", "netfilter/nf_conntrack_checksum", "0"},
    {"net.ipv4.conf.default.arp_ignore", "ipv4/conf/default/arp_ignore", "1"},
    {"net.ipv4.conf.all.arp_ignore", "ipv4/conf/all/arp_ignore", "1"},
};

// Supplies the default for each key that is not stored. The stored sysctls are applied again near
// the end of the build, in restart_dependents.
void apply_net_tunings() {
    for (const tuning &t : net_tunings)
        writeprocsysnet(t.path, nvram_default_get(t.key, t.def));
}

// "is not empty and not the number 0"
bool set_and_nonzero(const std::string &value) {
    // atoi stops at the first character that is no digit, so "22x" also passes here; the callers
    // still have the text checked by port_flag or host_number_text afterwards.
    return !value.empty() && std::atoi(value.c_str()) != 0;
}

// A flag that writes a port into rules is set only when the port is valid.
bool port_flag(bool flag, const char *key) {
    if (!flag) return false;
    std::string port = fw_get(key);
    if (valid_port(port)) return true;
    fw_left_out(key, port, "invalid port; remote access not opened");
    return false;
}

int compute_web_lanport() {
    const bool https = fw_matchi("remote_mgt_https", 1);
    std::optional<std::string> port = port_text(fw_get(https ? "https_lanport" : "http_lanport"));
    if (port) return std::stoi(*port);
    return https ? 443 : 80;
}

// An empty name means no such interface and passes without a message; an invalid one is logged and
// made empty. Callers therefore have just one case to test for.
std::string checked_ifname(const std::string &name, const char *what) {
    if (name.empty() || valid_ifname(name)) return name;
    fw_left_out(what, name, "invalid interface name");
    return "";
}

fw_context make_context() {
    fw_context c;
    c.if_list = getIfLists();
    c.log_level = fw_log_level();
    // Sets the targets that the rules name, accept_target and drop_target, so it must run before
    // any rule is written.
    set_fw_targets(c.log_level);
    web_lanport = compute_web_lanport();

    std::string wan_if = safe_get_wan_face();
    // PPTP without pptp_get_ip has no tunnel address yet, so the rules go to the link underneath:
    // the getSTA interface if there is one, otherwise wan_ifname.
    if (parse_wan_proto(fw_get("wan_proto")) == wan_protocol::pptp &&
        fw_get("pptp_get_ip").empty()) {
        wan_if = getSTA();
        if (wan_if.empty()) wan_if = fw_get("wan_ifname");
    }
    c.wan_if = checked_ifname(wan_if, "wan interface");
    c.wan_ip = get_wan_ipaddr();
    c.lan_if = checked_ifname(fw_get("lan_ifname"), "lan_ifname");
    const std::string lan_ip = fw_get("lan_ipaddr");
    if (valid_ipv4(lan_ip))
        c.lan_prefix = lan_ip.substr(0, lan_ip.rfind('.') + 1);
    else
        fw_left_out("lan_ipaddr", lan_ip, "invalid address; LAN rules left out");

    if (fw_matchi("block_java", 1)) c.block_flags |= 1;
    if (fw_matchi("block_activex", 1)) c.block_flags |= 2;
    if (fw_matchi("block_cookie", 1)) c.block_flags |= 4;
    if (fw_matchi("block_proxy", 1)) c.block_flags |= 8;

    const std::string dmz = fw_get("dmz_ipaddr");
    c.dmz_on = has_gateway() && fw_matchi("dmz_enable", 1) && set_and_nonzero(dmz);
    // The DMZ host is stored as a host number within the LAN, not as an address, so both the
    // number and the LAN address have to be valid.
    if (c.dmz_on && (!host_number_text(dmz) || !valid_ipv4(lan_ip))) {
        fw_left_out("dmz_ipaddr", dmz, "not a host number 1-254 of the LAN; DMZ off");
        c.dmz_on = false;
    }
    c.remote_web =
        port_flag(fw_matchi("remote_management", 1) && set_and_nonzero(fw_get("http_wanport")),
                  "http_wanport");
    c.remote_ssh =
        port_flag(fw_matchi("remote_mgt_ssh", 1) && set_and_nonzero(fw_get("sshd_wanport")) &&
                      fw_matchi("sshd_enable", 1),
                  "sshd_wanport");
    // SSH passes port_flag twice, because both the WAN-side port and the daemon's own port must be
    // valid. The second call returns false at once if the first check failed.
    c.remote_ssh = port_flag(c.remote_ssh, "sshd_port");
    c.remote_telnet =
        port_flag(fw_matchi("remote_mgt_telnet", 1) && set_and_nonzero(fw_get("telnet_wanport")) &&
                      fw_matchi("telnetd_enable", 1),
                  "telnet_wanport");
    std::string blocks;
    // remote_sources is asked only when something would be opened; if it fails, all three services
    // stay closed. An invalid LAN address closes them too.
    if (!valid_ipv4(lan_ip) ||
        ((c.remote_web || c.remote_ssh || c.remote_telnet) && !remote_sources(blocks)))
        c.remote_web = c.remote_ssh = c.remote_telnet = false;
    // Decides between the two shapes of write_nat and write_filter: the full rules, or the reduced
    // set for a WAN that is not active.
    c.wan_up = wanactive(c.wan_ip);
    return c;
}

// An ip6tables mangle rule made present once (deleted, then added), run with
// the build's other commands.
void ip6_mangle_pair(const std::vector<std::string> &rule) {
    // The IPv4 restore does not touch the IPv6 table, so an add alone could pile up a copy per
    // build. The delete fails when the rule is not there yet, hence the silent flag.
    for (const char *op : {"-D", "-A"}) {
        std::vector<std::string> argv{"ip6tables", "-t", "mangle", op};
        argv.insert(argv.end(), rule.begin(), rule.end());
        fw_queue_command(std::move(argv), true);
    }
}

// The same rules serve two readers: as separate words for an ip6tables command, and joined with
// blanks as one line of the restore file.
std::string joined(const std::vector<std::string> &words) {
    std::string out;
    for (const std::string &w : words) {
        if (!out.empty()) out += ' ';
        out += w;
    }
    return out;
}

void write_mangle(const fw_context &c) {
    ipt_raw_line("*mangle\n:PREROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]");
    const char *w = c.wan_if.c_str();
    const bool ipv6 = fw_match("ipv6_enable", "1");
    bool vlan_priority = false;
    if (fw_matchi("wan_priority", 1) && !c.wan_if.empty() && isvlan(c.wan_if)) {
        vlan_priority = true;
        for (std::vector<std::string> &argv : vlan_priority_egress_maps(c.wan_if))
            fw_queue_command(std::move(argv));
        fw_queue_modules(vlan_priority_modules);
        const std::vector<std::vector<std::string>> marks = vlan_priority_marks(c.wan_if);
        for (const std::vector<std::string> &rule : marks)
            ipt_append("%s", joined(rule).c_str());
        ipt_postrouting("-o %s -p udp --dport 67 -j CLASSIFY --set-class 0:0", w);
        if (ipv6) {
            for (const std::vector<std::string> &rule : marks)
                ip6_mangle_pair(rule);
            ip6_mangle_pair(vlan_priority_dhcpv6_rule(c.wan_if));
        }
    }
    if (fw_matchi("filter_tos", 1)) {
        fw_queue_modules("xt_DSCP");
        // --set-mark replaces the whole mark, so with VLAN priority on this blanket rule is
        // skipped and cannot overwrite marks set by the rules above.
        if (!vlan_priority && !c.wan_if.empty()) {
            ipt_prerouting("-i %s -j MARK --set-mark 0x100000", w);
            ipt_postrouting("-o %s -j MARK --set-mark 0x100000", w);
        }
        ipt_postrouting("-m mark --mark 0x100000 -j TOS --set-tos 0x00");
        if (ipv6)
            ip6_mangle_pair({"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "TOS",
                             "--set-tos", "0x00"});
    }
    // Dual-link routing picks the LAN's second link by this mark; written by
    // every build, it outlasts each rebuild.
    if (fw_match("duallink", "master") || fw_match("duallink", "slave"))
        ipt_prerouting("-i br0 -j MARK --set-mark 1");
    // Limits the segment size offered in each forwarded TCP handshake to the path MTU. Without it,
    // large segments can stall on links with a smaller MTU, such as PPPoE.
    ipt_forward("-p tcp --tcp-flags SYN,RST SYN -j TCPMSS --clamp-mss-to-pmtu");
    const wan_protocol proto = parse_wan_proto(fw_get("wan_proto"));
    if (proto == wan_protocol::iphone || proto == wan_protocol::android ||
        proto == wan_protocol::mobile_3g) {
        fw_queue_modules("xt_HL");
        if (!c.wan_if.empty()) ipt_insert_postrouting("-o %s -j TTL --ttl-set 65", w);
    }
    ipt_raw_line("COMMIT");
}

void write_nat(const fw_context &c) {
    ipt_raw_line("*nat\n:PREROUTING ACCEPT [0:0]\n:POSTROUTING ACCEPT [0:0]\n:OUTPUT ACCEPT "
                 "[0:0]\n\n:upnp - [0:0]");
    // With an inactive WAN the table holds no WAN translation, only the DNS redirect. The notrack
    // rules belong to the raw table, which the restore file does not hold, so they go through the
    // command queue.
    if (c.wan_up) {
        build_nat_prerouting(c.wan_if, c.wan_ip, c.lan_prefix, c.dmz_on, c.remote_ssh,
                             c.remote_telnet, c.remote_web, c.if_list);
        build_nat_postrouting(c.wan_if, c.wan_ip, c.if_list);
    } else {
        build_dns_redirect("", c.if_list);
        set_notrack_rules();
    }
    ipt_raw_line("COMMIT");
}

void write_bruteforce_chain() {
    // The chain is declared only when some limit is on. A rule that jumps to logbrute must depend
    // on the same settings, since iptables-restore rejects a jump to a chain that does not exist.
    if (!fw_matchi("limit_telnet", 1) && !fw_matchi("limit_pptp", 1) &&
        !fw_matchi("limit_ssh", 1) && !fw_matchi("limit_ftp", 1))
        return;
    ipt_raw_line(":logbrute - [0:0]");
    ipt_append("logbrute -m recent --set --name BRUTEFORCE --rsource");
    // The rule above records each packet's source. The first three within 60 seconds return to the
    // caller; with the fourth, --hitcount 4 matches, the negation fails and the packet goes on to
    // the rules below.
    ipt_append("logbrute -m recent ! --update --seconds 60 --hitcount 4 --name BRUTEFORCE "
               "--rsource -j RETURN");
    // One packet a minute, counted over all sources together, still gets back to the caller here;
    // the rest are logged if wanted and dropped.
    ipt_append("logbrute -m limit --limit 1/min --limit-burst 1 -j RETURN");
    if (fw_matchi("log_enable", 1) && fw_matchi("log_dropped", 1))
        ipt_append("logbrute -j LOG --log-prefix \"[DROP BRUTEFORCE] : \" --log-tcp-options "
                   "--log-ip-options");
    ipt_append("logbrute -j DROP");
}

// The management ports closed to one WAN-side port (lock-down mode).
void write_lockdown_port(const char *w, bool remote_web, bool remote_ssh, bool remote_telnet) {
    const char *d = drop_target.c_str();
    if (!remote_web) {
        const std::string port = fw_get("http_wanport");
        if (std::optional<std::string> p = port_text(port))
            ipt_input("-p tcp -i %s --dport %s -j %s", w, p->c_str(), d);
        else
            fw_left_out("http_wanport", port, "invalid port");
        ipt_input("-p tcp -i %s --dport 80 -j %s", w, d);
        ipt_input("-p tcp -i %s --dport 443 -j %s", w, d);
        ipt_input("-p tcp -i %s --dport 69 -j %s", w, d);
    }
    if (!remote_ssh) {
        const std::string port = fw_get("sshd_port");
        if (std::optional<std::string> p = port_text(port))
            ipt_input("-i %s -p tcp --dport %s -j %s", w, p->c_str(), d);
        else
            fw_left_out("sshd_port", port, "invalid port");
    }
    if (!remote_telnet) ipt_input("-p tcp -i %s --dport 23 -j %s", w, d);
}

// The router's own services stay closed to the WAN unless remote management
// opens them.
void write_lockdown(const fw_context &c) {
    // Without a name, "-i" would take the next word for the interface, and one bad line makes
    // iptables-restore refuse the table.
    if (c.wan_if.empty()) return;
    write_lockdown_port(c.wan_if.c_str(), c.remote_web, c.remote_ssh, c.remote_telnet);
}

// Without an active WAN only the router's own networks are let in: the
// LAN, the loopback, the own networks (isolated ones to DHCP and DNS only)
// and no_firewall_if. The WAN-side ports get the replies to the router's own
// connections (a tunnel being dialled, a DHCP renewal) and DHCP answers;
// packets entering elsewhere stay untracked (set_notrack_rules), so the
// isolation drops name that state too. Nothing is forwarded from the WAN side.
void write_inactive_wan(const fw_context &c) {
    const char *a = accept_target.c_str();
    const char *d = drop_target.c_str();
    const std::vector<std::string> ports = wan_ports();
    ipt_input("-m state --state RELATED,ESTABLISHED -j %s", a);
    ipt_input("-i lo -j ACCEPT");
    if (!c.lan_if.empty()) ipt_input("-i %s -j %s", c.lan_if.c_str(), a);
    for (const std::string &x : split_words(fw_get("no_firewall_if")))
        if (valid_ifname(x)) ipt_input("-i %s -j %s", x.c_str(), a);
    write_own_networks_input(c.if_list, true);
    // DHCP servers answer from port 67 to client port 68, often by broadcast, which connection
    // tracking does not match to the request.
    for (const std::string &p : ports)
        ipt_input("-i %s -p udp --sport 67 --dport 68 -j %s", p.c_str(), a);
    // With the filter on, everything not accepted above is dropped. Otherwise INPUT stays open
    // apart from the management ports, which are closed on each WAN-side port even where c allows
    // remote access.
    if (!fw_match("filter", "off") && has_gateway()) {
        ipt_input("-j %s", d);
    } else {
        // No remote management without a WAN address.
        for (const std::string &p : ports)
            write_lockdown_port(p.c_str(), false, false, false);
    }

    write_isolation_forward(c.if_list, true);
    // The isolation rules are written either way; the drop of traffic from the WAN side is left
    // out when the filter is off or the WAN is disabled.
    if (fw_match("filter", "off") || parse_wan_proto(fw_get("wan_proto")) == wan_protocol::disabled)
        return;
    for (const std::string &p : ports)
        ipt_forward("-i %s -j %s", p.c_str(), d);
}

void write_log_chains() {
    if (fw_matchi("log_accepted", 1))
        ipt_append("logaccept -m state --state NEW -j LOG --log-prefix \"ACCEPT \" "
                   "--log-tcp-sequence --log-tcp-options --log-ip-options");
    ipt_append("logaccept -j ACCEPT");
    if (fw_matchi("log_dropped", 1)) {
        ipt_append("logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" "
                   "--log-tcp-sequence --log-tcp-options --log-ip-options");
        if (has_gateway() && fw_matchi("filter_invalid", 1))
            ipt_append("logdrop -m state --state INVALID -j LOG --log-prefix \"DROP \" "
                       "--log-tcp-sequence --log-tcp-options --log-ip-options");
    }
    ipt_append("logdrop -j DROP");
    if (fw_matchi("log_rejected", 1))
        ipt_append("logreject -j LOG --log-prefix \"WEBDROP \" --log-tcp-sequence "
                   "--log-tcp-options --log-ip-options");
    // A TCP reset can only answer TCP. Other packets leave the chain unmatched and go on in the
    // chain that jumped here.
    ipt_append("logreject -p tcp -j REJECT --reject-with tcp-reset");
}

void write_filter(const fw_context &c) {
    ipt_raw_line("*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n");
    // The level read at the start of the build: the chains declared here are
    // the ones the targets name.
    if (c.log_level > 0) ipt_raw_line(":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n");
    ipt_raw_line(":trigger_out - [0:0]\n:upnp - [0:0]\n:lan2wan - [0:0]");
    for (int i = 1; i <= 20; ++i) {
        ipt_raw_line(":grp_%d - [0:0]", i);
        ipt_raw_line(":advgrp_%d - [0:0]", i);
    }
    write_bruteforce_chain();
    if (c.wan_up) {
        if (!fw_match("filter", "off") && has_gateway()) {
            build_filter_input(c.wan_if, c.lan_if, c.wan_ip, c.remote_ssh, c.remote_telnet,
                               c.remote_web, c.if_list);
            for (int i = 0; i < 2; ++i) {
                // With wl0_br1_enable at 1, wl0_br1_nat other than 1 and wl_br1_nat other than 2,
                // the router's own packets to br1 are accepted explicitly; likewise for wl1. If
                // both radios qualify the rule is written twice, which changes nothing.
                if (fw_nmatch("1", "wl%d_br1_enable", i) && !fw_nmatch("1", "wl%d_br1_nat", i) &&
                    !fw_match("wl_br1_nat", "2"))
                    ipt_append("OUTPUT -o br1 -j %s", accept_target.c_str());
            }
            write_bridge_rules(c.wan_if, "OUTPUT", false);
        } else {
            write_lockdown(c);
        }
        build_filter_forward(c.wan_if, c.lan_if, c.lan_prefix, c.dmz_on, c.block_flags, c.if_list);
    } else {
        write_inactive_wan(c);
    }
    if (c.log_level > 0) write_log_chains();
    ipt_raw_line("COMMIT");
}

// A load that fails, for whatever reason, leaves the fallback rules in place
// of whatever iptables-restore kept.
void load_rule_file(const fw_context &c) {
    // The queued commands run even when the file could not be written, and before the restore.
    // Only a restore that returns 0 skips the fallback rules.
    const bool saved = ipt_save() == 0;
    fw_run_queued_commands();
    if (!saved) {
        qz_loginfo("firewall", "cannot write %s; rules not loaded", ipt_path);
    } else {
        const int status = eval_va("iptables-restore", ipt_path);
        if (status == 0) return;
        qz_loginfo("firewall", "iptables-restore %s failed (status %d)", ipt_path, status);
    }
    load_fallback_rules(c.lan_if);
}

// The settings-to-kernel walk of sysctl_config.
void apply_stored_sysctls() {
    sysctl_apply(0, apply_sysctl_value);
}
// The user scripts of the wanup service.
void run_wanup_scripts() {
    run_user_scripts(".wanup");
}

// The services that hang on the rule set, each restarted when it is enabled,
// then the fast path, the splash portal, the kernel settings and QoS.
void restart_dependents() {
    static constexpr step wifidog[] = {{"stop_wifidog", stop_wifidog},
                                       {"start_wifidog", start_wifidog}};
    static constexpr step chilli[] = {{"stop_chilli", stop_chilli}, {"start_chilli", start_chilli}};
    static constexpr step pppoeserver[] = {{"stop_pppoeserver", stop_pppoeserver},
                                           {"start_pppoeserver", start_pppoeserver}};
    static constexpr step portal_and_tunings[] = {
        {"start_sfe", start_sfe},
        {"stop_splashd", stop_splashd},
        {"start_splashd", start_splashd},
        {"start_sysctl_config", apply_stored_sysctls},
    };
    if (nvram_matchi("wd_enable", 1)) run_steps(wifidog);
    if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) run_steps(chilli);
    // A restore replaces the tables it loads, so rules that such scripts had added there are gone
    // and must be put back after each build.
    if (nvram_matchi("openvpncl_enable", 1)) eval_va("/tmp/openvpncl_fw.sh");
    if (nvram_matchi("openvpn_enable", 1)) eval_va("/tmp/openvpnsrv_fw.sh");
    if (nvram_matchi("pppoeserver_enabled", 1)) run_steps(pppoeserver);
    run_steps(portal_and_tunings);
    eval_va("wrtbwmon", "setup", "/tmp/bw.db");
    run_step("start_qos", start_qos);
}

// Reading either file flushes connection tracking, on kernels that have one;
// what they answer goes to the output. Read here, not by a `cat` in a shell.
void flush_conntrack() {
    for (const char *path :
         {"/proc/net/ip_conntrack_flush", "/proc/sys/net/netfilter/nf_conntrack_flush"}) {
        const std::string said = read_file(path);
        if (said.empty()) continue;
        fwrite(said.data(), 1, said.size(), stdout);
        fflush(stdout);
    }
}

void build_and_start() {
    // Stopped for the length of the build; the start_sfe step in restart_dependents comes only
    // after the rules are loaded.
    if (!nvram_match("sfe", "0")) stop_sfe();
    run_user_scripts(".prewall");
    start_loadfwmodules();
    flush_conntrack();
    writeproc("/proc/net/arp_spoofing_enable", nvram_matchi("arp_spoofing", 1) ? "1" : "0");
    writeproc("/sys/fast_classifier/skip_to_bridge_ingress", "1");
    apply_net_tunings();

    // make_context and the three table writers read settings between this call and
    // fw_settings_end. From then on c carries the values that later parts need, so the IPv6 build
    // gets the same remote access flags as the IPv4 one.
    fw_settings_begin();
    const fw_context c = make_context();
    ipt_begin();
    write_mangle(c);
    write_nat(c);
    write_filter(c);
    fw_settings_end();
    load_rule_file(c);

    if (nvram_geti("ipv6_enable") != 0)
        build_ipv6_firewall(c.if_list, c.log_level, c.remote_web, c.remote_ssh, c.remote_telnet);
    // After the load, because a restore would flush what the scripts add to its tables.
    run_firewall_scripts();
    run_step("start_wanup", run_wanup_scripts);
    if (writeprocsysnet("ipv4/ip_forward", "1") != 0) perror("/proc/sys/net/ipv4/ip_forward");
    if (nvram_matchi("ipv6_enable", 1))
        writeprocsysnet("ipv6/conf/all/forwarding",
                        nvram_default_get("net.ipv6.conf.all.forwarding", "1"));
    restart_dependents();
}

} // namespace

bool is_own_network_if(std::string_view ifname) {
    // An interface counts as the router's own when its "_bridged" setting is 0, "ath1_bridged" for
    // ath1, or when it is a bridge. A string_view need not end in a zero byte, so the format gets
    // its length.
    return fw_nmatch("0", "%.*s_bridged", static_cast<int>(ifname.size()), ifname.data()) ||
           isbridge(ifname);
}

std::vector<std::string> wan_ports() {
    const std::string lan = fw_get("lan_ifname");
    std::vector<std::string> ports;
    // Order is kept and duplicates are dropped: with a WAN face of ppp0, an empty getSTA and a
    // wan_ifname of vlan2 the result is ppp0, vlan2. The LAN interface is skipped, or the WAN
    // drops of write_inactive_wan would hit the LAN.
    for (const std::string &p : {safe_get_wan_face(), getSTA(), fw_get("wan_ifname")}) {
        if (p.empty() || p == lan || !valid_ifname(p)) continue;
        if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
    }
    return ports;
}

namespace {

void queue_raw(const char *op, const std::vector<std::string> &rule, bool silent) {
    std::vector<std::string> argv{"iptables", "-t", "raw", op, "PREROUTING"};
    argv.insert(argv.end(), rule.begin(), rule.end());
    fw_queue_command(std::move(argv), silent);
}

void clear_notrack(const std::vector<std::string> &ports) {
    for (const std::string &p : ports)
        queue_raw("-D", {"-i", p, "-j", "ACCEPT"}, true);
    queue_raw("-D", {"-j", "NOTRACK"}, true);
}

} // namespace

// Packets that enter the router bypass connection tracking, except on the
// WAN-side ports: there the replies to the router's own connections must be
// told from new connections, which the filter drops.
void set_notrack_rules() {
    const std::string sfe = fw_get("sfe");
    if (sfe == "1" || sfe == "4" || sfe == "5") return;
    const std::vector<std::string> ports = wan_ports();
    clear_notrack(ports);
    // The ACCEPT rules must come before NOTRACK: the first match ends the walk, so packets from a
    // WAN-side port stay tracked. The deletes queued before them keep a rebuild from adding a
    // second copy.
    for (const std::string &p : ports)
        queue_raw("-A", {"-i", p, "-j", "ACCEPT"}, false);
    queue_raw("-A", {"-j", "NOTRACK"}, false);
}

void clear_notrack_rules() {
    clear_notrack(wan_ports());
}

void start_firewall() {
    // The lock covers the whole build, and the catch lets a build that throws a standard exception
    // still reach unlock_firewall.
    lock_firewall();
    try {
        build_and_start();
    } catch (const std::exception &e) {
        // Closes the settings phase that a throw may have left open. A throw after the rules were
        // written comes here with it closed already, so a second call must be harmless.
        fw_settings_end();
        // A throw before load_rule_file leaves the rules of the previous build in the kernel.
        qz_loginfo("firewall", "firewall build failed: %s", e.what());
    }
    unlock_firewall();
}
