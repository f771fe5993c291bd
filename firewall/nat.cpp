// The nat table: DNS redirection, remote management, the forwards and the
// DMZ on PREROUTING; source NAT and NAT loopback on POSTROUTING.
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"

#include <cstdlib>

namespace {

// DNS uses TCP as well as UDP, for instance for long answers, so both are redirected. The target
// has no port, so DNAT leaves the destination port at 53.
void write_dns_pair(const char *ifname, const char *to) {
    ipt_prerouting("-i %s -p udp --dport 53 -j DNAT --to %s", ifname, to);
    ipt_prerouting("-i %s -p tcp --dport 53 -j DNAT --to %s", ifname, to);
}

struct remote_service {
    bool on;
    const char *port_key; // the WAN-side port
    std::string target;   // <lan address>:<port>
};

// Writes one rule for each enabled service and allowed source network, or a single rule for each
// service when any source may connect. With two networks and only SSH on, that gives two rules.
void write_remote_management(const std::string &wan_ip, bool remote_web, bool remote_ssh,
                             bool remote_telnet) {
    if (!remote_web && !remote_ssh && !remote_telnet) return;
    const std::string lan_ip = fw_get("lan_ipaddr");
    if (!valid_ipv4(lan_ip)) return; // logged with the build context
    std::string blocks;
    // A range that cannot be used ends the function before any rule is written, so a bad setting
    // closes remote management instead of opening it to everyone.
    if (!remote_sources(blocks)) return;
    // The flags are set only for valid ports (the build context checks them).
    const remote_service services[] = {
        {remote_web, "http_wanport", lan_ip + ":" + std::to_string(web_lanport)},
        {remote_ssh, "sshd_wanport", lan_ip + ":" + port_text(fw_get("sshd_port")).value_or("")},
        {remote_telnet, "telnet_wanport", lan_ip + ":23"},
    };
    const std::vector<std::string> sources = split_words(blocks);
    for (const remote_service &s : services) {
        if (!s.on) continue;
        const std::string port = port_text(fw_get(s.port_key)).value_or("");
        // Empty here can only mean "any source", because the failed case has already returned.
        if (sources.empty()) {
            ipt_prerouting("-p tcp -d %s --dport %s -j DNAT --to-destination %s", wan_ip.c_str(),
                           port.c_str(), s.target.c_str());
            continue;
        }
        for (const std::string &src : sources)
            ipt_prerouting("-p tcp -s %s -d %s --dport %s -j DNAT --to-destination %s", src.c_str(),
                           wan_ip.c_str(), port.c_str(), s.target.c_str());
    }
}

} // namespace

bool remote_sources(std::string &blocks) {
    blocks.clear();
    const std::string range = fw_get("remote_ip");
    if (fw_match("remote_ip_any", "1") || range.starts_with("0.0.0.0")) return true;
    const std::vector<std::string> words = split_words(range);
    if (words.size() == 2 && valid_ipv4(words[0]) && sv_valid_range(words[1], 0, 255)) {
        const std::string last = get_complete_ip(words[0], std::atoi(words[1].c_str()));
        if (range_to_cidr(words[0], last, blocks)) return true;
    }
    fw_left_out("remote_ip", range,
                "not a start address and a last octet; remote management closed");
    return false;
}

// pppoe_dual has dual access by its protocol alone, while PPTP and L2TP need wan_dualaccess set to
// 1. For other protocols the answer is false.
bool dual_access() {
    const wan_protocol proto = parse_wan_proto(fw_get("wan_proto"));
    return proto == wan_protocol::pppoe_dual ||
           ((proto == wan_protocol::pptp || proto == wan_protocol::l2tp) &&
            fw_matchi("wan_dualaccess", 1));
}

