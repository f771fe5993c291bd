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

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------

// ---- Passwords (utils_crypt.cpp) --------------------------------------------
// MD5-crypt ("$1$", 34 characters) of `text` with a fresh random salt; "" when
// no hash could be made.
std::string zencrypt(std::string_view text);

// ---- IP forwarding (utils_forward.cpp) ----------------------------------------
// Writes `c` ('0' or '1') as the IPv4 forwarding switch of this network namespace.
void set_ip_forward(char c);
