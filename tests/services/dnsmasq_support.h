// Shared pieces of the DNS and DHCP server tests.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace dnsmasq_test {

using settings = std::vector<std::pair<std::string, std::string>>;

// An empty store filled with the factory configuration, with the LAN on br0, 192.168.1.1/24, then
// `extra` on top.
void factory_settings(const settings &extra = {});
void set_all(const settings &values);

std::string conf();                    // /tmp/dnsmasq.conf
std::vector<std::string> conf_lines(); // its lines, without the newlines
bool has_line(const std::string &line);
// The lines that start with `prefix`.
std::vector<std::string> lines_starting(const std::string &prefix);

// The real dnsmasq's verdict on a configuration file.
run_result dnsmasq_check(const std::string &path = "/tmp/dnsmasq.conf");

int count_in_log(const std::string &text);

} // namespace dnsmasq_test
