// The FORWARD chain: replies, LAN to WAN through lan2wan, web blocking, port
// filters, VPN pass-through, the collected forwards, triggers, the DMZ and
// the router's own networks.
#include "firewall/firewall.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Looks through slots 1 to 20 and stops at the first web host or URL filter that is set, or the
// first rule whose text starts with $STAT:1 or $STAT:2. A rule with another status, such as
// $STAT:0, does not count. build_filter_forward uses the answer to place the accept for
// established connections before or after lan2wan.
bool restrictions_active() {
    for (int n = 1; n <= 20; ++n) {
        if (!fw_nget("filter_web_host%d", n).empty() || !fw_nget("filter_web_url%d", n).empty())
            return true;
        const std::string rule = fw_nget("filter_rule%d", n);
        if (rule.starts_with("$STAT:1") || rule.starts_with("$STAT:2")) return true;
    }
    return false;
}

void write_port_filters(const char *lan) {
    const char *d = drop_target.c_str();
    for (const std::string &e : split_words(fw_get("filter_port"))) {
        const std::vector<std::string> f = fw_fields(e);
        // Entries with fewer than three fields are skipped without a log line; the check also
        // keeps the reads of f[1] and f[2] in range.
        if (f.size() < 3) continue;
        const std::string &proto = f[0], &first = f[1], &last = f[2];
        // Tested before the protocol check, so a switched-off entry is not logged as invalid.
        if (proto == "disable") continue;
        if (!valid_protocol(proto)) {
            fw_left_out("filter_port", e, "invalid protocol");
            continue;
        }
        const std::optional<std::string> ports = port_pair_text(first, last);
        if (!ports) {
            fw_left_out("filter_port", e, "invalid port range");
            continue;
        }
        if (proto == "tcp" || proto == "both")
            ipt_forward("-i %s -p tcp --dport %s -j %s", lan, ports->c_str(), d);
        // A second plain if, not an else: "both" has to write a TCP and a UDP rule for the same
        // port range.
        if (proto == "udp" || proto == "both")
            ipt_forward("-i %s -p udp --dport %s -j %s", lan, ports->c_str(), d);
    }
}

// For PPTP, 1 writes accepts limited to the LAN's subnet, 0 writes a drop, and another value
// writes nothing. L2TP and IPsec only get a drop when set to 0; otherwise their traffic is left to
// the rest of the chain. The caller must pass a WAN interface name that is not empty.
void write_vpn_passthrough(const char *w, const std::string &lan_ip, const std::string &lan_mask) {
    const char *a = accept_target.c_str();
    const char *d = drop_target.c_str();
    if (fw_matchi("pptp_pass", 1)) {
        if (valid_ipv4(lan_ip) && valid_netmask(lan_mask)) {
            const int bits = getmask(lan_mask);
            ipt_forward("-o %s -s %s/%d -p tcp --dport %d -j %s", w, lan_ip.c_str(), bits, 1723, a);
            // PPTP needs both rules: TCP 1723 carries the control connection, GRE the tunnelled
            // data.
            ipt_forward("-o %s -s %s/%d -p gre -j %s", w, lan_ip.c_str(), bits, a);
        }
    } else if (fw_matchi("pptp_pass", 0)) {
        ipt_forward("-o %s -p tcp --dport %d -j %s", w, 1723, d);
    }
    if (fw_matchi("l2tp_pass", 0)) ipt_forward("-o %s -p udp --dport %d -j %s", w, 1701, d);
    if (fw_matchi("ipsec_pass", 0)) ipt_forward("-o %s -p udp --dport %d -j %s", w, 500, d);
}

// Accepts multicast from one interface: the one in tvnicfrom when an IPTV setup is configured,
// otherwise the WAN. Either way doMultiCast() must return more than zero. An empty w is allowed
// and simply gives no WAN rule.
void write_multicast(const char *w) {
    const wan_protocol proto = parse_wan_proto(fw_get("wan_proto"));
    const std::string tvnic = fw_get("tvnicfrom");
    const bool iptv = (fw_matchi("dtag_vlan8", 1) && fw_matchi("wan_vdsl", 1)) ||
                      ((proto == wan_protocol::pptp || proto == wan_protocol::l2tp ||
                        proto == wan_protocol::pppoe_dual) &&
                       fw_matchi("pptp_iptv", 1) && !tvnic.empty());
    const char *a = accept_target.c_str();
    if (iptv) {
        if (doMultiCast() <= 0) return;
        // The dtag_vlan8 case does not require tvnicfrom to be set, so an empty or bad name can
        // still arrive here and is logged instead of written.
        if (valid_ifname(tvnic))
            ipt_forward("-i %s -p udp --destination %s -j %s", tvnic.c_str(), "224.0.0.0/4", a);
        else
            fw_left_out("tvnicfrom", tvnic, "invalid interface name");
    } else if (*w && doMultiCast() > 0) {
        ipt_forward("-i %s -p udp --destination %s -j %s", w, "224.0.0.0/4", a);
    }
}

