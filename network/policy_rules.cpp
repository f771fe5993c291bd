// The user's policy rules (pbr_rule): one ip rule per entry, its selector
// chosen by the entry's flags.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/routing.h"
#include "platform/shutils.h"

namespace {

constexpr char tag[] = "set_routes";
constexpr size_t selector_limit = 255;

constexpr unsigned negation_flag = 0x1;
// In the order the selector is written; each only with its flag bit set and
// its field present.
constexpr ip_option rule_selectors[] = {
    {0x2, 1, "from", ip_value::prefix, 0},
    {0x4, 2, "to", ip_value::prefix, 0},
    {0x8, 3, "priority", ip_value::number, UINT32_MAX},
    {0x10, 4, "tos", ip_value::tos, 0},
    {0x20, 5, "fwmark", ip_value::mark, 0},
    {0x40, 6, "realms", ip_value::realms, 0xffff},
    {0x80, 7, "table", ip_value::name_or_number, UINT32_MAX},
    {0x100, 8, "suppress_prefixlength", ip_value::number, 32},
    {0x200, 9, "iif", ip_value::ifname, 0},
    {0x8000, 15, "oif", ip_value::ifname, 0},
    {0x400, 10, "nat", ip_value::address, 0},
    {0x800, 11, "type", ip_value::name_or_number, 255},
    {0x1000, 12, "ipproto", ip_value::name_or_number, 255},
    {0x2000, 13, "sport", ip_value::port_range, 0},
    {0x4000, 14, "dport", ip_value::port_range, 0},
};

// Field 0 ends at the first ':' and holds the flags in hexadecimal.
std::optional<unsigned> rule_flags(std::string_view entry) {
    std::string_view text = entry.substr(0, entry.find(':'));
    if (text.empty()) return std::nullopt;
    return hex_flags(text);
}

// The selector's words (none when no part applies), or nothing with `why`
// when a field is unfit.
std::optional<std::vector<std::string>> rule_selector_words(std::string_view entry,
                                                            std::string &why) {
    std::optional<unsigned> flags = rule_flags(entry);
    if (!flags) {
        why = "flags are not hexadecimal";
        return std::nullopt;
    }
    std::vector<std::string> words;
    if (*flags & negation_flag) words.push_back("not");
    if (!append_ip_options(words, entry, *flags, rule_selectors, why)) return std::nullopt;
    size_t length = 0;
    for (const std::string &w : words)
        length += 1 + w.size();
    if (length > selector_limit) {
        why = "its selector is longer than 255 characters";
        return std::nullopt;
    }
    return words;
}

void run_rule(const std::string &action, const std::vector<std::string> &selector) {
    std::vector<std::string> argv = {"ip", "rule", action};
    argv.insert(argv.end(), selector.begin(), selector.end());
    qz_debug(0, "%s\n", command_line(argv).c_str());
    // A rule to be removed is often gone already.
    _evalpid(argv, action == "del" ? ">/dev/null" : nullptr, 0, nullptr);
}

// A negated selector alone ("not" and nothing else) selects nothing either.
bool selects_something(const std::vector<std::string> &words) {
    return !words.empty() && !(words.size() == 1 && words[0] == "not");
}

} // namespace

void apply_policy_rules(const std::string &action, const std::string &rules) {
    if (action != "add" && action != "del") return;
    for (std::string_view entry : split_blanks(rules)) {
        std::string why;
        std::optional<std::vector<std::string>> selector = rule_selector_words(entry, why);
        if (!selector) {
            qz_log_left_out(tag, "pbr_rule", entry, why.c_str());
            continue;
        }
        if (!selects_something(*selector)) continue;
        // Removed first, so that a rule is never there twice.
        if (action == "add") run_rule("del", *selector);
        run_rule(action, *selector);
    }
}
