// The lease as the DHCP client hands it to its hook. Whoever answers DHCP on
// the WAN writes these values, so each one is checked before use: an invalid
// value counts as missing (and is logged), and none reaches a shell, a
// command line or a configuration file unchecked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct dhcp_lease {
    std::string interface;             // "" when missing or invalid
    std::optional<std::string> ip;     // dotted IPv4
    std::optional<std::string> subnet; // contiguous dotted netmask
    std::optional<std::string> router; // the first valid IPv4 address of the list
    std::optional<std::string> dns;    // the IP-address words, blank-separated
    std::optional<std::string> domain; // host-name text
    std::optional<uint64_t> lease;     // seconds
};

// Reads interface, ip, subnet, router, dns, domain and lease from the
// environment, trailing white space removed.
dhcp_lease read_dhcp_lease();
