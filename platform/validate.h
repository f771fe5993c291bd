// Value checks shared by everything that writes outside input into files,
// rule sets or command lines.
#pragma once

#include <string_view>

bool valid_ipv4(std::string_view);
bool valid_netmask(std::string_view);
bool valid_port(std::string_view);
bool valid_port_range(std::string_view);
bool valid_ifname(std::string_view);
bool valid_hostname_text(std::string_view);
bool valid_unsigned(std::string_view);
bool has_control_chars(std::string_view);
bool valid_mac(std::string_view);
