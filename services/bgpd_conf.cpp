// /tmp/bgpd.conf from the settings.
#include <string>

#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/routing_conf.h"

namespace {

// An AS number as bgpd reads it: 1 to 4294967295, plain decimal.
bool valid_as(const std::string &text) {
    // The limit is the largest 32-bit number, so larger values fail to parse; 0 does parse and is
    // refused on the next line.
    std::optional<uint64_t> n = parse_unsigned(text, 4294967295u);
    return n && *n > 0;
}

} // namespace

// Only a bad own AS number gives no configuration at all; any other unusable setting just loses
// its line. The "router bgp" line has to come first, since the indented network lines belong to
// it.
std::optional<std::string> bgpd_conf_text() {
    const std::string as = nvram_safe_get("routing_bgp_as");
    if (!valid_as(as)) {
        routing_left_out("routing_bgp_as", "no AS number");
        return std::nullopt;
    }
    std::string out = "router bgp " + as + "\n";
    if (std::optional<std::string> lan = routing_prefix("lan_ipaddr", "lan_netmask"))
        out += "  network " + *lan + "\n";
    const std::string wan = routing_wan_face();
    const std::string wan_ip = get_wan_ipaddr();
    const std::string wan_mask = nvram_safe_get("wan_netmask");
    if (!wan.empty() && wan_ip != "0.0.0.0") {
        if (valid_netmask(wan_mask))
            out += "  network " + wan_ip + "/" + std::to_string(getmask(wan_mask)) + "\n";
        else
            routing_left_out("wan_netmask", "no netmask");
    }
    // No "neighbor <interface> local-as" lines: bgpd takes an interface for
    // no peer, and refuses the line.
    const std::string peer = nvram_safe_get("routing_bgp_neighbor_ip");
    const std::string peer_as = nvram_safe_get("routing_bgp_neighbor_as");
    // The tests run in turn, so just the first fault is logged, and the neighbor line needs both
    // the address and its AS number.
    if (!valid_ip_address(peer))
        routing_left_out("routing_bgp_neighbor_ip", "no IP address");
    else if (!valid_as(peer_as))
        routing_left_out("routing_bgp_neighbor_as", "no AS number");
    else
        out += "neighbor " + peer + " remote-as " + peer_as + "\n";
    out += "access-list all permit any\n";
    return out;
}