// The LAN is handled first and depends on dnsmasq being enabled. The other interfaces in if_list
// follow with their own settings, whatever the dnsmasq setting is. exclude_if is the one to leave
// alone; build_nat_prerouting passes the WAN interface.
void build_dns_redirect(const std::string &exclude_if, const std::string &if_list) {
    const std::string lan_if = fw_get("lan_ifname");
    const std::string lan_ip = fw_get("lan_ipaddr");
    const bool lan_ok = valid_ifname(lan_if) && valid_ipv4(lan_ip);
    if (fw_matchi("dnsmasq_enable", 1) && lan_ok) {
        if (fw_matchi("dns_redirectdot", 1)) {
            // Port 853 is DNS over TLS. The target must name port 53, as DNAT without a port would
            // keep 853.
            ipt_prerouting("-i %s -p udp --dport 853 -j DNAT --to %s:53", lan_if.c_str(),
                           lan_ip.c_str());
            ipt_prerouting("-i %s -p tcp --dport 853 -j DNAT --to %s:53", lan_if.c_str(),
                           lan_ip.c_str());
        }
        if (fw_matchi("dns_redirect", 1)) write_dns_pair(lan_if.c_str(), lan_ip.c_str());
    }
    for (const std::string &x : split_words(if_list)) {
        if (x.size() > 255 || x == exclude_if || x == lan_if) continue;
        // Tested before the name check, so that an invalid name is logged only when a redirect was
        // asked for on it.
        if (!fw_nmatch("1", "%s_dns_redirect", x.c_str())) continue;
        if (!valid_ifname(x)) {
            fw_left_out("interface", x, "invalid interface name");
            continue;
        }
        const std::string s = fw_nget("%s_dns_ipaddr", x.c_str());
        if (!s.empty() && valid_ipv4(s) && s != "0.0.0.0")
            write_dns_pair(x.c_str(), s.c_str());
        else if (valid_ipv4(lan_ip))
            write_dns_pair(x.c_str(), lan_ip.c_str());
    }
}

// Goes from specific to general, because the first DNAT that matches a connection decides its
// target: DNS and remote management come before the forwards, and the DMZ rule, which matches
// every protocol and port, comes last. wan_ip must be valid for everything after the DNS part.
void build_nat_prerouting(const std::string &wan_if, const std::string &wan_ip,
                          const std::string &lan_prefix, bool dmz_on, bool remote_ssh,
                          bool remote_telnet, bool remote_web, const std::string &if_list) {
    build_dns_redirect(wan_if, if_list);
    // The forward writers below add their filter rules to this list, so it is emptied before them.
    // Doing it ahead of the address check means an early return also leaves no rules from a
    // previous build.
    deferred_rules.clear();
    if (!valid_ipv4(wan_ip)) {
        fw_left_out("wan address", wan_ip, "invalid address; WAN-side NAT left out");
        return;
    }
    write_remote_management(wan_ip, remote_web, remote_ssh, remote_telnet);
    const std::string lan_ip = fw_get("lan_ipaddr");
    if (valid_ipv4(lan_ip))
        ipt_prerouting("-p icmp -d %s -j DNAT --to-destination %s", wan_ip.c_str(), lan_ip.c_str());
    if (has_gateway()) {
        writeprocsysnet("netfilter/nf_conntrack_helper",
                        nvram_default_get("net.netfilter.nf_conntrack_helper", "1"));
        // Mode 0 writes the inbound half of one-to-one NAT; build_nat_postrouting calls the same
        // function with mode 1 for the outbound half.
        write_forward_ip(0, wan_if);
        if (fw_matchi("upnp_enable", 1)) write_upnp_forwards(wan_if, wan_ip, lan_prefix);
        const std::string specs = fw_get("forward_spec");
        for (const std::string &e : split_words(specs)) {
            const std::vector<std::string> f = fw_fields(e);
            // Fields used are 1 on/off, 2 protocol, 3 WAN port, 4 target address, 5 target port
            // and an optional 6 for the source network. Shorter entries are skipped without a log
            // line.
            if (f.size() < 6) continue;
            const std::string &proto = f[2], &target_ip = f[4];
            const std::optional<std::string> wan_port = port_text(f[3]),
                                             target_port = port_text(f[5]);
            const std::string given_source = f.size() > 6 ? f[6] : "";
            // Keeps three cases apart: an empty string means any source, a filled one is the
            // network, and no value means a source was given but is invalid. The last case rejects
            // the entry, so a mistyped source never turns into a forward for everyone.
            const std::optional<std::string> source =
                given_source.empty() ? std::string() : ipv4_net_text(given_source);
            const char *bad = nullptr;
            if (!valid_protocol(proto))
                bad = "invalid protocol";
            else if (!wan_port || !target_port)
                bad = "invalid port";
            else if (!valid_ipv4(target_ip))
                bad = "invalid target address";
            else if (!source)
                bad = "invalid source network";
            else if (wan_if.empty())
                bad = "no WAN interface";
            if (bad) {
                fw_left_out("forward_spec", e, bad);
                continue;
            }
            // Entries that are off are still passed on, because write_forward_spec defers a drop
            // rule for them.
            const bool off = f[1] == "off";
            if (proto == "tcp" || proto == "both")
                write_forward_spec(wan_if, "tcp", *source, wan_ip, *wan_port, target_ip,
                                   *target_port, off);
            if (proto == "udp" || proto == "both")
                write_forward_spec(wan_if, "udp", *source, wan_ip, *wan_port, target_ip,
                                   *target_port, off);
        }
        write_forward_ranges(wan_if, wan_ip, lan_prefix, dmz_on);
        // Written whether or not upnp_enable is set, so the nat table needs a chain named upnp in
        // both cases. Coming after the configured forwards, it and the TRIGGER rule see only what
        // those did not match.
        ipt_prerouting("-j upnp");
        ipt_prerouting("-d %s -j TRIGGER --trigger-type dnat", wan_ip.c_str());
    }
    // An empty host address means no DMZ rule. This stands outside the gateway block, so the DMZ
    // also applies when has_gateway() is false.
    const std::string dmz_host = dmz_on ? dmz_host_address(lan_prefix) : "";
    if (!dmz_host.empty())
        ipt_prerouting("-d %s -j DNAT --to-destination %s", wan_ip.c_str(), dmz_host.c_str());
}

