// Port forwards, port ranges, persisted UPnP mappings, one-to-one NAT and
// port triggers. Each DNAT rule has a filter rule that lets its traffic in;
// those are collected in deferred_rules for the FORWARD builder.
#include "firewall/firewall.h"
#include "platform/utils.h"
#include "platform/validate.h"

#include <cstdlib>

namespace {

// The first number of "a" or "a-b".
std::string first_number(std::string_view text) {
    // Without a '-' find returns npos, and substr then takes the whole text: "5000-5010" gives
    // "5000" and "80" gives "80".
    return std::string(text.substr(0, text.find('-')));
}

} // namespace

void write_forward_spec(const std::string &wan_if, const std::string &protocol,
                        const std::string &source, const std::string &wan_ip,
                        const std::string &wan_port, const std::string &target_ip,
                        const std::string &target_port, bool off) {
    const char *p = protocol.c_str();
    const char *target = off ? drop_target.c_str() : accept_target.c_str();
    // After DNAT to the router's own address a packet passes INPUT and never FORWARD, so the
    // filter rule must go there. It is inserted at the head with -I, ahead of the rules already in
    // that chain.
    const bool to_router = target_ip == fw_get("lan_ipaddr");
    if (!off) {
        if (!source.empty())
            ipt_prerouting("-p %s -m %s -s %s -d %s --dport %s -j DNAT --to-destination %s:%s", p,
                           p, source.c_str(), wan_ip.c_str(), wan_port.c_str(), target_ip.c_str(),
                           target_port.c_str());
        else
            ipt_prerouting("-p %s -m %s -d %s --dport %s -j DNAT --to-destination %s:%s", p, p,
                           wan_ip.c_str(), wan_port.c_str(), target_ip.c_str(),
                           target_port.c_str());
        // Under dual access the WAN interface may receive traffic for an address other than
        // wan_ip, so this rule matches on the interface instead of the destination.
        if (dual_access())
            ipt_prerouting("-i %s -p %s -m %s --dport %s -j DNAT --to-destination %s:%s",
                           wan_if.c_str(), p, p, wan_port.c_str(), target_ip.c_str(),
                           target_port.c_str());
    }
    // With a source network the filter rule matches on that source; without one it is tied to the
    // WAN interface.
    if (!source.empty())
        defer_rulef(to_router ? "-I INPUT -p %s -m %s -s %s -d %s --dport %s -j %s\n"
                              : "-A FORWARD -p %s -m %s -s %s -d %s --dport %s -j %s\n",
                    p, p, source.c_str(), target_ip.c_str(), target_port.c_str(), target);
    else
        defer_rulef(to_router ? "-I INPUT -i %s -p %s -m %s -d %s --dport %s -j %s\n"
                              : "-A FORWARD -i %s -p %s -m %s -d %s --dport %s -j %s\n",
                    wan_if.c_str(), p, p, target_ip.c_str(), target_port.c_str(), target);
}

// Reads the slots forward_port0 to forward_port49. An empty slot does not end the scan, so gaps
// left by deleted mappings are harmless. lan_prefix must end in a dot, because the host number is
// put straight after it.
void write_upnp_forwards(const std::string &wan_if, const std::string &wan_ip,
                         const std::string &lan_prefix) {
    if (!valid_lan_prefix(lan_prefix)) return;
    const std::string in_if = wan_if.empty() ? "br0" : wan_if;
    const char *i = in_if.c_str();
    const char *lp = lan_prefix.c_str();
    for (int n = 0; n < 50; ++n) {
        const std::string key = "forward_port" + std::to_string(n);
        std::string value = fw_get(key);
        if (value.size() > 999) value.resize(999);
        // <ext>><address>:<port>:<protocol>:<on/off>:<description>, ':' or ','
        const size_t gt = value.find('>');
        // An unused slot has no '>' and is passed over without a log line.
        if (gt == std::string::npos) continue;
        std::string field[5];
        size_t pos = gt + 1;
        bool complete = true;
        for (int f = 0; f < 4; ++f) {
            const size_t sep = value.find_first_of(":,", pos);
            if (sep == std::string::npos) {
                complete = false;
                break;
            }
            field[f] = value.substr(pos, sep - pos);
            pos = sep + 1;
        }
        if (!complete) continue;
        // Only the first port of a range is used, so "5000-5010" forwards 5000. An invalid port
        // becomes an empty string, which the checks below report.
        const std::string ext =
            port_text(first_number(std::string_view(value).substr(0, gt))).value_or("");
        const std::string &addr = field[0];
        const std::string port = port_text(first_number(field[1])).value_or("");
        const std::string &proto = field[2];
        const bool off = field[3] == "off";
        const char *bad = nullptr;
        if (!valid_ipv4(addr))
            bad = "invalid address";
        else if (ext.empty() || port.empty())
            bad = "invalid port";
        else if (!valid_protocol(proto))
            bad = "invalid protocol";
        if (bad) {
            fw_left_out(key, value, bad);
            continue;
        }
        const int host = get_single_ip(addr, 3);
        // In a /24 network these are the network and broadcast addresses, not hosts.
        if (host == 0 || host == 255) continue;
        const char *target = off ? drop_target.c_str() : accept_target.c_str();
        if (proto == "tcp" || proto == "both") {
            if (!off)
                ipt_upnp("-i %s -p tcp -d %s --dport %s -j DNAT --to-destination %s%d:%s", i,
                         wan_ip.c_str(), ext.c_str(), lp, host, port.c_str());
            // Deferred for mappings that are off too, with the drop target, while their DNAT rule
            // is left out.
            defer_rulef("-A upnp -i %s -p tcp -m tcp -d %s%d --dport %s -j %s\n", i, lp, host,
                        port.c_str(), target);
        }
        if (proto == "udp" || proto == "both") {
            if (!off)
                ipt_upnp("-i %s -p udp -d %s --dport %s -j DNAT --to-destination %s%d:%s", i,
                         wan_ip.c_str(), ext.c_str(), lp, host, port.c_str());
            defer_rulef("-A upnp -i %s -p udp -m udp -d %s%d --dport %s -j %s\n", i, lp, host,
                        port.c_str(), target);
        }
    }
}

