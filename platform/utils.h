// The platform's general utility functions: WAN face and address, station and
// client-bridge names, bridges, MTU and queue length, MAC helpers, DNS server
// lists, board type, memory, host and domain name, interface lists.
// Grouped by concern; each group is implemented in platform/utils_<concern>.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- DNS (utils_dns.cpp) ----------------------------------------------------
// Rewrites the resolver files from the WAN's DNS list: /tmp/resolv.dnsmasq
// (dnsmasq's upstream servers) and /tmp/resolv.conf (the router's own).
void dns_to_resolv();
// The DNS servers as address texts, without repeats: the user's `wan_dns`,
// then the WAN's `wan_get_dns`; `which` 1 and 2 (the upstream lists of dnsmasq
// and of the IPv6 side) also take `ipv6_get_dns` when IPv6 is on. Words that
// are no IP address are skipped.
std::vector<std::string> get_dns_list(int which);
// The first IPv4 address `name` resolves to, as dotted text; a dotted name is
// returned as it is; "0.0.0.0" when it does not resolve.
std::string getIPFromName(const std::string &name);

// ---- Board and memory (utils_board.cpp) -----------------------------------

// ---- WAN, LAN, bridges and MACs (utils_wan.cpp) ---------------------------
// Applies the host and domain name settings to the system.
void set_host_domain_name();

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------

// ---- WAN address and hook helpers (utils_hooks.cpp) ------------------------
// Non-zero while a configuration change is being applied: the number in
// /tmp/action (0 when the file is absent). The DHCP and PPP hooks then leave
// everything alone.
int check_action();
// Removes trailing white space in place.
void chomp(std::string &text);
// True for an 802.1Q VLAN interface.
bool isvlan(const std::string &ifname);
// The broadcast address of `address` under `netmask`; "" when either is not
// a dotted IPv4 address.
std::string get_broadcast(const std::string &address, const std::string &netmask);
// True when process `pid` runs a program called `name` (its command name or
// the last component of its argument 0, as pidof sees it).
bool process_is(int pid, std::string_view name);
// The current WAN IPv4 address as dotted text, "0.0.0.0" when there is none.
std::string get_wan_ipaddr();
// True when WAN link `num` is up: 0 the WAN itself (`wanup`), 1 the second
// link of a dual PPPoE set-up (the interface `wan_ifname_1` is up).
bool check_wan_link(int num);
