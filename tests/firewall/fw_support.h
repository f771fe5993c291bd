// A baseline router for the firewall tests: DHCP WAN on eth1 (203.0.113.2/24,
// its far end in the namespace "wanside"), LAN bridge br0 (192.168.1.1/24)
// with the port lan0 (its far end in the namespace "lanhost"), gateway mode,
// filter on, logging off.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

using setting_list = std::vector<std::pair<std::string, std::string>>;

// The settings of the baseline router (only keys the firewall reads).
void baseline_settings();
void set_all(const setting_list &settings);
// The interfaces and namespaces of the baseline router; once per test.
void baseline_interfaces();
// Runs start_firewall and returns the rule file it wrote.
std::string build_rules();
// The rule text without the lines this kernel has no extension for.
std::string loadable(const std::string &text);
// Loads the loadable copy with the real iptables-restore; its exit status.
int load_for_real(const std::string &text, std::string *errors = nullptr);
// Lines of `text` that contain `needle`.
std::vector<std::string> lines_with(const std::string &text, const std::string &needle);
// A POSIX time zone (for time_zone) in which the local time is now hh:mm:
// the clock cannot be set here, the zone can.
std::string zone_at(int hh, int mm);