// The INVALID-state rule exempts the router's own WAN address.
std::string invalid_rule_address() {
    const std::string stored = fw_get("wan_ipaddr");
    if (valid_ipv4(stored) && stored != "0.0.0.0") return stored;
    const std::string current = get_wan_ipaddr();
    if (valid_ipv4(current) && current != "0.0.0.0") return current;
    return "";
}

// An isolated network reaches neither the LAN's addresses nor is reached
// from br0; `state` is the connection state the drops name.
void drop_isolated_to_lan(const std::string &x, const std::string &lan_ip,
                          const std::string &lan_mask, const char *state) {
    ipt_forward("-i %s -d %s/%s -m state --state %s -j %s", x.c_str(), lan_ip.c_str(),
                lan_mask.c_str(), state, drop_target.c_str());
}
void drop_lan_to_isolated(const std::string &x, const char *state) {
    ipt_forward("-i br0 -o %s -m state --state %s -j %s", x.c_str(), state, drop_target.c_str());
}

// if_list without the WAN interface `wan_if` and the LAN; invalid names logged.
std::vector<std::string> other_networks(const std::string &if_list, const std::string &wan_if) {
    const std::string lan_name = fw_get("lan_ifname");
    std::vector<std::string> others;
    for (const std::string &x : split_words(if_list)) {
        // These are dropped without a log line. "lo" and the port behind a PPP WAN are not removed
        // here, so callers that open access must exclude them themselves.
        if (x.size() > 79 || x == wan_if || x == lan_name) continue;
        if (valid_ifname(x))
            others.push_back(x);
        else
            fw_left_out("interface", x, "invalid interface name");
    }
    return others;
}

} // namespace

// Writes both isolation drops for each network whose isolation key is "1"; for br1 that key is
// br1_isolation. With untracked set, the drops also match packets that connection tracking was
// told to skip, which a plain NEW would miss. Without a valid LAN address and mask only the br0
// side is written.
void write_isolation_forward(const std::string &if_list, bool untracked) {
    const std::string lan_ip = fw_get("lan_ipaddr");
    const std::string lan_mask = fw_get("lan_netmask");
    const char *state = untracked ? "NEW,UNTRACKED" : "NEW";
    for (const std::string &x : other_networks(if_list, safe_get_wan_face())) {
        if (!fw_nmatch("1", "%s_isolation", x.c_str())) continue;
        if (valid_ipv4(lan_ip) && valid_netmask(lan_mask))
            drop_isolated_to_lan(x, lan_ip, lan_mask, state);
        drop_lan_to_isolated(x, state);
    }
}

