#include "platform/validate.h"

#include <cstdint>

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decimal digits only, at most `max_digits`, value into `out`.
bool parse_decimal(std::string_view s, size_t max_digits, uint64_t &out) {
    if (s.empty() || s.size() > max_digits) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    out = v;
    return true;
}

// Four octets 0-255 written without leading zeros; false otherwise.
bool parse_ipv4(std::string_view s, uint32_t &addr) {
    uint32_t a = 0;
    for (int i = 0; i < 4; ++i) {
        size_t end = s.find('.');
        if (i == 3) {
            if (end != std::string_view::npos) return false;
            end = s.size();
        } else if (end == std::string_view::npos) {
            return false;
        }
        std::string_view octet = s.substr(0, end);
        uint64_t v;
        if (!parse_decimal(octet, 3, v) || v > 255) return false;
        if (octet.size() > 1 && octet[0] == '0') return false;
        a = (a << 8) | static_cast<uint32_t>(v);
        s.remove_prefix(i == 3 ? end : end + 1);
    }
    addr = a;
    return true;
}

} // namespace

bool valid_ipv4(std::string_view s) {
    uint32_t a;
    return parse_ipv4(s, a);
}

bool valid_netmask(std::string_view s) {
    uint32_t a;
    if (!parse_ipv4(s, a)) return false;
    // Contiguous: the inverted mask plus one is a power of two.
    uint32_t inv = ~a;
    return (inv & (inv + 1)) == 0;
}

bool valid_port(std::string_view s) {
    uint64_t v;
    return parse_decimal(s, 5, v) && v >= 1 && v <= 65535;
}

bool valid_port_range(std::string_view s) {
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) return valid_port(s);
    std::string_view a = s.substr(0, colon), b = s.substr(colon + 1);
    if (!valid_port(a) || !valid_port(b)) return false;
    uint64_t x, y;
    parse_decimal(a, 5, x);
    parse_decimal(b, 5, y);
    return x <= y;
}

bool valid_ifname(std::string_view s) {
    if (s.empty() || s.size() > 15) return false;
    for (char c : s) {
        bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool valid_hostname_text(std::string_view s) {
    if (s.empty() || s.size() > 253) return false;
    for (char c : s) {
        bool ok = is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool valid_unsigned(std::string_view s) {
    uint64_t v;
    return parse_decimal(s, 10, v) && v <= UINT32_MAX;
}

bool has_control_chars(std::string_view s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return true;
    }
    return false;
}

bool valid_mac(std::string_view s) {
    if (s.size() != 17) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i % 3 == 2) {
            if (s[i] != ':') return false;
        } else if (!is_hex(s[i])) {
            return false;
        }
    }
    return true;
}
