// Placeholders for routines the firewall build calls that other subsystems
// are still building: each writes nothing until its own file lands.
#include "firewall/firewall.h"
#include "framework/pending.h"

// The IPv6 rule set.
void build_ipv6_firewall(const std::string &) {
    not_built(__func__);
}
