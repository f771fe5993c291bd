// Shared by the routing, bridge, VLAN and bonding tests: running a service,
// the kernel's routes, rules and bridges as text, and the calls the service
// made to the programs it runs.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace routing_test {

// `service <name> <op> [args]` with extra environment variables.
run_result service(const std::string &name, const std::string &op,
                   const std::vector<std::string> &args = {},
                   const std::map<std::string, std::string> &env = {});

// A veth pair `name` / `peer`, both up; with `address` ("10.0.0.2/24") on `name`.
void add_veth_pair(const std::string &name, const std::string &peer,
                   const std::string &address = "");

// Every IPv4 route of every table but the local one, one per line as
// `ip route show table all` prints them, trimmed.
std::vector<std::string> routes_all();
// `ip rule` lines without the three the kernel starts with.
std::vector<std::string> user_rules();
bool contains(const std::vector<std::string> &lines, const std::string &line);
// How often `line` is one of `lines`.
size_t count_of(const std::vector<std::string> &lines, const std::string &line);

// The calls made to `program` (recorded by record_calls), whose arguments
// begin with `words` ("route add", "rule"); the test's own calls made through
// run_capture are recorded too, so filter by what only the service runs.
std::vector<std::string> calls(const std::string &program, const std::string &words);
// ip and iptables record their calls in the trace and then do their work.
void record_ip_calls();

// The system log once everything logged before the call has arrived (a
// marker sent after it is waited for).
std::string settled_log();

// A value of the bridge's or its port's sysfs entry ("" when missing).
std::string bridge_value(const std::string &bridge, const std::string &attribute);
std::string port_value(const std::string &port, const std::string &attribute);
bool is_port_of(const std::string &port, const std::string &bridge);

} // namespace routing_test