// Rule order carries the logic here, because iptables stops at the first rule that accepts or
// drops. Kill switch and isolation drops therefore come first, accepts for new connections near
// the end, and the general drop after them. An empty wan_if or lan_if leaves out the rules that
// need that interface. The chains upnp, lan2wan and trigger_out must exist in the same table.
void build_filter_forward(const std::string &wan_if, const std::string &lan_if,
                          const std::string &lan_prefix, bool dmz_on, int block_flags,
                          const std::string &if_list) {
    const char *a = accept_target.c_str();
    const char *d = drop_target.c_str();
    const char *w = wan_if.c_str();
    const char *l = lan_if.c_str();
    const bool wan = !wan_if.empty();
    const bool lan = !lan_if.empty();
    const bool filter_off = fw_match("filter", "off");
    const std::string lan_name = fw_get("lan_ifname");
    const std::string lan_ip = fw_get("lan_ipaddr");
    const std::string lan_mask = fw_get("lan_netmask");
    const bool lan_net_ok = valid_ipv4(lan_ip) && valid_netmask(lan_mask);
    const std::vector<std::string> others = other_networks(if_list, wan_if);

    const bool restrictions = restrictions_active();
    // Stands ahead of the accept for established connections, so forwarded connections that are
    // already open cannot leave through the WAN either.
    if (fw_matchi("openvpncl_enable", 1) && fw_matchi("openvpncl_killswitch", 1) &&
        !fw_match("openvpncl_spbr", "1")) {
        if (wan) ipt_forward("-o %s -j %s", w, d);
        qz_loginfo("openvpn", "General Killswitch for OpenVPN enabled via Firewall");
    }
    for (const std::string &x : others) {
        if (lan_net_ok && fw_nmatch("1", "%s_isolation", x.c_str()))
            drop_isolated_to_lan(x, lan_ip, lan_mask, "NEW");
    }
    // Without restrictions, packets of known connections leave the chain early. With them, the
    // same accept is written after lan2wan instead; here it would let connections that are already
    // open bypass the restrictions.
    if (!restrictions) ipt_forward("-m state --state RELATED,ESTABLISHED -j %s", a);
    if (fw_matchi("filter_invalid", 1) && wan) {
        const std::string own = invalid_rule_address();
        if (!own.empty())
            ipt_forward("! -s %s -o %s -p tcp -m state --state INVALID -j %s", own.c_str(), w, d);
        else
            fw_left_out("wan_ipaddr", fw_get("wan_ipaddr"),
                        "no WAN address; INVALID rule left out");
    }
    ipt_forward("-j upnp");
    if (fw_matchi("dtag_vlan8", 1) && fw_matchi("wan_vdsl", 1)) {
        const std::string from = fw_get("tvnicfrom");
        if (valid_ifname(from)) {
            ipt_forward("-i %s -j %s", from.c_str(), a);
            ipt_forward("-o %s -j %s", from.c_str(), a);
        } else {
            fw_left_out("tvnicfrom", from, "invalid interface name");
        }
    }
    for (const std::string &x : others) {
        if (is_own_network_if(x) && fw_nmatch("1", "%s_nat", x.c_str()))
            ipt_forward("-i %s -j lan2wan", x.c_str());
    }
    ipt_forward("-j lan2wan");
    // block_flags goes into the rule as a decimal number, and zero means there is nothing to
    // block. The webstr match comes from a kernel module, so that is queued along with the rule.
    if (!filter_off && block_flags != 0 && wan && lan) {
        fw_queue_modules("ipt_webstr");
        ipt_forward("-i %s -o %s -p tcp -m webstr --content %d -j %s", l, w, block_flags,
                    reject_target.c_str());
    }
    if (restrictions) ipt_forward("-m state --state RELATED,ESTABLISHED -j %s", a);
    if (lan) {
        ipt_forward("-i %s -o %s -j %s", l, l, a);
        // Traffic within the LAN and replies were accepted above; this drops whatever else comes
        // from the LAN, so later accepts for that interface no longer take effect.
        if (fw_matchi("pptpd_lockdown", 1)) ipt_forward("-i %s -j %s", l, d);
        if (!filter_off) write_port_filters(l);
    }
    if (fw_has_word("wk_mode", "ospf")) ipt_forward("-p ospf -j %s", a);
    if (fw_has_word("wk_mode", "bgp")) {
        // Either BGP peer may open the connection, so port 179 can be the source or the
        // destination.
        ipt_forward("-p tcp --sport 179 -j %s", a);
        ipt_forward("-p tcp --dport 179 -j %s", a);
    }
    if (fw_has_word("wk_mode", "olsr")) {
        ipt_forward("-p udp --dport 698 -j %s", a);
        ipt_forward("-p udp --sport 698 -j %s", a);
    }
    // With wl0_br1_nat at 1, br0 may open connections to br1 and br1 may only answer; 2 reverses
    // the roles. Another value accepts br1 to br0 in any state. Access from br1 to the WAN is
    // added in all three cases.
    if (fw_matchi("wl0_br1_enable", 1)) {
        if (fw_matchi("wl0_br1_nat", 1)) {
            ipt_forward("-i br0 -o br1 -j %s", a);
            ipt_forward("-o br0 -i br1 -m state --state ESTABLISHED,RELATED -j %s", a);
        } else if (fw_matchi("wl0_br1_nat", 2)) {
            ipt_forward("-o br0 -i br1 -j %s", a);
            ipt_forward("-i br0 -o br1 -m state --state ESTABLISHED,RELATED -j %s", a);
        } else {
            ipt_forward("-i br1 -o br0 -j %s", a);
        }
        const std::string face = safe_get_wan_face();
        if (!face.empty() && valid_ifname(face)) ipt_forward("-i br1 -o %s -j %s", face.c_str(), a);
    }
    // The module start forgets the snapshot; it is recorded again, as the
    // dispatcher does after a start, so an unchanged setting reloads nothing.
    start_if_changed(vpn_modules_deps_keys, start_vpn_modules);
    if (!filter_off && wan) write_vpn_passthrough(w, lan_ip, lan_mask);
    write_multicast(w);
    // The collected rules must go in before the closing drop. The swap then empties the shared
    // string and releases its memory, so the next build does not write them again.
    if (!deferred_rules.empty()) ipt_raw_text(deferred_rules);
    std::string().swap(deferred_rules);
    if (wan && lan) {
        ipt_forward("-i %s -o %s -j TRIGGER --trigger-type in", w, l);
        ipt_forward("-i %s -j trigger_out", l);
    }
    const std::string dmz_host = dmz_on ? dmz_host_address(lan_prefix) : "";
    if (lan && !dmz_host.empty()) ipt_forward("-o %s -d %s -j %s", l, dmz_host.c_str(), a);
    // New connections are accepted only from the router's own networks: never
    // from lo, nor from the physical port behind a PPP WAN.
    const std::string physical_wan = fw_get("wan_ifname");
    const std::string face = safe_get_wan_face();
    for (const std::string &x : others) {
        const char *xs = x.c_str();
        // Must come before the LAN's accept for new connections further down, which would
        // otherwise let br0 reach the isolated network.
        if (fw_nmatch("1", "%s_isolation", xs)) {
            drop_lan_to_isolated(x, "NEW");
            if (fw_matchi("privoxy_transp_enable", 1) && lan_net_ok)
                ipt_raw_line("-I INPUT -i %s -d %s/%s -p tcp --dport 8118 -j %s", xs,
                             lan_ip.c_str(), lan_mask.c_str(), a);
        }
        if (!wan || x == "lo" || x == physical_wan || x == face || !is_own_network_if(x)) continue;
        ipt_forward("-i %s -o %s -j TRIGGER --trigger-type in", w, xs);
        ipt_forward("-i %s -j trigger_out", xs);
        ipt_forward("-i %s -m state --state NEW -j %s", xs, a);
    }
    if (lan) ipt_forward("-i %s -m state --state NEW -j %s", l, a);
    write_bridge_rules(wan_if, "FORWARD", true);
    // With the filter on, a rule appended to FORWARD after this one would not be reached. With it
    // off, unmatched packets fall to the chain's policy.
    if (!filter_off) ipt_forward("-j %s", d);
    write_restrictions(lan_prefix);
    write_port_triggers(fw_get("port_trigger"));
}

