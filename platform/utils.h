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
