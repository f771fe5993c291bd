// Shared by the IPv6 tests: settings, interfaces, and the real daemons'
// verdicts on a generated file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace ipv6_test {

using settings = std::vector<std::pair<std::string, std::string>>;
// Sets each pair; a value of "<unset>" unsets the key.
void apply(const settings &pairs);

// ixp0 (the WAN port, a veth whose peer isp0 is up) and the LAN bridge br0,
// both up; br0 with the MAC 02:00:00:00:00:01.
void make_links();

// The real daemons (by their paths, past any stand-in) on a file: radvd's
// own check; dhcp6c and dhcp6s run in the foreground for a moment (a file
// they parse keeps them running). "" when accepted, else what they said.
std::string radvd_refuses(const std::string &path);
std::string dhcp6c_refuses(const std::string &path, const std::string &ifname = "ixp0");
std::string dhcp6s_refuses(const std::string &path, const std::string &ifname = "br0");

// The global IPv6 addresses of `ifname` as "addr/len", in kernel order.
std::vector<std::string> global_addresses(const std::string &ifname);

// The trace lines of stand-in `name` (its arguments after the name), once
// there are at least `at_least` (waiting up to 5 s: daemons are launched
// in the background).
std::vector<std::string> call_args_of(const std::string &name, size_t at_least = 0);

} // namespace ipv6_test
