/*
 * Small helpers that turn stored or kernel state into simple answers: a pending action number, a
 * broadcast address and whether a WAN link is up. Input that cannot be parsed yields a neutral
 * result (0, an empty text or false) rather than an error.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/unique_fd.h"
#include "platform/utils.h"
#include "platform/validate.h"

int check_action() {
    std::string text = read_file("/tmp/action");
    chomp(text);
    // The INT32_MAX limit keeps the cast to int below in range.
    std::optional<uint64_t> action = parse_unsigned(text, INT32_MAX);
    return action ? static_cast<int>(*action) : 0;
}

void chomp(std::string &text) {
    size_t end = text.find_last_not_of(" \t\r\n\v\f");
    // Text of nothing but whitespace finds no last character and is erased from 0, leaving it
    // empty.
    text.erase(end == std::string::npos ? 0 : end + 1);
}

std::string get_broadcast(const std::string &address, const std::string &netmask) {
    std::optional<uint32_t> ip = parse_ipv4(address), mask = parse_ipv4(netmask);
    if (!ip || !mask) return "";
    return ipv4_text(*ip | ~*mask);
}

bool check_wan_link(int num) {
    // Link 0 is judged by the wanup setting alone; any other number asks the kernel about
    // wan_ifname_1.
    if (num == 0) return nvram_matchi("wanup", 1);
    std::string ifname = nvram_safe_get("wan_ifname_1");
    if (!valid_ifname(ifname)) return false;
    UniqueFd sock(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!sock) return false;
    ifreq request{};
    strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    // IFF_UP says the interface is enabled, not that a cable has carrier.
    return ioctl(sock.get(), SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP);
}
