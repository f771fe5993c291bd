/*
 * Accepts or refuses texts by scanning them against strict grammars, keeping nothing between
 * calls. Numbers go through parse_unsigned, whose upper bound also serves the port, range and cron
 * checks; decimal_text then writes the value afresh, so the typed spelling is dropped. IPv4
 * addresses and netmasks share parse_ipv4, while IPv6 is left to inet_pton behind a character
 * filter. Text bound for a generated file passes line_value_ok before add_checked_line appends
 * anything.
 */
#include "platform/validate.h"

#include <arpa/inet.h>

#include <string>

#include "platform/shutils.h"

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hexdigit(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The four octets of a strict dotted quad.
std::optional<uint32_t> parse_ipv4(std::string_view text) {
    uint32_t value = 0;
    int octets = 0;
    size_t i = 0;
    while (octets < 4) {
        size_t start = i;
        unsigned octet = 0;
        // Reading at most three digits keeps the octet at 999 or less, so it cannot overflow. In
        // "1234.1.1.1" the fourth digit is then met where a '.' is due, and the text is refused.
        while (i < text.size() && is_digit(text[i]) && i - start < 3)
            octet = octet * 10 + static_cast<unsigned>(text[i++] - '0');
        size_t len = i - start;
        if (len == 0 || octet > 255 || (len > 1 && text[start] == '0')) return std::nullopt;
        value = (value << 8) | octet;
        if (++octets < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            i++;
        }
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

std::string ipv4_text(uint32_t a) {
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

bool valid_ipv4(std::string_view text) {
    return parse_ipv4(text).has_value();
}

bool valid_ipv6(std::string_view text) {
    // 45 characters is the longest IPv6 text: six groups of four digits with their colons (30) and
    // a full dotted quad (15).
    if (text.empty() || text.size() > 45 || has_control_chars(text)) return false;
    std::string copy(text);
    // Keeps out '%' scopes and '/' prefix lengths, and also a NUL byte, at which inet_pton would
    // stop reading and accept the part before it.
    if (copy.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
    unsigned char buf[16];
    return inet_pton(AF_INET6, copy.c_str(), buf) == 1;
}

bool valid_ip_address(std::string_view text) {
    return valid_ipv4(text) || valid_ipv6(text);
}

bool valid_netmask(std::string_view text) {
    std::optional<uint32_t> mask = parse_ipv4(text);
    if (!mask) return false;
    uint32_t inverted = ~*mask;
    // The host part must be 0...01...1: adding one gives a power of two.
    return (inverted & (inverted + 1)) == 0;
}

// Looks at characters and total length only, so "a..b" passes; the layout of labels is checked in
// valid_dns_name and valid_server_address.
bool valid_hostname_text(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    for (char c : text)
        if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '.') return false;
    return true;
}

bool valid_dns_name(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    size_t start = 0;
    for (;;) {
        const size_t dot = text.find('.', start);
        const std::string_view label = text.substr(
            start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // A leading, doubled or trailing dot shows up as an empty label, so "example.com." is
        // refused.
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!is_alpha(c) && !is_digit(c) && c != '-' && c != '_') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool valid_ifname(std::string_view text) {
    if (text.empty() || text.size() > 15 || text == "." || text == "..") return false;
    for (char c : text)
        if (!is_alpha(c) && !is_digit(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        // With max 65535 and value 6553, the digit 5 passes because 65530 / 10 is 6553, while 6
        // fails because 65529 / 10 is 6552.
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // value * 10 + digit <= max, without wrapping below a max under 9.
        if (digit > max || value > (max - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool valid_unsigned(std::string_view text, uint64_t max) {
    return parse_unsigned(text, max).has_value();
}

bool valid_port(std::string_view text) {
    return port_text(text).has_value();
}

bool valid_port_range(std::string_view text) {
    return port_range_text(text).has_value();
}

std::optional<std::string> decimal_text(std::string_view text, uint64_t min, uint64_t max) {
    std::optional<uint64_t> value = parse_unsigned(text, max);
    if (!value || *value < min) return std::nullopt;
    return std::to_string(*value);
}

std::optional<std::string> port_text(std::string_view text) {
    return decimal_text(text, 1, 65535);
}

std::optional<std::string> port_range_text(std::string_view text) {
    // Only the first ':' splits the text; in "1:2:3" the second half "2:3" then fails as a port.
    size_t colon = text.find(':');
    if (colon == std::string_view::npos) return port_text(text);
    std::optional<std::string> low = port_text(text.substr(0, colon));
    std::optional<std::string> high = port_text(text.substr(colon + 1));
    // Compared as numbers, since as text "100" would sort before "80". port_text has already
    // bounded both, so std::stoul cannot throw.
    if (!low || !high || std::stoul(*low) > std::stoul(*high)) return std::nullopt;
    return *low + ":" + *high;
}

bool valid_host_address(uint32_t address, uint32_t mask) {
    const uint32_t first = address >> 24;
    // The last test covers multicast and the reserved block together, as both lie at 224 and
    // above.
    if (mask == 0 || first == 0 || first == 127 || first >= 224) return false;
    if (~mask <= 1) return true; // /31 and /32: every address is a host's
    const uint32_t host = address & ~mask;
    return host != 0 && host != ~mask;
}

bool valid_hex_text(std::string_view text) {
    if (text.empty() || text.front() == ':' || text.back() == ':') return false;
    // Remembering one character is enough to catch "::". Group lengths are not checked, so "0a1:b"
    // passes.
    char previous = 0;
    for (char c : text) {
        if (c == ':') {
            if (previous == ':') return false;
        } else if (!is_hexdigit(c)) {
            return false;
        }
        previous = c;
    }
    return true;
}

bool has_control_chars(std::string_view text) {
    for (char c : text) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would count as below
        // 0x20 without this cast.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

bool line_value_ok(const char *tag, std::string_view what, std::string_view value) {
    if (!has_control_chars(value)) return true;
    // Logs the name of the setting and not its value. The explicit length is needed because a
    // string_view may lack a closing NUL.
    qz_loginfo(tag, "%.*s left out: it holds a control character", static_cast<int>(what.size()),
               what.data());
    return false;
}

bool valid_mac(std::string_view text) {
    if (text.size() != 17) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 hold the colons; the length of 17 leaves exactly six pairs
        // around them.
        if (i % 3 == 2 ? text[i] != ':' : !is_hexdigit(text[i])) return false;
    }
    return true;
}

bool valid_server_address(std::string_view text) {
    if (valid_ipv4(text)) return true;
    if (!valid_hostname_text(text)) return false;
    if (text.find_first_not_of("0123456789.") == std::string_view::npos) return false;
    size_t start = 0;
    // The <= gives a trailing dot one more round: for "host." start reaches 5, the size, and the
    // empty label is refused.
    while (start <= text.size()) {
        size_t end = text.find('.', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view label = text.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// One item of a cron field: "*", "n" or "a-b", with an optional "/step".
bool valid_cron_item(std::string_view item, unsigned lo, unsigned hi) {
    const size_t slash = item.find('/');
    if (slash != std::string_view::npos) {
        std::optional<uint64_t> step = parse_unsigned(item.substr(slash + 1), hi);
        if (!step || *step == 0) return false;
        item = item.substr(0, slash);
    }
    if (item == "*") return true;
    const size_t dash = item.find('-');
    std::optional<uint64_t> first = parse_unsigned(item.substr(0, dash), hi);
    std::optional<uint64_t> last =
        dash == std::string_view::npos ? first : parse_unsigned(item.substr(dash + 1), hi);
    // `hi` was already enforced as the parsing maximum of both ends, and `lo` holds for the last
    // one through the ordering.
    return first && last && *first >= lo && *first <= *last;
}

} // namespace

bool valid_cron_field(std::string_view text, unsigned lo, unsigned hi) {
    if (text.empty()) return false;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is huge and substr cuts it to the rest. An empty item,
        // as in "1,,2" or "1,", is refused.
        if (!valid_cron_item(text.substr(start, comma - start), lo, hi)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

void add_checked_line(std::string &s, const char *tag, std::string_view keyword, char separator,
                      std::string_view what, std::string_view value) {
    // Checked before the first append, so a refused value leaves no lone keyword in `s`.
    if (!line_value_ok(tag, what, value)) return;
    s += keyword;
    s += separator;
    s += value;
    s += '\n';
}
