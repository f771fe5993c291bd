// Shared by the tests of the routing daemons and the dynamic-DNS client: a
// router's settings and links, the real daemons' verdicts on generated files,
// and small helpers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace dynamic_test {

using settings = std::vector<std::pair<std::string, std::string>>;

// The factory configuration with the LAN on br0 (192.168.1.1/24) and a DHCP
// WAN on ixp0 (198.51.100.7/24, up), then `extra` on top.
void router_settings(const settings &extra = {});
void set_all(const settings &values);
// br0 with 192.168.1.1/24 and ixp0 with 198.51.100.7/24 (its far end in the
// namespace "isp"), both up.
void router_links();

// `/sbin/service ARGS...`, its status and output.
run_result service(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env = {});

// What the FRR daemon `daemon` finds wrong in `text` when it reads it as its
// configuration (`-C`): its complaints, "" when it takes every line. The
// daemon's exit status says nothing, so its output is read.
std::string frr_complaints(const std::string &daemon, const std::string &text);
// inadyn --check-config on `text`: "" when accepted, else its output.
std::string inadyn_complaints(const std::string &text);

} // namespace dynamic_test
