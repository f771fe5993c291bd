/*
 * Turns a service's own small mark into value/mask text by shifting both into that service's bit
 * range.
 */
#include "platform/nfmark.h"

#include "platform/shutils.h"

namespace {

struct mark_field {
    std::string_view service;
    unsigned shift, bits;
};

// QoS classes, hotspot clients and the forwarding marks (NAT loopback, ...).
constexpr mark_field mark_fields[] = {
    {"QOS", 0, 12},
    {"HOTSPOT", 12, 8},
    {"FORWARD", 20, 4},
};

} // namespace

std::string get_NFServiceMark(std::string_view service, unsigned long mark) {
    for (const mark_field &f : mark_fields) {
        if (f.service != service) continue;
        const unsigned long max = (1UL << f.bits) - 1;
        // HOTSPOT has 8 bits from bit 12: mark 5 gives "0x5000/0xff000", while 256 exceeds the
        // maximum of 255.
        if (mark > max) return "";
        return strprintf("0x%lx/0x%lx", mark << f.shift, max << f.shift);
    }
    return "";
}
