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
// The DNS servers as address texts, without repeats: the user's `wan_dns`,
// then the WAN's `wan_get_dns`.
std::vector<std::string> get_dns_list(int which);
// The first IPv4 address `name` resolves to, as dotted text; a dotted name is
// returned as it is; "0.0.0.0" when it does not resolve.
std::string getIPFromName(const std::string &name);

// ---- Board and memory (utils_board.cpp) -----------------------------------
int getRouterBrand(); // the board type number

// ---- WAN, LAN, bridges and MACs (utils_wan.cpp) ---------------------------
// The interface that carries WAN traffic now; "" when there is none ("disabled").
// For "pppoe", "pppoe_dual", "pptp" and "l2tp" the PPP interface
// (pppd_pppifname, "ppp0" before the link is up); otherwise the wireless
// station interface when there is one, else wan_ifname.
std::string safe_get_wan_face();
// The wireless interface working as a station towards the WAN (modes "sta",
// "wdssta", "wdssta_mtik", "infra"), or "" when there is none.
std::string getSTA();
// The wireless interface in client-bridge mode ("wet"), or "" when none.
std::string getWET();
std::string get_wdev(); // the wireless base device
// The bridge `ifname` is to join: the first "bridgesif" entry naming it, else
// lan_ifname ("br0" when unset).
std::string getBridge(const std::string &ifname);
// Spanning-tree settings of a bridge from its "bridges" entry (fields 1, 5,
// 4); a bridge without an entry has STP off, maximum age 20, forward delay 15.
std::string getBridgeSTPType(const std::string &bridge); // field 1, "Off" for none
int getBridgeSTP(const std::string &bridge);             // 1 on, 0 off
int getBridgeMaxAge(const std::string &bridge);          // seconds
int getBridgeForwardDelay(const std::string &bridge);    // seconds
// Configured MTU and transmit queue length ("<if>_mtu", "<if>_txq"; "1500"
// and "1000" when unset), as text for an ifconfig command line. The text is
// the setting as stored: callers check it with is_decimal.
std::string getMTU(const std::string &ifname);
std::string getTXQ(const std::string &ifname);
// The kernel has that interface (in this network namespace).
bool ifexists(std::string_view ifname);
// Host name (wan_hostname, else router_name) and domain name (wan_domain, else
// wan_get_domain) applied to the kernel; an empty one is left as it is.
void set_host_domain_name();
// The IPv4 address and the point-to-point destination of an interface as
// dotted text; false (and `addr` untouched) when unreadable.
bool get_ifaddr_ipv4(const std::string &ifname, std::string &addr);
bool get_ifdstaddr_ipv4(const std::string &ifname, std::string &addr);
// Checks for values that become command arguments.
bool is_ipv4_address(std::string_view text); // four dotted decimal octets
bool is_decimal(std::string_view text);      // one or more digits, nothing else

// MACs (utils_mac.cpp). MAC text is upper-case "%02X" joined by ':'.
// The system's base MAC: et0macaddr_safe, else et0macaddr, else the MAC of
// ixp0; "" when none of them is a MAC.
std::string getSystemMac();
// Add or subtract one, carrying across all six bytes (wrapping at the ends);
// the text is rewritten in the canonical form. False, text unchanged, when it
// is no MAC.
bool MAC_ADD(std::string &mac);
bool MAC_SUB(std::string &mac);
// "XX:XX:XX:XX:XX:XX" (hex digits in either case) to six bytes; false when the
// text is no MAC.
bool ether_atoe(std::string_view text, unsigned char bytes[6]);
std::string ether_etoa(const unsigned char bytes[6]);

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------