// Fields used are 1 on/off, 2 protocol, 3 and 4 the port range, and 5 the target. The DNAT names
// no port, so each connection keeps its own: with a range of 6000 to 6010, port 6005 arrives at
// the target as 6005. That is why the filter rule can use the same range.
void write_forward_ranges(const std::string &wan_if, const std::string &wan_ip,
                          const std::string &lan_prefix, bool dmz_on) {
    const std::string list = fw_get("forward_port");
    if (list.empty()) return;
    const bool dual = dual_access();
    const std::string dmz_host = dmz_on ? dmz_host_address(lan_prefix) : "";
    const char *w = wan_if.c_str();
    for (const std::string &e : split_words(list)) {
        const std::vector<std::string> fields = fw_fields(e);
        if (fields.size() < 6) continue;
        const std::string &proto = fields[2];
        const std::optional<std::string> ports = port_pair_text(fields[3], fields[4]);
        std::string t = fields[5];
        const char *bad = nullptr;
        if (!valid_ipv4(t)) {
            // The target may also be a bare host number: "20" with the prefix "192.168.1." becomes
            // 192.168.1.20. This needs a valid prefix, while a full address does not.
            const std::optional<std::string> host = host_number_text(t);
            if (host && valid_lan_prefix(lan_prefix))
                t = lan_prefix + *host;
            else
                bad = "invalid target";
        }
        // Starts a new chain of checks, so a fault found here replaces "invalid target" in the
        // log, and that one stays if nothing else is wrong.
        if (!valid_protocol(proto))
            bad = "invalid protocol";
        else if (!ports)
            bad = "invalid port range";
        else if (wan_if.empty())
            bad = "no WAN interface";
        if (bad) {
            fw_left_out("forward_port", e, bad);
            continue;
        }
        const bool off = fields[1] == "off";
        // Split at the ':' for the rules below. Text without one would give the same port twice,
        // since npos + 1 wraps to 0 and both parts are then the whole text.
        const std::string first = ports->substr(0, ports->find(':'));
        const std::string last = ports->substr(ports->find(':') + 1);
        const char *f = first.c_str(), *l = last.c_str(), *to = t.c_str();
        // A range that is off normally gets a drop rule. For the DMZ host it is left out, so that
        // a disabled entry does not cut ports the DMZ is meant to receive.
        const bool to_dmz = !dmz_host.empty() && t == dmz_host;
        if (proto == "tcp" || proto == "both") {
            if (!off) {
                ipt_prerouting("-p tcp -d %s --dport %s:%s -j DNAT --to-destination %s",
                               wan_ip.c_str(), f, l, to);
                if (dual)
                    ipt_prerouting("-i %s -p tcp --dport %s:%s -j DNAT --to-destination %s", w, f,
                                   l, to);
                defer_rulef("-A FORWARD -i %s -p tcp -m tcp -d %s --dport %s:%s -j %s\n", w, to, f,
                            l, accept_target.c_str());
            } else if (!to_dmz) {
                defer_rulef("-A FORWARD -i %s -p tcp -m tcp -d %s --dport %s:%s -j %s\n", w, to, f,
                            l, drop_target.c_str());
            }
        }
        if (proto == "udp" || proto == "both") {
            if (!off) {
                ipt_prerouting("-p udp -d %s --dport %s:%s -j DNAT --to-destination %s",
                               wan_ip.c_str(), f, l, to);
                if (dual)
                    ipt_prerouting("-i %s -p udp -m udp --dport %s:%s -j DNAT --to-destination %s",
                                   w, f, l, to);
                defer_rulef("-A FORWARD -i %s -p udp -m udp -d %s --dport %s:%s -j %s\n", w, to, f,
                            l, accept_target.c_str());
            } else if (!to_dmz) {
                defer_rulef("-A FORWARD -i %s  -p udp -m udp -d %s --dport %s:%s -j %s\n", w, to, f,
                            l, drop_target.c_str());
            }
        }
    }
}