namespace {

// "<address>/<prefix length>" of an interface's settings, "" when either is invalid.
std::string net_of(const std::string &addr, const std::string &mask) {
    if (!valid_ipv4(addr) || !valid_netmask(mask)) return "";
    return addr + "/" + std::to_string(getmask(mask));
}

// Lets hosts reach a forwarded server on their own network through the WAN address. Without the
// MASQUERADE the server would answer the client directly from its own address, and the client
// would not recognise the reply. Broadcasts return first so that they keep their source address.
void write_loopback(const char *ifname, const std::string &net) {
    ipt_postrouting("-o %s -m pkttype --pkt-type broadcast -j RETURN", ifname);
    ipt_postrouting("-o %s -s %s -d %s -j MASQUERADE", ifname, net.c_str(), net.c_str());
}

} // namespace

void build_nat_postrouting(const std::string &wan_if, const std::string &wan_ip,
                           const std::string &if_list) {
    const bool wan_ok = !wan_if.empty() && valid_ipv4(wan_ip);
    // Without a gateway the LAN is not translated. The one possible SNAT here has no source match,
    // so it covers everything that leaves through the WAN interface. The gateway path ends with
    // clear_notrack_rules() as the counterpart of this call.
    if (!has_gateway()) {
        set_notrack_rules();
        if (wan_ok && wanactive(wan_ip) && fw_matchi("wl_br1_enable", 1))
            ipt_postrouting("-o %s -j SNAT --to-source %s", wan_if.c_str(), wan_ip.c_str());
        return;
    }
    const char *w = wan_if.c_str();
    const char *wip = wan_ip.c_str();
    const std::string lan_if = fw_get("lan_ifname");
    const std::string lan_net = net_of(fw_get("lan_ipaddr"), fw_get("lan_netmask"));
    // Only logged, not fatal: lan_net stays empty and is tested before each use below, so the
    // other networks still get their NAT.
    if (lan_net.empty())
        fw_left_out("lan_ipaddr/lan_netmask", fw_get("lan_ipaddr") + "/" + fw_get("lan_netmask"),
                    "invalid address or netmask; LAN source NAT left out");
    if (fw_matchi("dtag_vlan8", 1) && fw_matchi("wan_vdsl", 1)) {
        const std::string from = fw_get("tvnicfrom"), addr = fw_get("tvnicaddr");
        if (valid_ifname(from) && valid_ipv4(addr))
            ipt_postrouting("-o %s -j SNAT --to-source %s", from.c_str(), addr.c_str());
        else
            fw_left_out("tvnicfrom/tvnicaddr", from + " " + addr, "invalid interface or address");
    }
    if (wan_ok && wanactive(wan_ip) && !fw_matchi("br0_nat", 0)) {
        write_forward_ip(1, wan_if);
        if (!lan_net.empty())
            ipt_postrouting("-s %s -o %s -j SNAT --to-source %s", lan_net.c_str(), w, wip);
        for (const std::string &r : split_words(fw_get("static_route"))) {
            const std::vector<std::string> f = fw_fields(r, "><:,");
            if (r.size() > 79 || f.size() < 6 || f[5] != "1") continue;
            const std::string net = net_of(f[0], f[1]);
            if (net.empty())
                fw_left_out("static_route", r, "invalid network or netmask");
            else
                ipt_postrouting("-s %s -o %s -j SNAT --to-source %s", net.c_str(), w, wip);
        }
    }
    // Traffic leaving by the underlying interface needs that interface's own address, read from
    // the system here, rather than wan_ip. getSTA() is asked first, and wan_ifname is the
    // fallback.
    if (dual_access()) {
        std::string p = getSTA();
        if (p.empty()) p = fw_get("wan_ifname");
        std::string addr;
        if (valid_ifname(p) && osl_ifaddr(p, addr))
            ipt_postrouting("-o %s -j SNAT --to-source %s", p.c_str(), addr.c_str());
        else
            fw_left_out("wan_ifname", p, "no address for dual access");
    }
    // The router's own networks besides the LAN.
    std::vector<std::pair<std::string, std::string>> own; // name, address/bits
    for (const std::string &x : split_words(if_list)) {
        if (x.size() > 79 || x == wan_if || x == lan_if || !is_own_network_if(x)) continue;
        // A missing setting counts as "1", so NAT is on unless it is switched off for the
        // interface. One that is switched off never enters own and so gets no loopback handling
        // below either.
        if (fw_default_nget("1", "%s_nat", x.c_str()) != "1") continue;
        const std::string net =
            net_of(fw_nget("%s_ipaddr", x.c_str()), fw_nget("%s_netmask", x.c_str()));
        if (!valid_ifname(x) || net.empty()) {
            fw_left_out("interface", x, "invalid name, address or netmask; its NAT left out");
            continue;
        }
        // Recorded even when the WAN is not usable, because loopback between the router's own
        // networks does not depend on it.
        own.emplace_back(x, net);
        if (wan_ok) ipt_postrouting("-s %s -o %s -j SNAT --to-source %s", net.c_str(), w, wip);
    }
    const std::string block_loopback = fw_get("block_loopback");
    const bool filter_off = fw_match("filter", "off");
    // Only an exact "0" turns loopback on; an empty setting does not. Switching the filter off
    // turns it on regardless.
    const bool loopback = block_loopback == "0" || filter_off;
    if (loopback) fw_queue_modules("xt_pkttype");
    for (const auto &[x, net] : own) {
        // The interface's own setting overrides the global one, which serves as its default. With
        // block_loopback "0", a value of "1" in the interface's _bloop turns loopback off for that
        // interface alone, as long as the filter is on.
        const std::string b = fw_default_nget(block_loopback, "%s_bloop", x.c_str());
        const bool on = b == "0" || filter_off;
        if (on) write_loopback(x.c_str(), net);
        // Written for both outcomes, so a flag left at 1 by an earlier build goes back to 0.
        writeprocsysnet("ipv4/conf/" + x + "/loop", on ? "1" : "0");
    }
    if (loopback && valid_ifname(lan_if) && !lan_net.empty())
        write_loopback(lan_if.c_str(), lan_net);
    writeprocsysnet("ipv4/conf/br0/loop", loopback ? "1" : "0");
    clear_notrack_rules();
}
