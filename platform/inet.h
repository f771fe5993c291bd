// IPv4 address arithmetic for the address tools, and an interface's address
// with its prefix length. Addresses are numbers in host byte order; dotted
// text is read strictly (validate.h: no leading zeros, four octets).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// "a.b.c.d/n" (n from 0 to 32) to the address and the netmask of n ones.
// 0, or -22 (EINVAL) when the text is no such pair.
int inet_cidr_to_addr(std::string_view text, uint32_t &addr, uint32_t &mask);
uint32_t inet_netaddr_of(uint32_t addr, uint32_t mask);
uint32_t inet_bcastaddr_of(uint32_t addr, uint32_t mask);
// "a.b.c.d/n": the address itself with the prefix length of the mask's ones.
std::string inet_addr_to_cidr(uint32_t addr, uint32_t mask);

// "a.b.c.d/n" of an interface's IPv4 address and netmask in this network
// namespace; "" when it has none or the name is no interface name.
std::string get_ipfrominterface(std::string_view ifname);
