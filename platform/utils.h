// The platform's general utility functions: WAN face and address, station and
// client-bridge names, bridges, MTU and queue length, MAC helpers, DNS server
// lists, board type, memory, host and domain name, interface lists.
// Grouped by concern; each group is implemented in platform/utils_<concern>.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- DNS (utils_dns.cpp) ----------------------------------------------------
// Rewrites the resolver files from the WAN's DNS list.
void dns_to_resolv();

// ---- Board and memory (utils_board.cpp) -----------------------------------

// ---- WAN, LAN, bridges and MACs (utils_wan.cpp) ---------------------------
// The interface that carries WAN traffic now; "" when there is none.
std::string safe_get_wan_face();
// The wireless interface working as a client of an upstream network; "" when none.
std::string getSTA();
bool ifexists(std::string_view ifname);

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------
// The kernel's view of the current network namespace.
// Blank-separated names of all network interfaces except lo, in index order.
std::string getIfLists();
bool isbridge(std::string_view ifname);
bool isvlan(std::string_view ifname);
// The interface's IPv4 address as dotted text; false when it has none.
bool osl_ifaddr(std::string_view ifname, std::string &addr);
// The WAN address as dotted text: the WAN face's address, "0.0.0.0" when it
// has none or the WAN is disabled.
std::string get_wan_ipaddr();
// True when the WAN connection is up with the address `wan_ip`.
bool wanactive(std::string_view wan_ip);
// True when the device works in gateway (NAT) mode: "gateway" is a word of wk_mode.
bool has_gateway();
// Number of networks multicast is forwarded to (the LAN when block_multicast
// is 0, own networks with <if>_multicast 1); 0 when none.
int doMultiCast();
// Prefix length of a dotted netmask (counted bits; 0 for an invalid mask).
int getmask(std::string_view netmask);
// The first three octets of `start` with `last` as the fourth.
std::string get_complete_ip(std::string_view start, int last);
// Octet `n` (0-3) of a dotted address; -1 when there is none.
int get_single_ip(std::string_view address, int n);
bool sv_valid_ipaddr(std::string_view text);
// True for a decimal number from `lo` to `hi`.
bool sv_valid_range(std::string_view text, int lo, int hi);
