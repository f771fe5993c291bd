// The IPv6 switch (modules, router advertisements, the disable switch) and
// the tunnels, whose command lines come from the trace: this kernel has no
// sit tunnels.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "ipv6/ipv6_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace ipv6_test;

namespace {

// The kernel ends the value with a newline, which is why the comparisons below expect "2\n" and
// not "2".
std::string conf(const std::string &ifname, const char *entry) {
    return read_text("/proc/sys/net/ipv6/conf/" + ifname + "/" + entry);
}

} // namespace

TEST(Ipv6Switch, StartAndStop) {
    make_links();
    apply({{"ipv6_enable", "1"}, {"wan_proto", "dhcp"}, {"wan_ifname", "ixp0"}});
    // Set to the opposite of what the start should leave, so that the check for 0 below proves a
    // write.
    writeprocsysnet("ipv6/conf/all/disable_ipv6", "1");
    start_ipv6();
    // In this order; a module the kernel already has runs no loader.
    std::vector<std::string> want;
    // The expected list is worked out from the running kernel: a module with a directory under
    // /sys/module is already there and must not be loaded again.
    for (const char *m :
         {"ipv6", "tunnel4", "ip_tunnel", "sit", "xfrm_algo", "esp6", "ah6", "mip6", "tunnel6",
          "ip6_tunnel", "xfrm6_mode_beet", "xfrm6_mode_ro", "xfrm6_mode_transport",
          "xfrm6_mode_tunnel", "xfrm6_tunnel", "xfrm_ipcomp", "ipcomp6"})
        if (access((std::string("/sys/module/") + m).c_str(), F_OK) != 0) want.push_back(m);
    EXPECT_EQ(call_args_of("insmod"), want);
    // 2 makes the kernel accept router advertisements even while it forwards; with 1 they are
    // ignored once forwarding is on, which a router needs.
    EXPECT_EQ(conf("ixp0", "accept_ra"), "2\n");
    EXPECT_EQ(conf("all", "disable_ipv6"), "0\n");
    EXPECT_TRUE(wait_log_contains("successfully started"));

    stop_ipv6();
    std::vector<std::string> unloaded = call_args_of("rmmod");
    // An assertion, because front() and back() must not be called on an empty list. Fewer modules
    // are unloaded than the 17 names tried at the start.
    ASSERT_EQ(unloaded.size(), 12u);
    // The two ends show the reverse order: ipcomp6, loaded last, goes first, and ipv6 goes last.
    EXPECT_EQ(unloaded.front(), "ipcomp6");
    EXPECT_EQ(unloaded.back(), "ipv6");
    EXPECT_EQ(conf("ixp0", "accept_ra"), "1\n");
    EXPECT_EQ(conf("all", "disable_ipv6"), "1\n");
    EXPECT_TRUE(wait_log_contains("successfully stopped"));
}

TEST(Ipv6Switch, OffWritesOnlyTheDisableSwitch) {
    make_links();
    apply({{"ipv6_enable", "0"}, {"wan_proto", "dhcp"}, {"wan_ifname", "ixp0"}});
    // Read beforehand, since the value depends on the kernel's default and only has to stay the
    // same.
    const std::string accept_ra = conf("ixp0", "accept_ra");
    start_ipv6();
    EXPECT_TRUE(sandbox_trace().empty());
    EXPECT_EQ(conf("all", "disable_ipv6"), "1\n");
    EXPECT_EQ(conf("ixp0", "accept_ra"), accept_ra);
}

TEST(Ipv6Switch, RouterInterfaceOfADisabledWanAndABadName) {
    make_links();
    // With the WAN disabled the setting goes to the LAN bridge instead.
    apply({{"ipv6_enable", "1"}, {"wan_proto", "disabled"}, {"lan_ifname", "br0"}});
    start_ipv6();
    EXPECT_EQ(conf("br0", "accept_ra"), "2\n");
    // A name that would lead the write elsewhere is refused.
    apply({{"wan_proto", "dhcp"}, {"wan_ifname", "../all"}});
    // Set to 1 so that a stray write of 2 would be seen.
    writeprocsysnet("ipv6/conf/all/accept_ra", "1");
    start_ipv6();
    EXPECT_EQ(conf("all", "accept_ra"), "1\n");
    // The refused name costs only its own write; IPv6 is still switched on.
    EXPECT_EQ(conf("all", "disable_ipv6"), "0\n");
}

