// The fields of the routing, bridge, VLAN and bonding lists, and the checks
// that every field passes before it becomes an argument of ip: a field is
// taken only in a form ip reads as that kind of value, so no field can turn
// into another option or change what the command does.
#include <string>
#include <string_view>

#include "network/routing.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// A name of the tables ip looks names up in: a letter, then letters, digits,
// '_' and '-'.
bool is_name(std::string_view text) {
    if (text.empty() || text.size() > 63 || !is_alpha(text[0])) return false;
    for (char c : text)
        if (!is_alpha(c) && !is_digit(c) && c != '_' && c != '-') return false;
    return true;
}

std::optional<std::string> name_or_number(std::string_view text, uint64_t max) {
    if (is_name(text)) return std::string(text);
    return decimal_text(text, 0, max);
}

// Decimal, or "0x" and up to eight hexadecimal digits: the forms ip's
// number parser reads as meant.
std::optional<std::string> u32_text(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        std::string_view digits = text.substr(2);
        if (digits.size() > 8) return std::nullopt;
        for (char c : digits)
            if (!is_hexdigit(c)) return std::nullopt;
        return std::string(text);
    }
    return decimal_text(text, 0, UINT32_MAX);
}

// "a/b" with each side checked by `part`; with `optional_first` a single part
// is also taken.
template <typename Part>
std::optional<std::string> pair_text(std::string_view text, bool optional_first, Part part) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        if (!optional_first) return std::nullopt;
        return part(text);
    }
    std::optional<std::string> a = part(text.substr(0, slash));
    std::optional<std::string> b = part(text.substr(slash + 1));
    if (!a || !b) return std::nullopt;
    return *a + "/" + *b;
}

std::optional<std::string> prefix_text(std::string_view text) {
    if (text == "all") return std::string(text);
    size_t slash = text.find('/');
    std::string_view address = text.substr(0, slash);
    if (!valid_ipv4(address)) return std::nullopt;
    if (slash == std::string_view::npos) return std::string(address);
    std::optional<std::string> length = decimal_text(text.substr(slash + 1), 0, 32);
    if (!length) return std::nullopt;
    return std::string(address) + "/" + *length;
}

std::optional<std::string> tos_text(std::string_view text) {
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.remove_prefix(2);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    for (char c : digits)
        if (!is_hexdigit(c)) return std::nullopt;
    return std::string(text);
}

// "a" or "a-b", the form ip rule takes for its port ranges.
std::optional<std::string> dash_port_range(std::string_view text) {
    size_t dash = text.find('-');
    std::optional<std::string> low = decimal_text(text.substr(0, dash), 0, 65535);
    if (!low) return std::nullopt;
    if (dash == std::string_view::npos) return low;
    std::optional<std::string> high = decimal_text(text.substr(dash + 1), 0, 65535);
    if (!high || std::stoul(*high) < std::stoul(*low)) return std::nullopt;
    return *low + "-" + *high;
}

} // namespace

std::string list_field(std::string_view entry, int n) {
    return getentrybyidx_d(entry, n, list_field_delims);
}

std::optional<unsigned> hex_flags(std::string_view text) {
    if (text.size() > 8) return std::nullopt;
    unsigned flags = 0;
    for (char c : text) {
        if (!is_hexdigit(c)) return std::nullopt;
        const unsigned digit = static_cast<unsigned>(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        flags = flags << 4 | digit;
    }
    return flags;
}

std::optional<std::string> ip_value_text(ip_value kind, std::string_view text, uint64_t max) {
    switch (kind) {
    case ip_value::address:
        if (valid_ipv4(text)) return std::string(text);
        return std::nullopt;
    case ip_value::prefix:
        return prefix_text(text);
    case ip_value::number:
        return decimal_text(text, 0, max);
    case ip_value::name_or_number:
        return name_or_number(text, max);
    case ip_value::tos:
        return tos_text(text);
    case ip_value::mark:
        return pair_text(text, true, u32_text);
    case ip_value::realms:
        return pair_text(text, true,
                         [max](std::string_view part) { return name_or_number(part, max); });
    case ip_value::ifname:
        if (valid_ifname(text)) return std::string(text);
        return std::nullopt;
    case ip_value::port_range:
        return dash_port_range(text);
    }
    return std::nullopt;
}

bool append_ip_options(std::vector<std::string> &words, std::string_view entry, unsigned flags,
                       std::span<const ip_option> options, std::string &why) {
    for (const ip_option &option : options) {
        const std::string value = list_field(entry, option.field);
        if (!(flags & option.flag) || value.empty()) continue;
        std::optional<std::string> text = ip_value_text(option.kind, value, option.max);
        if (!text) {
            why = std::string(option.word) + " unusable";
            return false;
        }
        words.insert(words.end(), {option.word, *text});
    }
    return true;
}
