// The group of a restriction rule in grp_<n>: its clients by MAC and by
// address, and its port filters. Each sends the traffic it matches to the
// rule's target.
#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "platform/utils.h"
#include "platform/validate.h"

#include <optional>

namespace {

// "-i <X> " for each interface of the rule, or one empty text for all.
std::vector<std::string> input_matches(const std::vector<std::string> &interfaces) {
    // The callers loop over the result, so an empty vector here would make them write no rules at
    // all instead of one that holds for every interface.
    if (interfaces.empty()) return {""};
    std::vector<std::string> out;
    for (const std::string &x : interfaces)
        out.push_back("-i " + x + " ");
    return out;
}

// A host number of the LAN: plain decimal, 0-255.
bool host_number(std::string_view text) {
    // The leading-zero test keeps one spelling per host: "0" and "7" pass, "07" does not. text[0]
    // is read only after the range test has accepted the text.
    return text.size() <= 3 && sv_valid_range(text, 0, 255) && (text.size() == 1 || text[0] != '0');
}

// The CIDR blocks of one filter_ip_grp word; empty when it is to be skipped.
std::vector<std::string> group_blocks(const std::string &lan_prefix, const std::string &key,
                                      const std::string &word) {
    const size_t dash = word.find('-');
    std::string a, b;
    if (dash == std::string::npos) {
        if (word == "0") return {};
        // The prefix is joined on directly, so it has to end in its dot: "192.168.1." and "5". A
        // single host is a range of one and comes out as one /32 block.
        a = b = lan_prefix + word;
        if (!host_number(word) || !valid_lan_prefix(lan_prefix)) {
            fw_left_out(key, word, "not a host number of the LAN");
            return {};
        }
    } else {
        a = word.substr(0, dash);
        b = word.substr(dash + 1);
        if (a.find('.') == std::string::npos || b.find('.') == std::string::npos) {
            if (a == "0" && b == "0") return {};
            if (!host_number(a) || !host_number(b) || !valid_lan_prefix(lan_prefix)) {
                fw_left_out(key, word, "not a range of host numbers of the LAN");
                return {};
            }
            a = lan_prefix + a;
            b = lan_prefix + b;
        } else if (a == "0.0.0.0" && b == "0.0.0.0") {
            return {};
        }
    }
    std::string blocks;
    // Fails for malformed addresses and for a start above the end. Hosts 10 to 20 give four
    // blocks: 10/31, 12/30, 16/30 and 20/32.
    if (!range_to_cidr(a, b, blocks)) {
        fw_left_out(key, word, "invalid address range");
        return {};
    }
    return split_words(blocks);
}

} // namespace

// Every block costs two rules per interface, so the range 10-20 on two interfaces takes 4 * 2 * 2
// = 16. A word that is refused does not stop the rest of the list.
void write_group_ip_rules(const std::string &lan_prefix, int n,
                          const std::vector<std::string> &interfaces, const std::string &target) {
    const std::string key = strprintf("filter_ip_grp%d", n);
    const char *t = target.c_str();
    for (const std::string &word : split_words(fw_get(key))) {
        // Overlong words are dropped without a report, before any parsing.
        if (word.size() > 255) continue;
        for (const std::string &block : group_blocks(lan_prefix, key, word)) {
            for (const std::string &in : input_matches(interfaces)) {
                // The first rule catches what the clients send, the second what is sent to them.
                ipt_append("grp_%d %s-s %s -j %s", n, in.c_str(), block.c_str(), t);
                ipt_append("grp_%d %s-d %s -j %s", n, in.c_str(), block.c_str(), t);
            }
        }
    }
}

void write_group_mac_rules(int n, const std::vector<std::string> &interfaces,
                           const std::string &target) {
    const std::string key = strprintf("filter_mac_grp%d", n);
    const char *t = target.c_str();
    for (const std::string &mac : split_words(fw_get(key))) {
        if (mac.size() > 255) continue;
        // The text goes into the rule line as it stands, so it is checked first; a bad address is
        // reported and the next one tried.
        if (!valid_mac(mac)) {
            fw_left_out(key, mac, "invalid MAC address");
            continue;
        }
        for (const std::string &in : input_matches(interfaces)) {
            ipt_append("grp_%d %s-m mac --mac-source %s -j %s", n, in.c_str(), mac.c_str(), t);
            ipt_append("grp_%d %s-m mac --mac-destination %s -j %s", n, in.c_str(), mac.c_str(), t);
        }
    }
}

// An entry's first three fields are the protocol, the first port and the last port. Only
// destination ports are matched.
void write_group_port_rules(int n, const std::vector<std::string> &interfaces,
                            const std::string &target) {
    const std::string key = strprintf("filter_dport_grp%d", n);
    const char *t = target.c_str();
    for (const std::string &e : split_words(fw_get(key))) {
        const std::vector<std::string> f = fw_fields(e);
        // Short and disabled entries are skipped without a report; the size test must come first
        // because f[0] is read next.
        if (f.size() < 3 || f[0] == "disable") continue;
        const std::string &proto = f[0];
        // Written in canonical decimal: iptables reads "080" as octal.
        const std::optional<std::string> range = port_range_text(f[1] + ":" + f[2]);
        if (!valid_protocol(proto) || !range) {
            fw_left_out(key, e, "invalid protocol or port range");
            continue;
        }
        const std::string first = range->substr(0, range->find(':'));
        // Also right when the range has no colon: find gives npos, npos + 1 wraps to 0, and the
        // whole text is taken again, so "80" is written as 80:80.
        const std::string last = range->substr(range->find(':') + 1);
        for (const std::string &in : input_matches(interfaces)) {
            // Written as exclusions so that "both" gets a TCP and a UDP rule.
            if (proto != "udp")
                ipt_append("grp_%d %s-p tcp --dport %s:%s -j %s", n, in.c_str(), first.c_str(),
                           last.c_str(), t);
            if (proto != "tcp")
                ipt_append("grp_%d %s-p udp --dport %s:%s -j %s", n, in.c_str(), first.c_str(),
                           last.c_str(), t);
        }
    }
}
