// Shared by the WAN-up and DHCP client tests: the WAN link, the hook call and
// what the kernel shows afterwards.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace wan_test {

// ixp0, the WAN port, as one end of a veth pair whose other end (isp0) is up,
// so that routes through the ISP's side can be added.
void make_wan_link();
// ixp0 without addresses and without routes through it.
void reset_wan_link();

// `service dhcpc main <event>` with exactly `env` as the lease environment.
run_result dhcpc_event(const std::string &event, const std::vector<std::string> &env);

// "10.20.0.5/24" for each IPv4 address of `ifname`, in kernel order.
std::vector<std::string> ipv4_addresses(const std::string &ifname);
bool interface_up(const std::string &ifname);
// The IPv4 default route as `ip route show default` prints it, trimmed
// ("" when there is none).
std::string default_route();

// Lines of the system log holding `text`.
size_t count_in_log(const std::string &text);

// Puts a stand-in for `name` first on PATH: it records its argument vector.
void stub_command(const std::string &name);
// Waits (up to 5 s) for a trace line starting with `prefix`; "" when none.
std::string wait_trace_line(const std::string &prefix);

// Directory of links to busybox's udhcpc and udhcpd, put first on PATH.
void use_busybox_dhcp();

// wan_done's routes and restarts, and the WAN services' restart, came in
// their fixed order on the step trace, every one of them, built or not.
void expect_restarts_in_order();

} // namespace wan_test
