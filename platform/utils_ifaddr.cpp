// Interface addresses by family, from the kernel's list for this namespace.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <memory>
#include <string>

#include "platform/utils.h"

// Returns the interface's first address of the family as text, or "" for another family, a failed
// query or no match. For IPv6 a link-local address is only second choice, and global_only rules it
// out.
std::string getifaddr_any(const std::string &ifname, int family, bool global_only) {
    if (family != AF_INET && family != AF_INET6) return "";
    ifaddrs *raw = nullptr;
    if (getifaddrs(&raw) != 0) return "";
    // Frees the kernel's list on every return below.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> all(raw, freeifaddrs);
    std::string link_local;
    for (const ifaddrs *a = all.get(); a; a = a->ifa_next) {
        // Entries may come without an address, so the null check must precede the family test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != family || ifname != a->ifa_name) continue;
        char text[INET6_ADDRSTRLEN] = "";
        if (family == AF_INET) {
            const auto *sin = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            inet_ntop(AF_INET, &sin->sin_addr, text, sizeof text);
            return text;
        }
        const auto *sin6 = reinterpret_cast<const sockaddr_in6 *>(a->ifa_addr);
        inet_ntop(AF_INET6, &sin6->sin6_addr, text, sizeof text);
        if (!IN6_IS_ADDR_LINKLOCAL(&sin6->sin6_addr)) return text;
        // Remembered rather than returned, since a wider-scoped address may still follow in the
        // list.
        if (link_local.empty() && !global_only) link_local = text;
    }
    return link_local;
}
