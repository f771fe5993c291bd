// The platform's general utility functions: WAN face and address, station and
// client-bridge names, bridges, MTU and queue length, MAC helpers, DNS server
// lists, board type, memory, host and domain name, interface lists.
// Grouped by concern; each group is implemented in platform/utils_<concern>.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- DNS (utils_dns.cpp) ----------------------------------------------------
// A list of DNS servers: num_servers entries, each with its address text.
// A loop over the list sees each entry as its address text.
struct dns_entry {
    std::string ip;
    operator const std::string &() const { return ip; }
};
struct dns_list {
    int num_servers = 0;
    std::vector<dns_entry> dns_server;
    std::vector<dns_entry>::const_iterator begin() const { return dns_server.begin(); }
    std::vector<dns_entry>::const_iterator end() const { return dns_server.end(); }
    bool empty() const { return dns_server.empty(); }
    size_t size() const { return dns_server.size(); }
};
// The configured DNS servers, each once, in this order: the user's `wan_dns`,
// the WAN's `wan_get_dns`, the second PPPoE link's `wan_get_dns_1`, and, when
// `ipv6_enable` is 1, the DHCPv6 client's `ipv6_get_dns`. Words that are no IP
// address are left out.
//   which 0: the WAN's IPv4 servers (host routes, PPP servers' hand-out);
//   which 1: all of them, IPv4 and IPv6 (dnsmasq's upstream list);
//   which 2: the IPv6 servers only (router advertisements).
dns_list get_dns_list(int which);
void free_dns_list(dns_list &list);
// Rewrites the resolver files: /tmp/resolv.dnsmasq (dnsmasq's upstream
// servers, one "nameserver" line each: the VPN client's `openvpn_get_dns` while
// it has replaced them, else get_dns_list(1)) and /tmp/resolv.conf (the
// router's own: a "search" line with the WAN domain, then get_dns_list(1), or
// 127.0.0.1 when there is none).
void dns_to_resolv();
// The configuration file a daemon is to read: /jffs/etc/<name>/<file> when the
// flash file system is mounted and the user keeps one there, else /tmp/<file>
// (the file the start has just written). `name` is the daemon's service name.
std::string getdefaultconfig(std::string_view name, std::string_view file);

// ---- Board and memory (utils_board.cpp) -----------------------------------

// ---- WAN, LAN, bridges and MACs (utils_wan.cpp) ---------------------------
// The interface that carries WAN traffic now; "" when there is none.
std::string safe_get_wan_face();
// The wireless interface in client-bridge mode ("wet"), or "" when none.
std::string getWET();

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------
// Blank-separated names of all network interfaces except lo, in index order.
std::string getIfLists();

// ---- Addresses by family (utils_ifaddr.cpp) ---------------------------------
// An address of `ifname` in `family` (AF_INET, or AF_INET6 = 10) as text, a
// global one before a link-local one; "" when it has none.
std::string getifaddr_any(const std::string &ifname, int family);

// ---- Time zone (utils_time.cpp) ---------------------------------------------
// Sets the time zone the daemons this process starts inherit: the environment
// variable TZ from `time_zone` (a POSIX TZ text). Left alone when the setting
// is empty or holds a control character.
void update_timezone();
