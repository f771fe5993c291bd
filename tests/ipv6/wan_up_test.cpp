// The IPv6 part of the WAN-up completion for each connection type: what it
// runs, in order, and the tunnel's rule in the IPv4 table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipv6/ipv6_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace ipv6_test;

namespace {

struct type_case {
    const char *type;
    std::vector<std::string> calls; // in this order on the trace
};

const std::vector<std::string> dhcp6s_restart = {"stopservice dhcp6s -f", "startservice dhcp6s -f"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const type_case type_cases[] = {
    {"ipv6pd", plus({"ip -6 addr flush scope global", "stopservice dhcp6c -f",
                     "startservice dhcp6c -f", "ip route add ::/0 dev ixp0 metric 2048"},
                    dhcp6s_restart)},
    {"ipv6in4",
     plus({"ip -6 addr flush scope global", "ip tunnel del ip6tun", "ip tunnel del ip6tun",
           "ip tunnel add ip6tun mode sit ttl 64 local 203.0.113.2 remote 192.0.2.9",
           "ip link set ip6tun mtu 1480", "ip link set ip6tun up",
           "ip -6 addr add 2001:db8:ff::2/64 dev ip6tun", "ip -6 addr add 2001:db8:1::/64 dev br0",
           "ip -6 route add 2000::/3 dev ip6tun"},
          dhcp6s_restart)},
    {"ipv6to4", plus({"ip -6 addr flush scope global"}, dhcp6s_restart)},
};

class Ipv6WanUp : public ::testing::TestWithParam<type_case> {};

} // namespace

TEST_P(Ipv6WanUp, RunsTheStepsOfItsType) {
    make_links();
    run_capture({"ip", "addr", "add", "203.0.113.2/24", "dev", "ixp0"});
    apply({{"wan_proto", "static"},
           {"wan_ifname", "ixp0"},
           {"wan_ipaddr", "203.0.113.2"},
           {"wan_netmask", "255.255.255.0"},
           {"wan_gateway", "203.0.113.1"},
           {"lan_ifname", "br0"},
           {"lan_ipaddr", "192.168.1.1"},
           {"lan_netmask", "255.255.255.0"},
           {"ipv6_enable", "1"},
           {"ipv6_typ", GetParam().type},
           {"ipv6_tun_end_ipv4", "192.0.2.9"},
           {"ipv6_tun_client_addr", "2001:db8:ff::2"},
           {"ipv6_tun_client_addr_pref", "64"},
           {"ipv6_prefix", "2001:db8:1::"},
           {"ipv6_pf_len", "64"},
           {"wan_mtu", "1500"}});
    for (const char *tool : {"ip", "startservice", "stopservice", "wget"})
        stand_in(tool);
    wan_done("ixp0");
    std::vector<std::string> seen;
    for (const std::string &line : sandbox_trace())
        if (line.rfind("ip ", 0) == 0 || line.find("service dhcp6") != std::string::npos)
            seen.push_back(line);
    EXPECT_EQ(seen, GetParam().calls);
    const std::string input = run_capture({"iptables", "-S", "INPUT"}).out;
    const bool tunnel = std::string(GetParam().type) != "ipv6pd";
    EXPECT_EQ(input.find("-p ipv6 -j ACCEPT") != std::string::npos, tunnel) << input;
}

INSTANTIATE_TEST_SUITE_P(Types, Ipv6WanUp, ::testing::ValuesIn(type_cases),
                         [](const auto &row) { return std::string(row.param.type); });
