// Pieces the IPv6 services share: the learnt-value store, the DUID file,
// the router's IPv6 interface, link MTU and prefix arithmetic.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Sets `key` to `value` unless it reads so already (an unset key reads "");
// without a value, unsets a key that exists. True when it changed the setting.
bool set_if_changed(const char *key, const std::optional<std::string> &value);

// Replaces the DUID file at `path` by the link-layer DUID of the MAC text
// `mac`: a two-byte length (10, host byte order), type 3 and hardware type 1
// (network byte order), the six bytes. When `mac` is no MAC the file is left
// absent and the daemon makes its own. False then or when it cannot be written.
bool write_duid_file(const std::string &path, std::string_view mac);

// The interface router advertisements are taken on: lan_ifname with
// wan_proto "disabled", else the WAN face. "" (logged) when it is no valid
// interface name.
std::string ipv6_router_interface();

// Writes `value` to /proc/sys/net/ipv6/conf/<ifname>/<entry>; an invalid
// interface name is refused (logged under "ipv6"). 0 on success.
int write_ipv6_conf(const std::string &ifname, const char *entry, const char *value);

// The IPv6 link MTU: ipv6_mtu when it is set, else wan_mtu (1500 when unset
// or no number) less `overhead`. nullopt, logged under `tag`, when the result
// is below the IPv6 minimum of 1280.
std::optional<int> ipv6_link_mtu(const char *tag, int overhead);

// The number in ipv6_pf_len when it is a prefix length (0-128), else nullopt.
std::optional<int> ipv6_prefix_length();

// `address` with all bits after the first `length` cleared, in the standard
// text form; nullopt when it is no IPv6 address.
std::optional<std::string> ipv6_network(std::string_view address, int length);

// `prefix` with its last 16 bits set to `host`, in the standard text form;
// nullopt when `prefix` is no IPv6 address.
std::optional<std::string> ipv6_with_host(std::string_view prefix, unsigned host);
