// IPv4 routes of the main table through SIOCADDRT/SIOCDELRT.
#include <arpa/inet.h>
#include <cstring>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include "platform/netif_ioctl.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

// "" reads as 0.0.0.0.
bool put_addr(struct sockaddr &sa, const std::string &text, in_addr_t &out) {
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    if (!text.empty()) {
        std::optional<uint32_t> value = parse_ipv4(text);
        if (!value) return false;
        sin.sin_addr.s_addr = htonl(*value);
    }
    // Handed back in network byte order; the caller compares it only with all-zeros and all-ones
    // addresses, which read the same in either order.
    out = sin.sin_addr.s_addr;
    memcpy(&sa, &sin, sizeof sin);
    return true;
}

int route_ioctl(unsigned long request, const std::string &ifname, int metric,
                const std::string &dst, const std::string &gateway, const std::string &mask) {
    struct rtentry rt {};
    in_addr_t d, g, m;
    if (!put_addr(rt.rt_dst, dst, d) || !put_addr(rt.rt_gateway, gateway, g) ||
        !put_addr(rt.rt_genmask, mask, m))
        return -1;
    // The name needs room for its NUL within IFNAMSIZ, so 15 characters is the longest accepted.
    if (ifname.size() >= IFNAMSIZ || metric < 0) return -1;
    rt.rt_flags = RTF_UP;
    if (g != INADDR_ANY) rt.rt_flags |= RTF_GATEWAY;
    if (m == INADDR_BROADCAST) rt.rt_flags |= RTF_HOST;
    rt.rt_metric = static_cast<short>(metric + 1); // the ioctl counts from 1
    // rt_dev is a plain char pointer, so it gets a writable copy that lives until the ioctl
    // returns.
    std::string dev = ifname;
    rt.rt_dev = dev.empty() ? nullptr : dev.data();
    return netif_ioctl(request, &rt);
}

} // namespace

int route_add(const std::string &ifname, int metric, const std::string &dst,
              const std::string &gateway, const std::string &mask) {
    return route_ioctl(SIOCADDRT, ifname, metric, dst, gateway, mask);
}

int route_del(const std::string &ifname, int metric, const std::string &dst,
              const std::string &gateway, const std::string &mask) {
    // Without a device the kernel deletes the first match on any interface.
    if (ifname.empty()) return -1;
    return route_ioctl(SIOCDELRT, ifname, metric, dst, gateway, mask);
}

void delete_default_routes(const std::string &ifname) {
    // The bound only guards against a route layer that never reports failure.
    for (int i = 0; i < 256 && route_del(ifname, 0, "", "", "") == 0; i++) {
    }
}

// Goes straight to route_ioctl because route_del refuses an empty device name.
int delete_system_default_route() {
    return route_ioctl(SIOCDELRT, "", 0, "0.0.0.0", "", "0.0.0.0");
}