// Called twice in a build. Mode 0 adds the public address as an interface alias, writes the DNAT
// and defers the filter rule; mode 1 writes the SNAT that makes the host's own connections leave
// with the same public address.
void write_forward_ip(int mode, const std::string &wan_if) {
    const std::string list = fw_get("forward_ip");
    if (list.empty() || wan_if.empty()) return;
    int k = 0;
    for (const std::string &e : split_words(list)) {
        const std::vector<std::string> f = fw_fields(e);
        if (f.size() < 4) continue;
        // Counted before the address check and the on/off test, so both modes number the entries
        // alike and a disabled entry keeps its number. If entry 0 is off, entry 1 still uses alias
        // 1.
        const int index = k++; // the alias number follows the complete entries
        const std::string &wan_addr = f[2], &lan_addr = f[3];
        if (!valid_ipv4(wan_addr) || !valid_ipv4(lan_addr)) {
            // Logged in one mode only, so that a bad entry is not reported twice for the same
            // build.
            if (mode == 0) fw_left_out("forward_ip", e, "invalid address");
            continue;
        }
        const bool off = f[1] == "off";
        if (mode == 0) {
            if (!off) {
                ifconfig(wan_if + ":" + std::to_string(index), IFUP, wan_addr.c_str(),
                         "255.255.255.255");
                ipt_prerouting("-i %s -d %s -j DNAT --to-destination %s", wan_if.c_str(),
                               wan_addr.c_str(), lan_addr.c_str());
            }
            // Deferred for disabled entries as well, where it drops traffic from the WAN interface
            // to the LAN host.
            defer_rulef("-A FORWARD -i %s -d %s -j %s\n", wan_if.c_str(), lan_addr.c_str(),
                        off ? drop_target.c_str() : accept_target.c_str());
        } else if (!off) {
            ipt_postrouting("-o %s -s %s -j SNAT --to-source %s", wan_if.c_str(), lan_addr.c_str(),
                            wan_addr.c_str());
        }
    }
}

void clear_forward_ip_aliases(const std::string &wan_if) {
    if (wan_if.empty() || !valid_ifname(wan_if)) return;
    const std::vector<std::string> words = split_words(fw_get("forward_ip"));
    for (size_t n = 0; n < words.size(); ++n)
        ifconfig(wan_if + ":" + std::to_string(n), IFUP, "0.0.0.0", nullptr);
}

// An outgoing connection to the range in fields 3 and 4 triggers the opening of the range in
// fields 5 and 6 for incoming traffic. Entries that are off or have fewer than seven fields are
// skipped silently, while invalid ones are logged.
void write_port_triggers(const std::string &list) {
    for (const std::string &e : split_words(list)) {
        const std::vector<std::string> f = fw_fields(e);
        if (f.size() < 7 || f[1] == "off") continue;
        const std::string &proto = f[2];
        if (!valid_protocol(proto)) {
            fw_left_out("port_trigger", e, "invalid protocol");
            continue;
        }
        const std::optional<std::string> trigger = port_pair_text(f[3], f[4]),
                                         related = port_pair_text(f[5], f[6]);
        if (!trigger || !related) {
            fw_left_out("port_trigger", e, "invalid port range");
            continue;
        }
        // The ranges are taken apart because the two notations differ: --dport wants "6000:6010",
        // but the TRIGGER options want "6000-6010".
        const size_t tc = trigger->find(':'), rc = related->find(':');
        const std::string t1 = trigger->substr(0, tc), t2 = trigger->substr(tc + 1),
                          r1 = related->substr(0, rc), r2 = related->substr(rc + 1);
        const char *a = t1.c_str(), *b = t2.c_str(), *c = r1.c_str(), *d = r2.c_str();
        // A rule can match ports of only one protocol, so "both" becomes a TCP and a UDP rule.
        // Each uses --trigger-proto all, so either one opens the related ports for both protocols.
        if (proto == "both") {
            for (const char *p : {"tcp", "udp"})
                ipt_append("trigger_out -p %s --dport %s:%s -j TRIGGER --trigger-type out "
                           "--trigger-proto all --trigger-match %s-%s --trigger-relate %s-%s",
                           p, a, b, a, b, c, d);
        } else {
            const char *p = proto.c_str();
            ipt_append("trigger_out -p %s -m %s --dport %s:%s -j TRIGGER --trigger-type out "
                       "--trigger-proto %s --trigger-match %s-%s --trigger-relate %s-%s",
                       p, p, a, b, p, a, b, c, d);
        }
    }
}
