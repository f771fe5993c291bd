/*
 * Converts between "a.b.c.d/n" text and a pair of address and netmask numbers, and builds the same
 * text for a live interface. The kernel's answers pass through ntohl on the way in, so the mask
 * arithmetic works in host byte order throughout. An interface needs both its address and its
 * netmask to be read.
 */
#include "platform/inet.h"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>

#include "platform/netif_ioctl.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

uint32_t mask_of(unsigned prefix) {
    // Shifting a 32-bit value by 32 is undefined, so prefix 0 is its own case. Prefix 24 shifts by
    // 8 and gives 0xffffff00.
    return prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
}

// The interface's address of one kind (SIOCGIFADDR, SIOCGIFNETMASK).
bool if_address(const std::string &ifname, unsigned long request, uint32_t &out) {
    ifreq ifr{};
    if (!set_ifr_name(ifr, ifname)) return false;
    ifr.ifr_addr.sa_family = AF_INET;
    if (netif_ioctl(request, &ifr) != 0) return false;
    out = ntohl(reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr)->sin_addr.s_addr);
    return true;
}

} // namespace

int inet_cidr_to_addr(std::string_view text, uint32_t &addr, uint32_t &mask) {
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos) return -22;
    const auto a = parse_ipv4(text.substr(0, slash));
    const auto prefix = parse_unsigned(text.substr(slash + 1), 32);
    // Checked before either output is assigned, so a failure leaves both as they were.
    if (!a || !prefix) return -22;
    addr = *a;
    mask = mask_of(static_cast<unsigned>(*prefix));
    return 0;
}

uint32_t inet_netaddr_of(uint32_t addr, uint32_t mask) {
    return addr & mask;
}

uint32_t inet_bcastaddr_of(uint32_t addr, uint32_t mask) {
    return addr | ~mask;
}

std::string inet_addr_to_cidr(uint32_t addr, uint32_t mask) {
    return ipv4_text(addr) + "/" + std::to_string(__builtin_popcount(mask));
}

std::string get_ipfrominterface(std::string_view ifname) {
    if (!valid_ifname(ifname)) return "";
    const std::string name(ifname);
    uint32_t addr = 0, mask = 0;
    if (!if_address(name, SIOCGIFADDR, addr) || !if_address(name, SIOCGIFNETMASK, mask)) return "";
    return inet_addr_to_cidr(addr, mask);
}
