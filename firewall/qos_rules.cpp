// The filters that map marks to the service classes, and the mangle chains
// that set the marks: FILTER_IN at the top of PREROUTING, FILTER_OUT at the
// top of POSTROUTING, the service rules in SVQOS_SVCS. Each start deletes
// what it adds, so repeated starts and firewall builds keep one copy.
#include "firewall/firewall.h"
#include "firewall/qos.h"
#include "platform/nfmark.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

using words = std::vector<std::string>;

// Lays down the tc filters and the mangle chains in one fixed sequence, driven by build_qos_rules.
// A packet first takes over its connection's mark, then meets the client rules, then the general
// service rules if its QoS field is still unset, and the result is saved back to the connection.
// The tc filters finally turn the mark into a class. Since iptables reads a chain from the top,
// the order of the calls decides which rule wins.
struct class_prio {
    int cls, ipv4, ipv6;
};
// IPv4 and IPv6 need separate priorities, because tc takes one protocol per priority under a
// parent. Class 100, for example, uses 15 for IPv4 and 16 for IPv6. tc tries lower numbers first.
constexpr class_prio class_prios[] = {
    {100, 15, 16}, {10, 13, 14}, {20, 11, 12}, {30, 9, 10}, {40, 3, 4},
};

void add_class_filters(const std::string &dev, bool ipv6) {
    for (bool v6 : {false, true}) {
        if (v6 && !ipv6) break;
        for (const class_prio &c : class_prios)
            eval_va("tc", "filter", "add", "dev", dev, "protocol", v6 ? "ipv6" : "ip", "parent",
                    "1:", "prio", std::to_string(v6 ? c.ipv6 : c.ipv4), "u32", "match", "mark",
                    get_tcfmark(c.cls, 1), get_tcfmark(c.cls, 2), "flowid",
                    "1:" + std::to_string(c.cls));
    }
}

// The WAN device to shape and divert: none when the WAN is the LAN bridge
// (or no interface name).
std::string wan_device() {
    const std::string wan = safe_get_wan_face();
    // Callers test for the empty result before they use the name in a rule.
    if (wan.empty() || wan == "br0" || !valid_ifname(wan)) return "";
    return wan;
}

void divert(const words &rule) {
    qos_mangle_once(true, "-A", rule);
}

// WAN mode sends what enters by the WAN device to imq0. LAN mode does the same when the WAN is in
// use and there is no client bridge, and sends the LAN side to imq1; otherwise LAN mode sends
// everything in INPUT and FORWARD to imq1.
void divert_to_imq(bool wan_mode, bool lan_mode, const std::string &d) {
    const bool split = count_client_bridges() == 0 && get_wan_proto() != wan_protocol::disabled;
    if ((wan_mode || (lan_mode && split)) && !d.empty()) {
        divert({"INPUT", "-i", d, "-j", "IMQ", "--todev", "0"});
        divert({"FORWARD", "-i", d, "-j", "IMQ", "--todev", "0"});
    }
    if (!lan_mode) return;
    if (split && !d.empty()) {
        // What does not come from the WAN comes from the LAN side.
        divert({"INPUT", "!", "-i", d, "-j", "IMQ", "--todev", "1"});
        // The second exclusion keeps LAN traffic bound for the WAN out of imq1, leaving forwarding
        // between other interfaces.
        divert({"FORWARD", "!", "-i", d, "!", "-o", d, "-j", "IMQ", "--todev", "1"});
    } else if (!split) {
        divert({"INPUT", "-j", "IMQ", "--todev", "1"});
        divert({"FORWARD", "-j", "IMQ", "--todev", "1"});
    }
}

// LAN hosts that reach the router's WAN address keep their connection on
// the router (NAT loopback).
void mark_loopback(const std::string &d) {
    const std::string wan_ip = get_wan_ipaddr();
    if (d.empty() || d == "wwan0" || !wanactive(wan_ip)) return;
    // Goes on when block_loopback is 0 or the filter is off; either one is enough.
    if (!nvram_matchi("block_loopback", 0) && !nvram_match("filter", "off")) return;
    const std::string mark = get_NFServiceMark("FORWARD", 1);
    qos_mangle_once(false, "-A",
                    {"PREROUTING", "!", "-i", d, "-d", wan_ip, "-j", "MARK", "--set-mark", mark});
    // Must follow the mark rule above, since --save-mark stores the mark the packet has at that
    // point. Calling qos_mangle_with directly skips the ipv6_enable test.
    for (const char *program : {"iptables", "ip6tables"}) {
        qos_mangle_with(program, {"-D", "PREROUTING", "-j", "CONNMARK", "--save-mark"});
        qos_mangle_with(program, {"-A", "PREROUTING", "-j", "CONNMARK", "--save-mark"});
    }
}

void add_service_marks() {
    for (const qos_service &s : qos_services(nvram_safe_get("svqos_svcs"))) {
        const std::string mark = qos_nfmark(s.level);
        if (mark.empty()) {
            qz_loginfo("qos",
                       "svqos_svcs: service \"%s\" has level %d, which no mark holds; left out",
                       s.name.c_str(), s.level);
            continue;
        }
        for (const words &match : qos_service_matches(s)) {
            words args{"-A", "SVQOS_SVCS"};
            args.insert(args.end(), match.begin(), match.end());
            // MARK does not end the walk through the chain, so when two services match a packet,
            // the later one sets the mark. Client catch-alls work the other way: there the first
            // one stands.
            args.insert(args.end(), {"-j", "MARK", "--set-mark", mark});
            qos_mangle(true, std::move(args));
        }
    }
}