namespace {

// The WAN MTU is not the usual 1500, so the tunnel's MTU shows that the setting was used.
const settings tunnel_base = {{"ipv6_enable", "1"},
                              {"ipv6_typ", "ipv6in4"},
                              {"wan_proto", "static"},
                              {"wan_ifname", "ixp0"},
                              {"lan_ifname", "br0"},
                              {"ipv6_tun_end_ipv4", "192.0.2.9"},
                              {"ipv6_tun_client_addr", "2001:db8:ff::2"},
                              {"ipv6_tun_client_addr_pref", "64"},
                              {"ipv6_prefix", "2001:db8:1::"},
                              {"ipv6_pf_len", "64"},
                              {"ipv6_mtu", ""},
                              {"wan_mtu", "1492"}};

} // namespace

TEST(Ipv6Tunnel, BrokerTunnelCommands) {
    make_links();
    run_capture({"ip", "addr", "add", "203.0.113.2/24", "dev", "ixp0"});
    apply(tunnel_base);
    // Only now, because the links and the address above need the real ip command.
    stand_in("ip");
    setup_ipv6in4_tunnel("ixp0");
    // The tunnel is deleted first, so that one left over cannot make the add fail. The local
    // address is in no setting: it is the one given to ixp0. The MTU is 1492 less the 20 bytes of
    // the outer IPv4 header, and 2000::/3 covers the global unicast addresses. The parentheses
    // keep the macro from splitting the list at its commas.
    EXPECT_EQ(call_args_of("ip"),
              (std::vector<std::string>{
                  "tunnel del ip6tun",
                  "tunnel add ip6tun mode sit ttl 64 local 203.0.113.2 remote 192.0.2.9",
                  "link set ip6tun mtu 1472", "link set ip6tun up",
                  "-6 addr add 2001:db8:ff::2/64 dev ip6tun", "-6 addr add 2001:db8:1::/64 dev br0",
                  "-6 route add 2000::/3 dev ip6tun"}));
}

TEST(Ipv6Tunnel, BadSettingsLeaveTheirStepsOut) {
    make_links();
    run_capture({"ip", "addr", "add", "203.0.113.2/24", "dev", "ixp0"});
    apply(tunnel_base);
    stand_in("ip");
    // A broker of any address would take tunnelled packets from anyone.
    for (const char *broker : {"0.0.0.0", "", "192.0.2.9 local 1.2.3.4", "192.0.2.09"}) {
        // Each bad value stops the setup after the delete, with no add, address or route. The last
        // one is refused for the leading zero in 09.
        nvram_set("ipv6_tun_end_ipv4", broker);
        clear_trace();
        setup_ipv6in4_tunnel("ixp0");
        EXPECT_EQ(call_args_of("ip"), std::vector<std::string>{"tunnel del ip6tun"}) << broker;
    }
    // Brings back the good broker address, which the loop left at a bad value.
    apply(tunnel_base);
    // The client address carries extra words and 300 is more than the 128 bits of an address, so
    // both address commands are missing below while the tunnel and its route are still set up. An
    // unset WAN MTU counts as 1500 and gives 1480.
    apply({{"ipv6_tun_client_addr", "2001:db8:ff::2 dev lo"},
           {"ipv6_pf_len", "300"},
           {"wan_mtu", "<unset>"}});
    clear_trace();
    setup_ipv6in4_tunnel("ixp0");
    EXPECT_EQ(
        call_args_of("ip"),
        (std::vector<std::string>{
            "tunnel del ip6tun",
            "tunnel add ip6tun mode sit ttl 64 local 203.0.113.2 remote 192.0.2.9",
            "link set ip6tun mtu 1480", "link set ip6tun up", "-6 route add 2000::/3 dev ip6tun"}));
}

TEST(Ipv6Tunnel, TeardownBy6Type) {
    make_links();
    stand_in("ip");
    struct row {
        const char *type;
        std::vector<std::string> calls;
    };
    // 6to4 and 6rd share the tunnel named by the caller and also lose the global addresses of br0.
    // The ipv6in4 type removes ip6tun whatever name is passed, and prefix delegation has no
    // tunnel, so no command is expected.
    const row rows[] = {
        {"ipv6to4", {"tunnel del tun6to4", "-6 addr flush dev br0 scope global"}},
        {"ipv6rd", {"tunnel del tun6to4", "-6 addr flush dev br0 scope global"}},
        {"ipv6in4", {"tunnel del ip6tun"}},
        {"ipv6pd", {}},
    };
    for (const row &r : rows) {
        apply({{"ipv6_typ", r.type}, {"lan_ifname", "br0"}});
        // Each row compares the complete list of commands, so those of the row before have to go.
        clear_trace();
        teardown_ipv6_tunnel("tun6to4");
        EXPECT_EQ(call_args_of("ip"), r.calls) << r.type;
    }
}
