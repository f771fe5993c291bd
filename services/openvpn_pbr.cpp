// Policy routing of the OpenVPN client: the sources listed in openvpncl_route
// take routing table 10 (the tunnel, or the WAN for "WAN escape").
#include <cctype>
#include <string>

#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/openvpn.h"

namespace {

constexpr const char *table = "10";
constexpr size_t max_rule_text = 127;

// Characters of addresses, prefix lengths, interface names and the selector
// words of `ip rule`; nothing a shell or iptables would read otherwise.
bool selector_word(std::string_view word) {
    if (word.empty() || word[0] == '-') return false;
    for (char c : word) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!isalnum(u) && c != '.' && c != '/' && c != ':' && c != '_' && c != '-') return false;
    }
    return true;
}

// A dotted quad (no leading zeros: iptables reads the policy sources too, and
// takes "010" as octal), then an optional prefix length from 1 to 32.
bool valid_rule_address(std::string_view token) {
    const size_t slash = token.find('/');
    if (slash == token.npos) return valid_ipv4(token);
    const std::string_view prefix = token.substr(slash + 1);
    return valid_ipv4(token.substr(0, slash)) && !prefix.empty() && prefix.size() <= 2 &&
           prefix[0] != '0' && valid_unsigned(prefix, 32);
}

} // namespace

void reset_vpn_policy_table() {
    eval_va_silence("ip", "route", "flush", "table", table);
    for (int i = 0; i < 1000; i++)
        if (eval_va_silence("ip", "rule", "delete", "from", "0/0", "to", "0/0", "table", table) !=
            0)
            break;
}

pbr_rule parse_pbr_line(std::string_view line) {
    pbr_rule rule;
    line = line.substr(0, line.find_first_of("#\r"));
    const size_t first = line.find_first_not_of(" \t");
    if (first == line.npos) return rule;
    line = line.substr(first, line.find_last_not_of(" \t") + 1 - first);
    rule.text = std::string(line);
    if (line.size() > max_rule_text) {
        rule.ok = false;
        return rule;
    }
    if (isdigit(static_cast<unsigned char>(line[0]))) rule.words.push_back("from");
    for (const std::string &word : split_words(rule.text, ' ')) {
        for (const std::string &w : split_words(word, '\t')) {
            bool address = isdigit(static_cast<unsigned char>(w[0])) && w.find('.') != w.npos;
            if (!selector_word(w) || (address && !valid_rule_address(w))) rule.ok = false;
            rule.words.push_back(w);
        }
    }
    return rule;
}

std::string apply_pbr_rules(const std::string &rules) {
    std::string accepted;
    for (const std::string &line : split_words(rules, '\n')) {
        pbr_rule rule = parse_pbr_line(line);
        if (rule.words.empty() && rule.ok) continue;
        if (!rule.ok) {
            qz_loginfo("openvpn", "ip rule %s has NO valid IP address, not added to table %s",
                       rule.text.c_str(), table);
            continue;
        }
        std::vector<std::string> argv{"ip", "rule", "add"};
        argv.insert(argv.end(), rule.words.begin(), rule.words.end());
        argv.insert(argv.end(), {"table", table});
        _evalpid(argv, nullptr, 0, nullptr);
        accepted += rule.text + "\n";
    }
    return accepted;
}