// Besides writing rules, this brings each existing bridge up, so calling it changes the
// interfaces. With forward set and a WAN present, the accept covers bridge to WAN only. OUTPUT
// matches the bridge as outgoing interface; otherwise it is the incoming one, which also applies
// to FORWARD when wan_if is empty.
void write_bridge_rules(const std::string &wan_if, const std::string &chain, bool forward) {
    const char *a = accept_target.c_str();
    for (const std::string &word : split_words(fw_get("bridges"))) {
        if (word.size() > 255) continue;
        const std::string b = getentrybyidx(word, 0);
        if (!valid_ifname(b)) {
            fw_left_out("bridges", word, "invalid bridge name");
            continue;
        }
        if (!ifexists(b)) continue;
        const std::string ip = fw_nget("%s_ipaddr", b.c_str());
        const std::string mask = fw_nget("%s_netmask", b.c_str());
        if (valid_ipv4(ip) && valid_netmask(mask) && ip != "0.0.0.0" && mask != "0.0.0.0")
            ifconfig(b, IFUP, ip.c_str(), mask.c_str());
        else
            ifconfig(b, IFUP, nullptr, nullptr);
        if (forward && !wan_if.empty())
            ipt_forward("-i %s -o %s -j %s", b.c_str(), wan_if.c_str(), a);
        else if (chain == "OUTPUT")
            ipt_append("%s -o %s -j %s", chain.c_str(), b.c_str(), a);
        else
            ipt_append("%s -i %s -j %s", chain.c_str(), b.c_str(), a);
    }
}
