// The lease as the DHCP client hands it to its hook. Whoever answers DHCP on
// the WAN writes these values, so each one is checked before use: an invalid
// value counts as missing (and is logged), and none reaches a shell, a
// command line or a configuration file unchecked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct dhcp_lease {
    std::string interface; // "" when missing or invalid
    // The single-valued variables (interface, ip, subnet, domain, lease)
    // that were given but invalid.
    std::vector<std::string> invalid;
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

// Why a lease cannot be applied to the WAN: an interface, address and mask
// are required, the address one a host may hold in that network (no
// multicast, broadcast, network or 0.0.0.0 address; no /0 mask). nullptr
// when it can.
const char *lease_refusal(const dhcp_lease &lease);
