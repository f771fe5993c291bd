// The word, field and list parsers and the value checks, fed any text. Each
// is held to what its header promises, against an independent reading: the
// kernel's own address parser (inet_pton) for addresses, plain loops for the
// rest; the bounded text helpers never write past their buffer.
#include <arpa/inet.h>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

// Draws a separator, a bound, a field index and a maximum from the first bytes of the input, and
// hands the remaining text to four checks. check_words, check_fields and check_values compare the
// parsers' answers with a plain reading built on pieces, number and all_of. check_bounded splits
// the text in two halves and uses the bound as a buffer size. The checks share no state, so a
// failing input can be replayed by itself.
bool all_of(std::string_view s, bool (*ok)(char)) {
    for (char c : s)
        if (!ok(c)) return false;
    return true;
}
bool hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Split at every separator, empty pieces kept.
std::vector<std::string_view> pieces(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> out;
    size_t start = 0;
    // The loop runs one step past the text to close the last piece; the end test comes first so
    // s[s.size()] is not read. "a::b" split at ':' gives "a", "" and "b", and an empty text gives
    // one empty piece.
    for (size_t i = 0; i <= s.size(); i++) {
        if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// The number when `s` is only digits, at least one, and it is at most `max`.
std::optional<uint64_t> number(std::string_view s, uint64_t max) {
    if (s.empty() || !all_of(s, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    // Wider than the result, because with max at UINT64_MAX the next digit could wrap 64 bits and
    // look small again. After each digit n is at most max, so the next n * 10 + 9 fits easily.
    // Leading zeros pass: "007" is 7.
    unsigned __int128 n = 0;
    for (char c : s) {
        n = n * 10 + static_cast<unsigned>(c - '0');
        if (n > max) return std::nullopt;
    }
    return static_cast<uint64_t>(n);
}

void check_words(std::string_view list, char sep, size_t bound) {
    std::vector<std::string> words = split_words(list, sep);
    std::string joined;
    for (const std::string &w : words) {
        FUZZ_CHECK(!w.empty() && w.find(sep) == std::string::npos);
        joined += (joined.empty() ? "" : std::string(1, sep)) + w;
    }
    // The list with its separators trimmed and each run taken as one.
    std::string collapsed;
    for (std::string_view p : pieces(list, std::string_view(&sep, 1)))
        if (!p.empty())
            collapsed += (collapsed.empty() ? "" : std::string(1, sep)) + std::string(p);
    // With a blank as separator, " a  b " must come out as "a b" on both sides.
    FUZZ_CHECK(joined == collapsed);
    // foreach_first/foreach_last give the same words, cut to the bound.
    std::string word;
    size_t n = 0, last = 0;
    for (size_t c = foreach_first(list, word, sep, bound); !word.empty();
         c = foreach_last(list, c, word, sep, bound), n++) {
        // The index is checked before words[n] is read below. The position must also grow from
        // word to word, so a walk that stands still is caught instead of looping forever.
        FUZZ_CHECK(n < words.size() && c <= list.size() && (n == 0 || c > last));
        // The bound counts the terminating byte: 4 cuts "abcdef" to "abc", and 0 means no cut.
        FUZZ_CHECK(word == (bound > 0 ? words[n].substr(0, bound - 1) : words[n]));
        last = c;
    }
    FUZZ_CHECK(n == (bound == 1 ? 0 : words.size())); // a bound of 1 reads every word empty
}

void check_fields(std::string_view entry, int n) {
    std::vector<std::string_view> fields = pieces(entry, ":>");
    // Both ':' and '>' end a field, so field 2 of "a:b>c" is "c". An index past the last field
    // must give an empty text, and so must the negative ones, -1 to -12, on the next line.
    FUZZ_CHECK(getentrybyidx(entry, n) == (n < static_cast<int>(fields.size()) ? fields[n] : ""));
    FUZZ_CHECK(getentrybyidx(entry, -1 - n).empty());
}

void check_values(std::string_view text, uint64_t max) {
    const bool nul = text.find('\0') != std::string_view::npos;
    const std::string c(text);
    unsigned char addr[16];
    const bool v4 = !nul && inet_pton(AF_INET, c.c_str(), addr) == 1;
    FUZZ_CHECK(valid_ipv4(text) == v4);
    // Taken before the IPv6 call below reuses addr.
    uint32_t mask = v4 ? ntohl(*reinterpret_cast<uint32_t *>(addr)) : 0;
    FUZZ_CHECK(valid_netmask(text) == (v4 && (~mask & (~mask + 1)) == 0));
    // 45 characters is the longest written form, six full groups and a dotted IPv4 tail.
    const bool v6 = !nul && text.size() <= 45 &&
                    all_of(text, [](char ch) { return hex(ch) || ch == ':' || ch == '.'; }) &&
                    inet_pton(AF_INET6, c.c_str(), addr) == 1;
    FUZZ_CHECK(valid_ipv6(text) == v6);
    FUZZ_CHECK(valid_ip_address(text) == (v4 || v6));

    FUZZ_CHECK(parse_unsigned(text, max) == number(text, max));
    FUZZ_CHECK(parse_unsigned(text) == number(text, UINT64_MAX));
    std::optional<uint64_t> port = number(text, 65535);
    FUZZ_CHECK(valid_port(text) == (port && *port > 0));
    std::vector<std::string_view> range = pieces(text, ":");
    bool range_ok = range.size() == 1 ? valid_port(text) : false;
    // Two pieces need 0 < low <= high, so "80:80" passes and "90:80" fails. Three or more pieces
    // leave range_ok false.
    if (range.size() == 2) {
        auto lo = number(range[0], 65535), hi = number(range[1], 65535);
        range_ok = lo && hi && *lo > 0 && *lo <= *hi;
    }
    FUZZ_CHECK(valid_port_range(text) == range_ok);

    bool hex_ok = !text.empty();
    // An empty group fails, so "a:1b" is good while "a::b" and ":a" are not.
    for (std::string_view g : pieces(text, ":"))
        hex_ok = hex_ok && !g.empty() && all_of(g, hex);
    FUZZ_CHECK(valid_hex_text(text) == hex_ok);
    std::vector<std::string_view> octets = pieces(text, ":");
    bool mac_ok = octets.size() == 6;
    for (std::string_view o : octets)
        mac_ok = mac_ok && o.size() == 2 && all_of(o, hex);
    FUZZ_CHECK(valid_mac(text) == mac_ok);
    FUZZ_CHECK(has_control_chars(text) == !all_of(text, [](char ch) {
                   // Without the cast, bytes from 0x80 up would be negative where char is signed
                   // and count as control characters.
                   return static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f;
               }));
    FUZZ_CHECK(valid_hostname_text(text) ==
               (!text.empty() && text.size() <= 253 &&
                all_of(text, [](char ch) { return alnum(ch) || ch == '-' || ch == '.'; })));
    FUZZ_CHECK(valid_ifname(text) == (!text.empty() && text.size() <= 15 && text != "." &&
                                      text != ".." && all_of(text, [](char ch) {
                                          // The length limit of 15 is the kernel's 16-byte name
                                          // field less its terminator.
                                          return alnum(ch) || ch == '.' || ch == '_' || ch == '-';
                                      })));
}

// The bounded helpers on a buffer of exactly `size` bytes (ASan sees any
// byte written past it).
void check_bounded(std::string_view start, std::string_view add, size_t size) {
    std::vector<char> buf(size);
    // The start may fill the buffer and leave no terminator, a case the append must also survive.
    // At size 0 there is nothing to copy into, and data() may be null.
    if (size > 0) std::memcpy(buf.data(), start.data(), std::min(start.size(), size));
    // Cut at the first NUL, since the helpers see a C string and the comparison below must use the
    // same text.
    const std::string src(add.substr(0, add.find('\0')));
    size_t len = qz_strncat(buf.data(), size, src.c_str());
    if (size > 0) FUZZ_CHECK(len < size && buf[len] == '\0' && std::strlen(buf.data()) == len);
    std::vector<char> out(size);
    int n = qz_snprintf(out.data(), size, "%s", src.c_str());
    // Unlike snprintf, the result may not exceed what fits: size 4 and "abcdef" allow 3 at most,
    // not 6.
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) <= (size > 0 ? size - 1 : 0));
    if (size > 0) FUZZ_CHECK(std::string(out.data()) == src.substr(0, static_cast<size_t>(n)));
}

} // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("words_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_input in(data, size);
    const char sep = " :,>\t\n"[in.byte() % 6];
    const size_t bound = in.byte() % 24;
    const int field = in.byte() % 12;
    uint64_t max = 0;
    // The first byte ends up highest: 0x01 then 0x02 gives 0x0102.
    for (uint8_t b : in.bytes(8))
        max = max << 8 | b;
    if (in.byte() & 1) max %= 100000; // the small bounds, often
    const std::string_view text = in.rest;
    check_words(text, sep, bound);
    check_fields(text, field);
    check_values(text, max);
    check_bounded(text.substr(0, text.size() / 2), text.substr(text.size() / 2), bound);
    return 0;
}
