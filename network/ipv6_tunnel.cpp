// The IPv6 tunnels: the static IPv6-in-IPv4 tunnel to a broker (ip6tun),
// and the removal of 6to4 and 6rd tunnels.
#include <optional>
#include <string>

#include "network/ipv6_common.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Setup and teardown share this fixed name, so the delete finds the tunnel that the add made.
constexpr char tunnel[] = "ip6tun";

// "<address>/<length>" when both are what ip reads as such; else logged.
std::optional<std::string> address_with_length(const char *key, const char *length_key) {
    const std::string address = nvram_safe_get(key);
    const std::string length = nvram_safe_get(length_key);
    if (!valid_ipv6(address)) {
        qz_log_left_out("ipv6", key, address, "no IPv6 address");
        return std::nullopt;
    }
    if (!valid_unsigned(length, 128)) {
        qz_log_left_out("ipv6", length_key, length, "no prefix length");
        return std::nullopt;
    }
    return address + "/" + length;
}

} // namespace

// The value of ipv6_typ at the time of the call decides what is removed. For 6rd and 6to4 it is
// the tunnel called `name`, for ipv6in4 the fixed ip6tun and not `name`; with another type nothing
// happens.
void teardown_ipv6_tunnel(const std::string &name) {
    const bool sixto4 = nvram_match("ipv6_typ", "ipv6rd") || nvram_match("ipv6_typ", "ipv6to4");
    if (sixto4) {
        if (valid_ifname(name))
            eval_va("ip", "tunnel", "del", name);
        else
            qz_log_left_out("ipv6", "tunnel", name, "no interface name");
    }
    if (nvram_match("ipv6_typ", "ipv6in4")) eval_va("ip", "tunnel", "del", tunnel);
    // The flush is limited to global scope, so the LAN interface keeps its link-local address.
    if (sixto4) {
        const std::string lan = nvram_safe_get("lan_ifname");
        if (valid_ifname(lan))
            eval_va("ip", "-6", "addr", "flush", "dev", lan, "scope", "global");
        else
            qz_log_left_out("ipv6", "lan_ifname", lan, "no interface name");
    }
}

void setup_ipv6in4_tunnel(const std::string &name) {
    // Runs before the settings are checked: an existing ip6tun would make the add below fail, and
    // a bad endpoint leaves no old tunnel running.
    teardown_ipv6_tunnel(name);
    const std::string remote = nvram_safe_get("ipv6_tun_end_ipv4");
    const std::string local = get_wan_ipaddr();
    if (!valid_ipv4(remote) || remote == "0.0.0.0") {
        qz_log_left_out("ipv6", "ipv6_tun_end_ipv4", remote, "no IPv4 address; no tunnel");
        return;
    }
    if (!valid_ipv4(local)) {
        qz_log_left_out("ipv6", "WAN address", local, "no IPv4 address; no tunnel");
        return;
    }
    eval_va("ip", "tunnel", "add", tunnel, "mode", "sit", "ttl", "64", "local", local, "remote",
            remote);
    // 20 is the size of the IPv4 header put before each packet, so a WAN MTU of 1500 gives 1480.
    // Without a usable result the tunnel keeps the MTU the kernel gave it.
    if (std::optional<int> mtu = ipv6_link_mtu("ipv6", 20))
        eval_va("ip", "link", "set", tunnel, "mtu", std::to_string(*mtu));
    eval_va("ip", "link", "set", tunnel, "up");
    // A missing client address or length skips only this command; the LAN prefix and the route are
    // still set up.
    if (std::optional<std::string> own =
            address_with_length("ipv6_tun_client_addr", "ipv6_tun_client_addr_pref"))
        eval_va("ip", "-6", "addr", "add", *own, "dev", tunnel);
    const std::string lan = nvram_safe_get("lan_ifname");
    std::optional<std::string> prefix = address_with_length("ipv6_prefix", "ipv6_pf_len");
    if (prefix && valid_ifname(lan)) eval_va("ip", "-6", "addr", "add", *prefix, "dev", lan);
    // 2000::/3 is the global unicast range, so link-local and unique local destinations do not
    // match this route.
    eval_va("ip", "-6", "route", "add", "2000::/3", "dev", tunnel);
}
