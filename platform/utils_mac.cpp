// MAC texts: parsing, the canonical upper-case form, +1/-1 with carry, and
// the system's base MAC and the LAN side's.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

// Returns 0 to 15, or -1 for anything that is not a hex digit.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Adds `delta` (+1 or -1) to the 48-bit number the bytes spell.
bool mac_step(std::string &mac, int delta) {
    unsigned char b[6];
    // Text that does not parse is left unchanged.
    if (!ether_atoe(mac, b)) return false;
    // Starts at the last byte and goes left only while a carry or borrow remains. Adding 1 to
    // 00:11:22:33:44:FF makes v 256, stores 00 and moves on, giving 00:11:22:33:45:00.
    // FF:FF:FF:FF:FF:FF wraps to all zeros.
    for (int i = 5; i >= 0; i--) {
        int v = b[i] + delta;
        b[i] = static_cast<unsigned char>(v & 0xff);
        if (v >= 0 && v <= 0xff) break; // no carry or borrow into the next byte
    }
    mac = ether_etoa(b);
    return true;
}

std::string canonical(const std::string &text) {
    unsigned char b[6];
    return ether_atoe(text, b) ? ether_etoa(b) : std::string();
}

} // namespace

// Accepts only six two-digit groups separated by colons, in either case. The bytes are collected
// in a local array first, so the caller's stay untouched on failure.
bool ether_atoe(std::string_view text, unsigned char bytes[6]) {
    if (text.size() != 17) return false;
    unsigned char out[6];
    for (int i = 0; i < 6; i++) {
        int hi = hexval(text[i * 3]);
        int lo = hexval(text[i * 3 + 1]);
        if (hi < 0 || lo < 0) return false;
        // The last group has no separator; index 17 would be past the end of the text.
        if (i < 5 && text[i * 3 + 2] != ':') return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    for (int i = 0; i < 6; i++)
        bytes[i] = out[i];
    return true;
}

std::string ether_etoa(const unsigned char bytes[6]) {
    // Seventeen characters and the terminating NUL.
    char buf[18];
    snprintf(buf, sizeof(buf), "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2],
             bytes[3], bytes[4], bytes[5]);
    return buf;
}

bool MAC_ADD(std::string &mac) {
    return mac_step(mac, 1);
}
bool MAC_SUB(std::string &mac) {
    return mac_step(mac, -1);
}

// Each source is used only if it parses, so a malformed setting falls through to the next one. The
// result is "" when all three fail.
std::string getSystemMac() {
    std::string mac = canonical(nvram_safe_get("et0macaddr_safe"));
    if (mac.empty()) mac = canonical(nvram_safe_get("et0macaddr"));
    if (mac.empty()) {
        std::string port;
        if (get_hwaddr("ixp0", port)) mac = canonical(port);
    }
    return mac;
}

std::string get_lan_base_mac() {
    std::string mac = getSystemMac();
    if (!nvram_matchi("port_swap", 1)) return mac;
    std::string et1 = nvram_safe_get("et1macaddr");
    // Returned as stored, without the canonical form the other paths give.
    if (!et1.empty()) return et1.substr(0, 31);
    // With no base MAC the text is empty, the step fails and "" is returned.
    MAC_ADD(mac);
    return mac;
}
