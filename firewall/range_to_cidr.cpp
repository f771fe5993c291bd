// An IPv4 range as the fewest aligned CIDR blocks.
#include "firewall/firewall.h"
#include "platform/validate.h"

#include <arpa/inet.h>
#include <cstdint>

namespace {

bool to_u32(std::string_view text, uint32_t &out) {
    std::optional<uint32_t> value = parse_ipv4(text);
    if (value) out = *value;
    return value.has_value();
}

} // namespace

bool range_to_cidr(std::string_view start, std::string_view end, std::string &out) {
    out.clear();
    uint32_t s, e;
    if (!to_u32(start, s) || !to_u32(end, e) || s > e) return false;
    // Greedy from the low end: the largest block aligned at `cur` that stays
    // within the range. 64-bit so that the last block may end at 255.255.255.255.
    uint64_t cur = s;
    const uint64_t last = e;
    char buf[24];
    while (cur <= last) {
        int bits = 0; // host bits of the block
        while (bits < 32) {
            uint64_t size = uint64_t{1} << (bits + 1);
            if ((cur & (size - 1)) != 0 || cur + size - 1 > last) break;
            ++bits;
        }
        snprintf(buf, sizeof(buf), "%u.%u.%u.%u/%d ", static_cast<unsigned>((cur >> 24) & 255),
                 static_cast<unsigned>((cur >> 16) & 255), static_cast<unsigned>((cur >> 8) & 255),
                 static_cast<unsigned>(cur & 255), 32 - bits);
        out += buf;
        cur += uint64_t{1} << bits;
    }
    return true;
}
