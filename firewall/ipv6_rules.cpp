// The IPv6 rules of each firewall build: the filter table with DROP policies
// for INPUT and FORWARD, loaded whole by ip6tables-restore (so a rebuild
// replaces every rule and never adds copies), the mangle rules, and the
// IPv4 rules for IPv6 tunnels. Values reach the rules only once checked.
#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char rule_path[] = "/tmp/.ipt6";
constexpr char modules[] =
    "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle";

using rule = std::vector<std::string>; // ip6tables' arguments

// The state of one build: the helpers append to rules, and nothing reaches the kernel before
// load_filter. The order of the vector is the order of loading, so an -A rule matches after those
// before it, while an -I rule goes to the top of its chain.
struct ipv6_build {
    std::string wan;  // W6; "" when there is no usable WAN face
    std::string lan;  // lan_ifname; "" when it is no interface name
    int log_level;    // L
    // These may name logaccept and logdrop, chains that exist only when log_level is above 0;
    // targets and level must therefore come from the same build.
    std::string A, D; // accept and drop targets
    std::vector<rule> rules;
};

// An empty name passes without a log entry, a malformed one is logged and becomes empty. Callers
// then test only for empty, so one bad name costs its own rules and not the whole file.
std::string checked_ifname(const std::string &name, const char *what) {
    if (name.empty() || valid_ifname(name)) return name;
    fw_left_out(what, name, "invalid interface name; its IPv6 rules left out");
    return "";
}

// The ports are opened on the WAN interface itself. An invalid sshd_port leaves out only the SSH
// rule.
void remote_management(ipv6_build &b, bool web, bool ssh, bool telnet) {
    if (b.wan.empty()) return;
    auto open_port = [&b](const std::string &port) {
        b.rules.push_back({"-A", "INPUT", "-i", b.wan, "-p", "tcp", "--dport", port, "-j", b.A});
    };
    if (web) open_port(std::to_string(web_lanport));
    const std::string ssh_port = nvram_safe_get("sshd_port");
    if (ssh && valid_port(ssh_port)) open_port(ssh_port);
    if (telnet) open_port("23");
}

