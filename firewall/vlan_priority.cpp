// The priority class of the router's own traffic on a VLAN WAN, shared by the
// firewall build and the DHCP client.
#include "firewall/firewall.h"

std::vector<std::vector<std::string>> vlan_priority_egress_maps(const std::string &ifname) {
    return {{"vconfig", "set_egress_map", ifname, "0", "6"},
            {"vconfig", "set_egress_map", ifname, "1", "0"}};
}

std::vector<std::vector<std::string>> vlan_priority_marks(const std::string &ifname) {
    return {{"PREROUTING", "-i", ifname, "-j", "MARK", "--set-mark", "0x100000"},
            {"POSTROUTING", "-o", ifname, "-j", "MARK", "--set-mark", "0x100000"},
            {"POSTROUTING", "-m", "mark", "--mark", "0x100000", "-j", "CLASSIFY", "--set-class",
             "0:1"}};
}

std::vector<std::string> vlan_priority_dhcpv6_rule(const std::string &ifname) {
    return {"POSTROUTING", "-o", ifname,     "-p",          "udp", "--dport",
            "547",         "-j", "CLASSIFY", "--set-class", "0:0"};
}
