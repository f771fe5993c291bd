// Interface lists and addresses, as the kernel of the current network
// namespace sees them (ioctl and if_nameindex work per namespace, unlike a
// sysfs mounted elsewhere).
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

#include <arpa/inet.h>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A datagram socket for interface ioctls, closed on scope exit.
struct ioctl_socket {
    // Stays -1 when the socket cannot be opened, so users check it before the ioctl.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~ioctl_socket() {
        if (fd >= 0) close(fd);
    }
    ioctl_socket() = default;
    // A copy would close the same descriptor a second time.
    ioctl_socket(const ioctl_socket &) = delete;
    ioctl_socket &operator=(const ioctl_socket &) = delete;
};

bool fill_ifreq(std::string_view ifname, ifreq &ifr) {
    // The name needs room for its terminating NUL. Longer ones are refused, not cut, as a
    // shortened name could denote another interface.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
    std::memset(&ifr, 0, sizeof(ifr));
    std::memcpy(ifr.ifr_name, ifname.data(), ifname.size());
    return true;
}

// The driver name the interface reports ("bridge", "802.1Q VLAN Support", ...).
std::string driver_of(std::string_view ifname) {
    ifreq ifr;
    if (!fill_ifreq(ifname, ifr)) return "";
    ioctl_socket s;
    if (s.fd < 0) return "";
    ethtool_drvinfo info;
    std::memset(&info, 0, sizeof(info));
    info.cmd = ETHTOOL_GDRVINFO;
    // The kernel fills info through this pointer, so info has to live until the ioctl has
    // returned.
    ifr.ifr_data = reinterpret_cast<char *>(&info);
    if (ioctl(s.fd, SIOCETHTOOL, &ifr) < 0) return "";
    // Guarantees termination before the array is read as a C string.
    info.driver[sizeof(info.driver) - 1] = '\0';
    return info.driver;
}

} // namespace

std::string getIfLists() {
    std::string list;
    struct if_nameindex *names = if_nameindex();
    if (!names) return list;
    // The array ends with an entry whose index is 0 and whose name is null.
    for (struct if_nameindex *p = names; p->if_index != 0 && p->if_name; ++p) {
        if (std::strcmp(p->if_name, "lo") == 0) continue;
        if (!list.empty()) list += ' ';
        list += p->if_name;
    }
    // The names belong to this array, so it is freed only after they have been copied into the
    // list.
    if_freenameindex(names);
    return list;
}

// When the driver query fails the name is "", so an unknown interface counts as no bridge.
bool isbridge(std::string_view ifname) {
    return driver_of(ifname) == "bridge";
}

bool isvlan(std::string_view ifname) {
    return driver_of(ifname) == "802.1Q VLAN Support";
}

// Fetches the interface's IPv4 address. addr is written only on success, so a caller's earlier
// value survives a failure.
bool osl_ifaddr(std::string_view ifname, std::string &addr) {
    ifreq ifr;
    if (!fill_ifreq(ifname, ifr)) return false;
    ioctl_socket s;
    if (s.fd < 0) return false;
    ifr.ifr_addr.sa_family = AF_INET;
    if (ioctl(s.fd, SIOCGIFADDR, &ifr) < 0) return false;
    char text[INET_ADDRSTRLEN];
    const auto *sin = reinterpret_cast<const sockaddr_in *>(&ifr.ifr_addr);
    if (!inet_ntop(AF_INET, &sin->sin_addr, text, sizeof(text))) return false;
    addr = text;
    return true;
}

std::string get_wan_ipaddr() {
    if (get_wan_proto() == wan_protocol::disabled) return "0.0.0.0";
    std::string addr;
    if (!osl_ifaddr(safe_get_wan_face(), addr)) return "0.0.0.0";
    return addr;
}

bool wanactive(std::string_view wan_ip) {
    if (get_wan_proto() == wan_protocol::disabled) return false;
    return valid_ipv4(wan_ip) && wan_ip != "0.0.0.0";
}

bool has_gateway() {
    return nvhas("wk_mode", "gateway");
}

// Counts the interfaces that take part in multicast. The WAN contributes one when block_multicast
// is "0"; the others are counted one by one through their own setting.
int doMultiCast() {
    int count = nvram_match("block_multicast", "0") ? 1 : 0;
    const std::string wan = safe_get_wan_face();
    const std::string lan = nvram_safe_get("lan_ifname");
    const std::string tvnic = nvram_safe_get("tvnicfrom");
    for (const std::string &x : split_words(getIfLists())) {
        // The WAN is already covered by the initial count, so it must not be counted again here.
        if (x == wan || x == lan || x == tvnic) continue;
        // Passes over interfaces not marked as unbridged ("0"), unless they are bridges
        // themselves.
        if (!nvram_nmatch("0", "%s_bridged", x.c_str()) && !isbridge(x)) continue;
        if (nvram_nmatch("1", "%s_multicast", x.c_str())) ++count;
    }
    return count;
}

int getmask(std::string_view netmask) {
    std::optional<uint32_t> mask = parse_ipv4(netmask);
    return mask ? __builtin_popcount(*mask) : 0;
}

std::string get_complete_ip(std::string_view start, int last) {
    size_t dot = start.rfind('.');
    std::string prefix(dot == std::string_view::npos ? start : start.substr(0, dot + 1));
    return prefix + std::to_string(last);
}

bool sv_valid_ipaddr(std::string_view text) {
    return valid_ipv4(text);
}

bool sv_valid_range(std::string_view text, int lo, int hi) {
    // Nine digits reach at most 999999999, which fits an int, so the sum below cannot overflow.
    // Leading zeros count towards the nine.
    if (!valid_unsigned(text) || text.size() > 9) return false;
    int v = 0;
    for (char c : text)
        v = v * 10 + (c - '0');
    // Both bounds are inclusive.
    return v >= lo && v <= hi;
}