bool valid_tcp_flags(std::string_view flags) {
    for (std::string_view flag : {"SYN", "ACK", "FIN", "RST", "URG", "PSH", "ALL", "NONE"})
        if (flags == flag) return true;
    return false;
}

// Small control packets go into the first class.
void add_packet_types() {
    for (const qos_entry &e : qos_entries(nvram_safe_get("svqos_pkts"))) {
        if (e.items.empty()) break;
        // Only the first four characters count, so "ICMPv6" is taken as "ICMP".
        const std::string type = e.items[0].substr(0, 4);
        if (type == "ICMP") {
            qos_mangle(
                true, {"-A", "FILTER_OUT", "-p", "icmp", "-j", "CLASSIFY", "--set-class", "1:100"});
        } else if (valid_tcp_flags(type)) {
            // The flag is given as both mask and value: it must be set, while other flags are
            // ignored, so SYN also matches SYN+ACK. The length of 0 to 64 bytes includes the IP
            // header. CLASSIFY picks the class directly and leaves the mark alone.
            qos_mangle(true, {"-A", "FILTER_OUT", "-p", "tcp", "-m", "tcp", "--tcp-flags", type,
                              type, "-m", "length", "--length", "0:64", "-j", "CLASSIFY",
                              "--set-class", "1:100"});
        } else {
            qz_loginfo("qos", "svqos_pkts: \"%s\" is neither ICMP nor a TCP flag; left out",
                       type.c_str());
        }
    }
}

} // namespace

void build_qos_rules() {
    const std::string d = wan_device();
    const bool wan_mode = nvram_match("wshaper_dev", "WAN");
    const bool lan_mode = nvram_match("wshaper_dev", "LAN");
    const bool ipv6 = nvram_match("ipv6_enable", "1");
    const std::string m0 = qos_nfmark(0);

    // Has to come before classify_clients and add_service_marks, whose service matches load their
    // modules once after a reset.
    qos_modules_reset();
    insmod("ipt_mark xt_mark ipt_CONNMARK xt_CONNMARK ipt_mac xt_mac");
    if (lan_mode) {
        // With these switches on, bridged frames pass through the iptables, ip6tables and
        // arptables chains too, which the rules for LAN ports depend on.
        for (const char *sw : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                               "bridge/bridge-nf-call-iptables"})
            writeprocsysnet(sw, "1");
        insmod("ebtables");
    }
    // Old filters go first, or a repeated start would add a second set. imq1 is cleared in WAN
    // mode as well, which covers a change of mode.
    for (const std::string &dev : {d, std::string("imq0"), std::string("imq1")})
        if (!dev.empty()) eval_va_silence("tc", "filter", "del", "dev", dev);

    if (wan_mode && !d.empty()) {
        add_class_filters(d, ipv6);
        init_ackprio(d);
    }
    add_class_filters("imq0", ipv6);
    if (lan_mode) add_class_filters("imq1", ipv6);

    for (const char *chain : {"SVQOS_SVCS", "FILTER_OUT", "FILTER_IN"})
        for (const char *op : {"-F", "-X", "-N"})
            qos_mangle(true, {op, chain});
    // Restoring comes first so that later packets of a classified connection already carry its
    // mark and skip the rules that ask for an unset field.
    qos_mangle(true, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle(true, {"-A", "FILTER_IN", "-j", "CONNMARK", "--restore-mark"});
    qos_mangle_once(true, "-I", {"PREROUTING", "-j", "FILTER_IN"});
    qos_mangle_once(true, "-I", {"POSTROUTING", "-j", "FILTER_OUT"});

    divert_to_imq(wan_mode, lan_mode, d);
    // Client rules enter the chains ahead of the SVQOS_SVCS jumps below, so a client's mark takes
    // precedence over the general service marks.
    classify_clients();
    mark_loopback(d);
    if (fw_has_word("wk_mode", "ospf"))
        qos_mangle(true, {"-A", "FILTER_OUT", "-p", "ospf", "-j", "MARK", "--set-mark", m0});
    add_service_marks();

    qos_mangle(true, {"-A", "FILTER_IN", "-m", "mark", "--mark", m0, "-j", "SVQOS_SVCS"});
    // Saving comes after the client and service rules, so the connection keeps their result;
    // RETURN then closes the chain.
    qos_mangle(true, {"-A", "FILTER_IN", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(true, {"-A", "FILTER_IN", "-j", "RETURN"});
    qos_mangle(true, {"-A", "FILTER_OUT", "-m", "mark", "--mark", m0, "-j", "SVQOS_SVCS"});
    add_packet_types();
    qos_mangle(true, {"-A", "FILTER_OUT", "-j", "CONNMARK", "--save-mark"});
    qos_mangle(true, {"-A", "FILTER_OUT", "-j", "RETURN"});
    // Appended after add_service_marks has filled the chain; placed earlier, it would cut off the
    // service rules.
    qos_mangle(true, {"-A", "SVQOS_SVCS", "-j", "RETURN"});
}
