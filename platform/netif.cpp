// Interface state, IPv4 address and MAC address through the kernel's ioctls,
// which act in the caller's network namespace.
#include <arpa/inet.h>
#include <cstring>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include "platform/netif_ioctl.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

// htonl puts the parsed number into the network order in_addr holds. On bad text, a keeps what it
// held.
bool parse_address(const char *text, in_addr &a) {
    std::optional<uint32_t> value = parse_ipv4(text);
    if (value) a.s_addr = htonl(*value);
    return value.has_value();
}

// Serves address, mask and broadcast requests alike: in struct ifreq these share one union, so
// filling ifr_addr fills whichever member the request reads.
int set_inet(const std::string &name, unsigned long request, in_addr a) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, name)) return -1;
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr = a;
    memcpy(&ifr.ifr_addr, &sin, sizeof sin);
    return netif_ioctl(request, &ifr);
}

// Writes flags only on success, so callers check for 0 before using them.
int get_flags(const std::string &name, short &flags) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, name) || netif_ioctl(SIOCGIFFLAGS, &ifr) != 0) return -1;
    flags = ifr.ifr_flags;
    return 0;
}

int get_netmask(const std::string &name, in_addr &mask) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, name) || netif_ioctl(SIOCGIFNETMASK, &ifr) != 0) return -1;
    struct sockaddr_in sin {};
    memcpy(&sin, &ifr.ifr_netmask, sizeof sin);
    mask = sin.sin_addr;
    return 0;
}

// A netmask: ones, then zeros.
bool contiguous_mask(const char *text, in_addr &m) {
    return valid_netmask(text) && parse_address(text, m);
}

int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "xx:xx:xx:xx:xx:xx" with two hex digits per byte, either case.
bool parse_mac(const std::string &text, unsigned char mac[6]) {
    // Six digit pairs and five colons make 17 characters; this also keeps the indexes below in
    // range.
    if (text.size() != 17) return false;
    for (int i = 0; i < 6; ++i) {
        // Byte i starts at offset 3 * i. The last one sits at 15 and 16, so no colon is looked for
        // after it.
        int hi = hexval(text[i * 3]), lo = hexval(text[i * 3 + 1]);
        if (hi < 0 || lo < 0 || (i < 5 && text[i * 3 + 2] != ':')) return false;
        mac[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

} // namespace

// Up adds the given flags to the interface's own (promiscuous mode and the
// like stay as they are); 0 takes it down. Then the address, the mask and the
// broadcast derived from both.
int ifconfig(const std::string &name, int flags, const char *addr, const char *mask) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, name)) return -1;
    // Refuse bad text before anything changes.
    in_addr a{}, m{};
    // A mask counts only along with an address; without addr it is neither checked nor set.
    if (addr && (!parse_address(addr, a) || (mask && !contiguous_mask(mask, m)))) return -1;

    short cur = 0;
    // SIOCSIFFLAGS replaces the whole set of flags, so the current ones are read first and the
    // change is merged into them.
    if (get_flags(name, cur) != 0) return -1;
    ifr.ifr_flags = static_cast<short>(flags == 0 ? (cur & ~IFF_UP) : (cur | flags | IFF_UP));
    if (ifr.ifr_flags != cur && netif_ioctl(SIOCSIFFLAGS, &ifr) != 0) return -1;
    if (!addr) return 0;

    // The address goes before the mask because the kernel picks a default mask when SIOCSIFADDR
    // sets an address. Each step takes effect at once, so a later -1 does not undo it.
    if (set_inet(name, SIOCSIFADDR, a) != 0) return -1;
    if (a.s_addr == INADDR_ANY) return 0; // 0.0.0.0 removes the address
    if (mask && set_inet(name, SIOCSIFNETMASK, m) != 0) return -1;
    // The mask is read back because the caller may have given none. /31 and /32 (0xfffffffe and
    // 0xffffffff) have no broadcast address and are skipped.
    if (get_flags(name, cur) == 0 && (cur & IFF_BROADCAST) && get_netmask(name, m) == 0 &&
        ntohl(m.s_addr) < 0xfffffffe) {
        in_addr b{};
        b.s_addr = a.s_addr | ~m.s_addr;
        set_inet(name, SIOCSIFBRDADDR, b); // the kernel derives it as well
    }
    return 0;
}

int set_hwaddr(const std::string &ifname, const std::string &mac) {
    struct ifreq ifr {};
    unsigned char bytes[6];
    if (!set_ifr_name(ifr, ifname) || !parse_mac(mac, bytes)) return -1;
    ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    memcpy(ifr.ifr_hwaddr.sa_data, bytes, sizeof bytes);
    return netif_ioctl(SIOCSIFHWADDR, &ifr);
}

// Returns 1 on success and 0 on failure, unlike set_hwaddr; mac is left alone on failure.
int get_hwaddr(const std::string &ifname, std::string &mac) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, ifname) || netif_ioctl(SIOCGIFHWADDR, &ifr) != 0) return 0;
    // Read as unsigned, since a signed char of 0xFF would print as FFFFFFFF.
    const auto *b = reinterpret_cast<const unsigned char *>(ifr.ifr_hwaddr.sa_data);
    mac = strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return 1;
}

// IFF_UP is the administrative state, not proof of a live link. An interface whose flags cannot be
// read counts as down.
bool interface_is_up(const std::string &ifname) {
    short flags = 0;
    return get_flags(ifname, flags) == 0 && (flags & IFF_UP) != 0;
}

std::string ethernet_with_mac(const unsigned char mac[6], unsigned max_index) {
    for (unsigned index = 1; index <= max_index; ++index) {
        char name[IF_NAMESIZE] = {};
        // Indexes can have gaps, so a missing one does not end the search. When several interfaces
        // share the MAC, the lowest index wins.
        if (!if_indextoname(index, name)) continue;
        struct ifreq ifr {};
        if (!set_ifr_name(ifr, name) || netif_ioctl(SIOCGIFHWADDR, &ifr) != 0) continue;
        if (ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER && memcmp(ifr.ifr_hwaddr.sa_data, mac, 6) == 0)
            return name;
    }
    return "";
}

void set_numeric(const char *tag, const std::string &ifname, const char *option,
                 const std::string &value) {
    if (!valid_unsigned(value)) {
        qz_loginfo(tag, "%s %s \"%s\" is no number, not set", ifname.c_str(), option,
                   value.c_str());
        return;
    }
    eval_va("ifconfig", ifname, option, value);
}
