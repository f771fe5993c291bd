// The INPUT chain: what the router itself accepts from the WAN and from its
// other networks. Everything else ends at the final drop.
#include "firewall/firewall.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Interfaces of a blank-separated setting (words of up to 16 bytes).
std::vector<std::string> interface_words(const char *key) {
    // A refused word is logged and skipped while the rest of the list still counts. The limit is
    // 15 because Linux keeps an interface name in 16 bytes including the closing zero.
    std::vector<std::string> out;
    for (const std::string &x : split_words(fw_get(key))) {
        if (x.size() > 15 || !valid_ifname(x))
            fw_left_out(key, x, "invalid interface name");
        else
            out.push_back(x);
    }
    return out;
}

} // namespace

// Rule order decides what an isolated network gets: DHCP and DNS are accepted, then the drop takes
// its other new connections, so the closing accept for an own network only lets through packets in
// other states. A network that is not isolated gets that accept alone, which then covers
// everything.
void write_own_networks_input(const std::string &if_list, bool untracked) {
    const char *a = accept_target.c_str();
    const char *d = drop_target.c_str();
    const std::string face = safe_get_wan_face();
    const std::string lan_name = fw_get("lan_ifname");
    for (const std::string &x : split_words(if_list)) {
        // The own-network accept below would open the whole router if it were written for the WAN
        // face, so that name must be skipped here. These skips are silent; only a malformed name
        // is logged.
        if (x.size() > 79 || x == face || x == lan_name) continue;
        if (!valid_ifname(x)) {
            fw_left_out("interface", x, "invalid interface name");
            continue;
        }
        const char *xs = x.c_str();
        if (fw_nmatch("1", "%s_isolation", xs)) {
            ipt_input("-i %s -p udp --dport 67 -j %s", xs, a);
            ipt_input("-i %s -p udp --dport 53 -j %s", xs, a);
            ipt_input("-i %s -p tcp --dport 53 -j %s", xs, a);
            // A packet that bypasses tracking does not match NEW, so unless UNTRACKED is named too
            // it would pass this drop and reach the accept below.
            ipt_input("-i %s -m state --state %s -j %s", xs, untracked ? "NEW,UNTRACKED" : "NEW",
                      d);
        }
        if (is_own_network_if(x)) ipt_input("-i %s -j %s", xs, a);
    }
}