void loopback_and_local(ipv6_build &b, const std::string &if_list) {
    auto &r = b.rules;
    r.push_back({"-A", "INPUT", "-i", "lo", "-j", b.A});
    // The loopback address is valid only on lo, so a packet from elsewhere that claims it is
    // forged. The accept for lo must stand before this drop.
    r.push_back({"-A", "INPUT", "!", "-i", "lo", "-s", "::1/128", "-j", b.D});
    r.push_back({"-A", "FORWARD", "-s", "::1/128", "-j", b.D});
    if (!b.wan.empty()) {
        // fc00::/7 holds the unique local addresses, which are not routed on the Internet and so
        // are no proper source on the WAN.
        r.push_back({"-A", "INPUT", "-i", b.wan, "-s", "fc00::/7", "-j", b.D});
        r.push_back({"-A", "FORWARD", "-i", b.wan, "-s", "fc00::/7", "-j", b.D});
    }
    // The address drops above come first on purpose: a packet with such a source is dropped even
    // if it belongs to a tracked connection.
    r.push_back(
        {"-A", "FORWARD", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED", "-j", b.A});
    // DHCPv6 replies to the router's client.
    r.push_back({"-A", "INPUT", "-p", "udp", "--sport", "547", "--dport", "546", "-m", "conntrack",
                 "--ctstate", "NEW", "-j", b.A});
    if (!b.lan.empty()) r.push_back({"-A", "INPUT", "-i", b.lan, "-j", b.A});
    r.push_back({"-A", "INPUT", "-s", "fe80::/10", "-j", b.A});
    r.push_back({"-A", "INPUT", "-d", "ff00::/8", "-j", b.A});
    if (!b.lan.empty())
        r.push_back(
            {"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", b.lan, "-j", b.A});
    std::string word;
    // An empty word marks the end of the list. The WAN must be skipped, as the accepts below would
    // open it; the LAN already has its rules.
    for (size_t at = foreach_first(if_list, word, ' ', 32); !word.empty();
         at = foreach_last(if_list, at, word, ' ', 32)) {
        if (word == b.wan || word == b.lan || !valid_ifname(word) || !is_own_network_if(word))
            continue;
        // Only the opening packet needs this rule; the rest of the connection passes by the
        // RELATED,ESTABLISHED accept above.
        r.push_back(
            {"-A", "FORWARD", "-m", "conntrack", "--ctstate", "NEW", "-i", word, "-j", b.A});
        r.push_back({"-A", "INPUT", "-i", word, "-j", b.A});
    }
}

// One row of the table below; icmp() expands it into one accept rule per type, all with the same
// conditions.
struct icmp_group {
    const char *chain;
    std::vector<const char *> types;
    bool link_local;       // only from fe80::/10
    const char *hop_limit; // nullptr: any
};

// The seven rows give 31 rules. The third, for example, yields for type 130: -A INPUT -s fe80::/10
// -p ipv6-icmp -m icmp6 --icmpv6-type 130 and the accept target. A type without a row gets no
// accept from this table.
const icmp_group icmp_groups[] = {
    {"INPUT", {"1", "2", "3", "4", "128", "129"}, false, nullptr},
    {"INPUT", {"133", "134", "135", "136", "141", "142"}, false, "255"},
    {"INPUT", {"130", "131", "132", "143"}, true, nullptr},
    {"INPUT", {"148", "149"}, false, "255"},
    {"INPUT", {"151", "152", "153"}, true, "1"},
    {"INPUT", {"144", "145", "146", "147"}, false, nullptr},
    {"FORWARD", {"1", "2", "3", "4", "128", "129"}, false, nullptr},
};

void icmp(ipv6_build &b) {
    b.rules.push_back({"-A", "INPUT", "-p", "ipv6-icmp", "--icmpv6-type", "128", "-j", b.A, "-m",
                       "limit", "--limit", "30/minute"});
    for (const icmp_group &g : icmp_groups)
        for (const char *type : g.types) {
            rule r{"-A", g.chain};
            if (g.link_local) r.insert(r.end(), {"-s", "fe80::/10"});
            r.insert(r.end(), {"-p", "ipv6-icmp", "-m", "icmp6", "--icmpv6-type", type});
            // Every router lowers the hop limit, so a packet arriving with 255 was sent on the
            // same link and cannot come from farther away.
            if (g.hop_limit) r.insert(r.end(), {"-m", "hl", "--hl-eq", g.hop_limit});
            r.insert(r.end(), {"-j", b.A});
            b.rules.push_back(std::move(r));
        }
}

// LOG does not end a packet's way, so each chain logs first, if its setting asks for it, and then
// gives the verdict. The verdict rules are written whatever the log settings say, because other
// rules jump here for the verdict itself.
void log_chains(ipv6_build &b) {
    const rule log = {"--log-tcp-sequence", "--log-tcp-options", "--log-ip-options"};
    auto logged = [&b, &log](rule r) {
        r.insert(r.end(), log.begin(), log.end());
        b.rules.push_back(std::move(r));
    };
    if (nvram_matchi("log_accepted", 1))
        logged({"-A", "logaccept", "-m", "state", "--state", "NEW", "-j", "LOG", "--log-prefix",
                "ACCEPT "});
    b.rules.push_back({"-A", "logaccept", "-j", "ACCEPT"});
    if (nvram_matchi("log_dropped", 1)) {
        logged({"-A", "logdrop", "-m", "state", "--state", "NEW", "-j", "LOG", "--log-prefix",
                "DROP "});
        if (has_gateway() && nvram_matchi("filter_invalid", 1))
            logged({"-A", "logdrop", "-m", "state", "--state", "INVALID", "-j", "LOG",
                    "--log-prefix", "DROP "});
    }
    b.rules.push_back({"-A", "logdrop", "-j", "DROP"});
    if (nvram_matchi("log_rejected", 1))
        logged({"-A", "logreject", "-j", "LOG", "--log-prefix", "WEBDROP "});
    // Only TCP is rejected here. Any other packet returns to INPUT or FORWARD, where the jump was
    // the last rule, and meets the DROP policy.
    b.rules.push_back(
        {"-A", "logreject", "-p", "tcp", "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
}

// Decides what happens to packets no earlier rule took. With the filter off or no WAN protocol, an
// accept at the top of both chains overrides the rules already collected; otherwise the chains end
// in a reject, through logreject when logging is on.
void chain_ends(ipv6_build &b) {
    if (nvram_match("filter", "off") || get_wan_proto() == wan_protocol::disabled) {
        b.rules.push_back({"-I", "INPUT", "-j", b.A});
        b.rules.push_back({"-I", "FORWARD", "-j", b.A});
    } else if (b.log_level > 0) {
        b.rules.push_back({"-A", "INPUT", "-j", "logreject"});
        b.rules.push_back({"-A", "FORWARD", "-j", "logreject"});
    } else {
        for (const char *chain : {"INPUT", "FORWARD"})
            b.rules.push_back(
                {"-A", chain, "-j", "REJECT", "--reject-with", "icmp6-adm-prohibited"});
    }
    // Needed with the filter off as well, since the accept and drop targets can still name these
    // chains.
    if (b.log_level > 0) log_chains(b);
}

// Inserts with -I because chain_ends has already closed both chains with a reject; an appended
// accept would come too late.
void openvpn_server(ipv6_build &b) {
    if (!nvram_matchi("openvpn_enable", 1) || nvram_empty("openvpn_v6netmask") ||
        !nvram_matchi("ipv6_enable", 1))
        return;
    const std::string proto = nvram_safe_get("openvpn_proto");
    // A null transport, as for udp4, which is IPv4 only, writes no port rule; the tun2 accepts
    // further down are still added.
    const char *transport = proto == "udp" || proto == "udp6"                 ? "udp"
                            : proto == "tcp-server" || proto == "tcp6-server" ? "tcp"
                                                                              : nullptr;
    const std::string port = nvram_safe_get("openvpn_port");
    if (transport && !b.wan.empty()) {
        if (valid_port(port))
            b.rules.push_back(
                {"-I", "INPUT", "-p", transport, "--dport", port, "-i", b.wan, "-j", b.A});
        else
            fw_left_out("openvpn_port", port, "invalid port");
    }
    if (nvram_match("openvpn_tuntap", "tun")) {
        b.rules.push_back({"-I", "INPUT", "-i", "tun2", "-j", b.A});
        b.rules.push_back({"-I", "FORWARD", "-i", "tun2", "-j", b.A});
    }
}

// A word as iptables-restore reads it back as one argument.
std::string restore_word(const std::string &word) {
    // The log prefixes need this: "ACCEPT " ends in a blank that would be lost without the quotes.
    return word.find(' ') == std::string::npos ? word : "\"" + word + "\"";
}

// The three log chains are declared under the same condition that fills them in chain_ends; a rule
// for an undeclared chain would make the whole file fail. COMMIT is what applies the table.
std::string restore_text(const ipv6_build &b) {
    std::string text = "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n";
    if (b.log_level > 0) text += ":logaccept - [0:0]\n:logdrop - [0:0]\n:logreject - [0:0]\n";
    for (const rule &r : b.rules) {
        for (size_t i = 0; i < r.size(); ++i)
            text += (i ? " " : "") + restore_word(r[i]);
        text += '\n';
    }
    return text + "COMMIT\n";
}

// The arguments are taken by value, so the caller's rule stays unchanged and can be used again.
int ip6tables(rule args, bool silent = false) {
    args.insert(args.begin(), "ip6tables");
    return _evalpid(args, silent ? ">/dev/null" : nullptr, 0, nullptr);
}

// The same rules one ip6tables run each, for a kernel that refuses the file
// (a match it lacks): only the refused rules are missing, and the DROP
// policies keep what they would have let in closed.
void load_rule_by_rule(const ipv6_build &b) {
    // Flushing comes before -X, which refuses a chain that still holds rules or is jumped to. The
    // log chains are created before any rule can name them, and the policies are set before the
    // rules, so the router stays closed while they load.
    for (const char *chain : {"INPUT", "FORWARD", "OUTPUT"})
        ip6tables({"-F", chain});
    ip6tables({"-F"});
    ip6tables({"-X"});
    if (b.log_level > 0)
        for (const char *chain : {"logdrop", "logaccept", "logreject"})
            ip6tables({"-N", chain});
    ip6tables({"-P", "INPUT", "DROP"});
    ip6tables({"-P", "FORWARD", "DROP"});
    ip6tables({"-P", "OUTPUT", "ACCEPT"});
    for (const rule &r : b.rules)
        ip6tables(r);
}

// If the write fails, the restore is not tried, so an older file at that path is never loaded by
// mistake. Either failure leads to the slower way.
void load_filter(const ipv6_build &b) {
    if (write_file_atomic(rule_path, restore_text(b), 0600) == 0 &&
        eval_va("ip6tables-restore", rule_path) == 0)
        return;
    qz_loginfo("firewall", "ip6tables-restore %s failed; loading the IPv6 rules one by one",
               rule_path);
    load_rule_by_rule(b);
}

// Present once: deleted (silently), then added unless `add` is null.
void mangle_once(const char *add, rule r) {
    // Index 2 holds the command, so the same arguments serve for both runs: -D first, then -A or
    // -I. The delete fails when the rule is not there yet, which is expected and why it runs
    // silently.
    r.insert(r.begin(), {"-t", "mangle", "-D"});
    ip6tables(r, true);
    if (!add) return;
    r[2] = add;
    ip6tables(r);
}

void mangle(const ipv6_build &b) {
    // The filter file does not replace the mangle table, so rules from an earlier build are still
    // there; mangle_once keeps this one from piling up. It lowers the MSS in forwarded SYN packets
    // to what the path can carry.
    mangle_once("-A", {"FORWARD", "-p", "tcp", "-m", "tcp", "--tcp-flags", "SYN,RST", "SYN", "-j",
                       "TCPMSS", "--clamp-mss-to-pmtu"});
    // The hop limit of a mobile link's traffic, as its IPv4 TTL, only there.
    // Neighbour discovery is left alone: a neighbour drops an advertisement
    // whose hop limit is not 255, and the WAN would reach nothing.
    const wan_protocol proto = get_wan_proto();
    const bool mobile = proto == wan_protocol::iphone || proto == wan_protocol::android ||
                        proto == wan_protocol::mobile_3g;
    if (mobile) insmod("xt_HL");
    // On a link that is not mobile the null command only deletes, which clears the rule left
    // behind by an earlier mobile WAN.
    if (!b.wan.empty())
        mangle_once(mobile ? "-I" : nullptr, {"POSTROUTING", "-o", b.wan, "!", "-p", "ipv6-icmp",
                                              "-j", "HL", "--hl-set", "65"});
}

// An IPv4 INPUT rule at the top, there once even when the IPv4 table kept
// its old rules (its file was refused).
void ipv4_input_first(rule r) {
    // Index 1 is the command here, switched from -D to -I for the second run.
    r.insert(r.begin(), {"iptables", "-D", "INPUT"});
    _evalpid(r, ">/dev/null", 0, nullptr);
    r[1] = "-I";
    _evalpid(r, nullptr, 0, nullptr);
}

// Tunnelled IPv6 (protocol 41) reaches the router.
void ipv4_tunnel_rules(const ipv6_build &b) {
    const std::string type = nvram_safe_get("ipv6_typ");
    if (type == "ipv6rd" || type == "ipv6in4" || type == "ipv6to4")
        ipv4_input_first({"-p", "41", "-j", b.A});
    if (type != "ipv6in4") return;
    const std::string broker = nvram_safe_get("ipv6_tun_end_ipv4");
    // Both values count as no broker set and are passed over without a log entry.
    if (broker.empty() || broker == "0.0.0.0") return;
    if (valid_ipv4(broker))
        ipv4_input_first({"-p", "icmp", "-s", broker, "-j", b.A});
    else
        fw_left_out("ipv6_tun_end_ipv4", broker, "invalid address");
}

} // namespace

void build_ipv6_firewall(const std::string &if_list, int log_level, bool remote_web,
                         bool remote_ssh, bool remote_telnet) {
    // The values follow the order of the struct's fields; reordering either one alone would mix up
    // the names or the targets.
    ipv6_build b{checked_ifname(safe_get_wan_face(), "wan interface"),
                 checked_ifname(nvram_safe_get("lan_ifname"), "lan_ifname"),
                 log_level,
                 accept_target,
                 drop_target,
                 {}};
    insmod(modules);
    // First in every chain, so that no accept can let a packet with a type 0 routing header
    // through.
    for (const char *chain : {"INPUT", "FORWARD", "OUTPUT"})
        b.rules.push_back({"-A", chain, "-m", "rt", "--rt-type", "0", "-j", b.D});
    b.rules.push_back(
        {"-A", "INPUT", "-m", "conntrack", "--ctstate", "RELATED,ESTABLISHED", "-j", b.A});
    // Placed before the port and network accepts, which do not look at the state and would let
    // invalid packets in.
    if (nvram_matchi("filter_invalid", 1))
        b.rules.push_back({"-A", "INPUT", "-m", "conntrack", "--ctstate", "INVALID", "-j", b.D});
    remote_management(b, remote_web, remote_ssh, remote_telnet);
    loopback_and_local(b, if_list);
    icmp(b);
    if (nvram_match("ipv6_typ", "ipv6in4"))
        b.rules.push_back({"-A", "FORWARD", "-o", "ip6tun", "-j", b.A});
    // Every -A rule for INPUT or FORWARD must be collected before this call, as the rejects it
    // appends end both chains.
    chain_ends(b);
    openvpn_server(b);

    load_filter(b);
    mangle(b);
    ipv4_tunnel_rules(b);
}