// The first final verdict settles a packet, so the order of the calls is the policy: a narrow drop
// or a logbrute jump has to be written before the wider accept that covers the same packets.
void build_filter_input(const std::string &wan_if, const std::string &lan_if,
                        const std::string &wan_ip, bool remote_ssh, bool remote_telnet,
                        bool remote_web, const std::string &if_list) {
    const char *a = accept_target.c_str();
    const char *d = drop_target.c_str();
    const char *w = wan_if.c_str();
    const char *l = lan_if.c_str();
    // An empty name would leave -i without its argument and break the line for iptables-restore.
    const bool wan = !wan_if.empty(); // rules naming the WAN need it
    const bool lan = !lan_if.empty();
    const wan_protocol wan_proto = parse_wan_proto(fw_get("wan_proto"));
    const bool filter_off = fw_match("filter", "off");

    // This comes first so that no drop further down cuts a connection that is already established.
    ipt_input("-m state --state RELATED,ESTABLISHED -j %s", a);
    if (fw_matchi("filter_invalid", 1)) ipt_input("-m state --state INVALID -j %s", d);
    if (fw_matchi("dtag_vlan8", 1) && fw_matchi("wan_vdsl", 1)) {
        const std::string from = fw_get("tvnicfrom");
        if (valid_ifname(from))
            ipt_input("-i %s -j %s", from.c_str(), a);
        else
            fw_left_out("tvnicfrom", from, "invalid interface name");
    }
    // The jump must precede the accept of the same port below; after that accept the packet would
    // never reach logbrute.
    if (wan && fw_matchi("pptpd_enable", 1) && fw_matchi("limit_pptp", 1))
        ipt_input("-i %s -p tcp --dport %d -j logbrute", w, 1723);
    if (wan && (wan_proto == wan_protocol::dhcp || wan_proto == wan_protocol::dhcp_auth))
        ipt_input("-i %s -p udp --sport 67 --dport 68 -j %s", w, a);
    if (fw_matchi("pptpd_enable", 1) || fw_matchi("pptpd_client_enable", 1) ||
        wan_proto == wan_protocol::pptp) {
        if (wan) {
            ipt_input("-i %s -p tcp --dport %d -j %s", w, 1723, a);
            ipt_input("-i %s -p 47 -j %s", w, a);
        }
        // With the lockdown, LAN clients keep only DHCP and established traffic. The drop stands
        // ahead of the general LAN accept near the end, which new LAN connections therefore no
        // longer reach.
        if (lan && fw_matchi("pptpd_lockdown", 1)) {
            ipt_input("-i %s -p udp --sport 67 --dport 68 -j %s", l, a);
            ipt_input("-i %s -j %s", l, d);
        }
    }
    if (fw_matchi("openvpn_enable", 1)) {
        const std::string proto = fw_get("openvpn_proto");
        const std::string port = fw_get("openvpn_port");
        // The setting's variants shrink to the two transports iptables knows: udp4 gives udp,
        // tcp6-server gives tcp. Any other value opens no port, but the tun2 accepts below do not
        // depend on it.
        const bool udp = proto == "udp" || proto == "udp4" || proto == "udp6";
        const bool tcp = proto == "tcp-server" || proto == "tcp4-server" || proto == "tcp6-server";
        if ((udp || tcp) && wan) {
            if (std::optional<std::string> p = port_text(port))
                ipt_input("-i %s -p %s --dport %s -j %s", w, udp ? "udp" : "tcp", p->c_str(), a);
            else
                fw_left_out("openvpn_port", port, "invalid port");
        }
        if (fw_match("openvpn_tuntap", "tun")) {
            ipt_input("-i %s2 -j %s", "tun", a);
            ipt_forward("-i %s2 -j %s", "tun", a);
        }
    }
    if (wan && wanactive(wan_ip) && fw_geti("dr_wan_rx") != 0)
        ipt_input("-p udp -i %s --dport %d -j %s", w, 520, a);
    if (lan && fw_geti("dr_lan_rx") != 0) ipt_input("-p udp -i %s --dport %d -j %s", l, 520, a);
    // These drops have to stay above the no_firewall_if and own-network accepts, which would
    // otherwise let the same packets in.
    for (const std::string &x : interface_words("no_route_if"))
        ipt_input("-p udp -i %s --dport %d -j %s", x.c_str(), 520, d);
    if (wan && fw_matchi("ipv6_enable", 1)) ipt_input("-i %s -p 41 -j %s", w, a);
    if (wan) {
        if (fw_has_word("wk_mode", "ospf")) ipt_input("-i %s -p ospf -j %s", w, a);
        if (fw_has_word("wk_mode", "bgp")) ipt_input("-i %s -p tcp --dport 179 -j %s", w, a);
        if (fw_has_word("wk_mode", "olsr")) ipt_input("-i %s -p udp --dport 698 -j %s", w, a);
    }
    // The interface is br1 for both values of i; only the settings differ (wl0_..., wl1_...). If
    // both qualify, the same accept is written twice, which changes nothing.
    for (int i = 0; i < 2; ++i) {
        if (fw_nmatch("1", "wl%d_br1_enable", i) && !fw_nmatch("1", "wl%d_br1_nat", i) &&
            !fw_nmatch("2", "wl%d_br1_nat", i))
            ipt_input("-i br1 -j %s", a);
    }
    // Remote management reaches the LAN address: the nat table redirected it
    // there. Its accepts carry the sources the redirection does, or a WAN
    // neighbour outside them would route straight to the LAN address.
    const std::string lan_ip = fw_get("lan_ipaddr");
    std::string blocks;
    // remote_sources stands last, so it runs, and logs a bad remote_ip, only when some remote
    // service is on. When it returns false, no management rule is written at all.
    if (wan && valid_ipv4(lan_ip) && (remote_web || remote_ssh || remote_telnet) &&
        remote_sources(blocks)) {
        std::vector<std::string> sources;
        for (const std::string &b : split_words(blocks))
            sources.push_back("-s " + b + " ");
        // One empty entry makes the loop run once with no -s match; an empty list would write no
        // accepts.
        if (sources.empty()) sources.emplace_back(); // any source
        const char *lip = lan_ip.c_str();
        const std::string ssh_port = port_text(fw_get("sshd_port")).value_or("");
        for (const std::string &src : sources) {
            const char *s = src.c_str();
            if (remote_web)
                ipt_input("-i %s %s-p tcp -d %s --dport %d -j %s", w, s, lip, web_lanport, a);
            if (remote_ssh) {
                // As with PPTP, logbrute has to see the connection before the accept ends its way
                // through the chain.
                if (fw_matchi("limit_ssh", 1))
                    ipt_input("-i %s %s-p tcp -d %s --dport %s -j logbrute", w, s, lip,
                              ssh_port.c_str());
                ipt_input("-i %s %s-p tcp -d %s --dport %s -j %s", w, s, lip, ssh_port.c_str(), a);
            }
            if (remote_telnet) {
                if (fw_matchi("limit_telnet", 1))
                    ipt_input("-i %s %s-p tcp -d %s --dport 23 -j logbrute", w, s, lip);
                ipt_input("-i %s %s-p tcp -d %s --dport 23 -j %s", w, s, lip, a);
            }
        }
    }
    // Replies to the router's own pings are unaffected by the drop, because the ESTABLISHED rule
    // at the top has already taken them.
    if (wan && wanactive(wan_ip))
        ipt_input("-i %s -p icmp -j %s", w, !filter_off && fw_matchi("block_wan", 1) ? d : a);
    if (wan) ipt_input("-i %s -p igmp -j %s", w, doMultiCast() != 0 ? a : d);
    if (wan && fw_matchi("snmpd_enable", 1) && (fw_matchi("block_snmp", 0) || filter_off))
        ipt_input("-i %s -p udp --dport 161 -j %s", w, a);
    if (wan && fw_matchi("vncr_enable", 1)) {
        ipt_input("-p tcp -i %s --dport 5900 -j %s", w, a);
        ipt_input("-p tcp -i %s --dport 5500 -j %s", w, a);
    }
    // No drop is needed when neither condition holds: without this accept the packet falls through
    // to the final drop.
    if (wan && (fw_matchi("block_ident", 0) || filter_off))
        ipt_input("-i %s -p tcp --dport %d -j %s", w, 113, a);
    // The literal ACCEPT keeps loopback traffic out of logaccept, which accept_target may name.
    ipt_input("-i lo -m state --state NEW -j ACCEPT");
    if (lan) ipt_input("-i %s -m state --state NEW -j %s", l, a);
    for (const std::string &x : interface_words("no_firewall_if"))
        ipt_input("-i %s -m state --state NEW -j %s", x.c_str(), a);
    write_own_networks_input(if_list);
    write_bridge_rules(wan_if, "INPUT", false);
    // This must stay the last INPUT rule, since an accept appended after it would never be
    // reached.
    ipt_input("-j %s", d);
}
