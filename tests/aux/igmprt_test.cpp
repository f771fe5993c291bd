// The multicast proxy's configuration (/tmp/igmpproxy.conf) for the LAN, own
// networks and an IPTV upstream, each file read by Debian's igmpproxy; and
// when the proxy is started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

const char *const conf_path = "/tmp/igmpproxy.conf";

// The interfaces every case has, in this order (the kernel lists them so):
// the WAN eth1, the LAN bridge br0, eth2 and eth3 (single devices), the
// bridges br1 and br2, and eth4 for an IPTV feed.
void make_interfaces() {
    for (const char *ifb : {"eth1"})
        must_run({"ip", "link", "add", ifb, "type", "ifb"});
    must_run({"ip", "link", "add", "br0", "type", "bridge"});
    for (const char *ifb : {"eth2", "eth3"})
        must_run({"ip", "link", "add", ifb, "type", "ifb"});
    for (const char *br : {"br1", "br2"})
        must_run({"ip", "link", "add", br, "type", "bridge"});
    must_run({"ip", "link", "add", "eth4", "type", "ifb"});
}

const settings networks = {{"wan_ifname", "eth1"},  {"eth2_bridged", "0"},  {"eth2_multicast", "1"},
                           {"eth3_multicast", "1"}, {"br1_multicast", "0"}, {"br2_multicast", "1"}};

constexpr char up_eth1[] = "quickleave\nphyint eth1 upstream  ratelimit 0  threshold 1\n";
constexpr char others[] = "phyint eth2 downstream  ratelimit 0  threshold 1\n"
                          "phyint eth3 disabled\n"
                          "phyint br1 disabled\n"
                          "phyint br2 downstream  ratelimit 0  threshold 1\n";

struct igmp_case {
    const char *name;
    settings values; // on top of the factory configuration and `networks`
    std::string conf;
    bool launched;
};

const igmp_case igmp_cases[] = {
    {"lan_and_own_networks",
     {{"block_multicast", "0"}},
     std::string(up_eth1) + "phyint br0 downstream  ratelimit 0  threshold 1\n" + others +
         "phyint eth4 disabled\nphyint lo disabled\n",
     true},
    // Blocked on the LAN and nowhere else switched on: written, not started.
    {"blocked_and_nothing_else",
     {{"block_multicast", "1"}, {"eth2_multicast", "0"}, {"br2_multicast", "0"}},
     std::string(up_eth1) + "phyint br0 disabled\nphyint br0:0 disabled\nphyint eth2 disabled\n"
                            "phyint eth3 disabled\nphyint br1 disabled\nphyint br2 disabled\n"
                            "phyint eth4 disabled\nphyint lo disabled\n",
     false},
    {"blocked_lan_own_network_on",
     {{"block_multicast", "1"}},
     std::string(up_eth1) + "phyint br0 disabled\nphyint br0:0 disabled\n" + others +
         "phyint eth4 disabled\nphyint lo disabled\n",
     true},
    // An IPTV feed on eth4 beside a PPTP WAN.
    {"iptv_upstream_pptp",
     {{"block_multicast", "0"}, {"wan_proto", "pptp"}, {"tvnicfrom", "eth4"}},
     "quickleave\nphyint eth4 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n"
     "phyint ppp0 disabled\nphyint br0 downstream  ratelimit 0  threshold 1\n"
     "phyint eth1 disabled\n" +
         std::string(others) + "phyint lo disabled\n",
     true},
    {"iptv_upstream_vdsl_vlan8",
     {{"block_multicast", "0"}, {"dtag_vlan8", "1"}, {"wan_vdsl", "1"}, {"tvnicfrom", "eth4"}},
     "quickleave\nphyint eth4 upstream  ratelimit 0  threshold 1 altnet 0.0.0.0/0\n"
     "phyint eth1 disabled\nphyint br0 downstream  ratelimit 0  threshold 1\n" +
         std::string(others) + "phyint lo disabled\n",
     true},
    // The BNG's own PPPoE carries the IPTV feed: no alternative upstream.
    {"bng_pppoe_keeps_wan_upstream",
     {{"block_multicast", "0"},
      {"dtag_vlan8", "1"},
      {"dtag_bng", "1"},
      {"wan_vdsl", "1"},
      {"wan_proto", "pppoe"},
      {"pppd_pppifname", "eth1"},
      {"tvnicfrom", "eth4"}},
     std::string(up_eth1) + "phyint br0 downstream  ratelimit 0  threshold 1\n" + others +
         "phyint lo disabled\n",
     true},
    // A feed name that would add lines of its own is left out: the WAN stays
    // the upstream.
    {"iptv_name_with_newline",
     {{"block_multicast", "0"},
      {"wan_proto", "l2tp"},
      {"pppd_pppifname", "eth1"},
      {"tvnicfrom", "eth4\nphyint br1 upstream"}},
     std::string(up_eth1) + "phyint br0 downstream  ratelimit 0  threshold 1\n" + others +
         "phyint eth4 disabled\nphyint lo disabled\n",
     true},
    {"lan_name_with_blank",
     {{"block_multicast", "0"}, {"lan_ifname", "br0 upstream"}},
     std::string(up_eth1) + "phyint br0 disabled\n" + others +
         "phyint eth4 disabled\nphyint lo disabled\n",
     true},
};

void PrintTo(const igmp_case &c, std::ostream *os) {
    *os << c.name;
}

class IgmpProxyConf : public testing::TestWithParam<igmp_case> {};

TEST_P(IgmpProxyConf, WrittenReadByIgmpproxyAndStartedWhenItServes) {
    const igmp_case &c = GetParam();
    make_interfaces();
    factory_settings(networks);
    set_all(c.values);
    start_igmprt();
    EXPECT_EQ(read_text(conf_path), c.conf);
    const std::vector<std::string> want =
        c.launched ? std::vector<std::string>{"igmprt /tmp/igmpproxy.conf"}
                   : std::vector<std::string>{};
    EXPECT_EQ(calls_of("igmprt"), want);
    // The kernel here has no multicast routing: igmpproxy reads the whole
    // file, then fails to become the multicast router.
    const run_result check = run_capture({"timeout", "3", "igmpproxy", "-d", "-v", conf_path});
    EXPECT_EQ(check.err.find("Unable to load config file"), std::string::npos) << check.err;
    EXPECT_NE(check.err.find("MRT_INIT failed"), std::string::npos) << check.err;
}

INSTANTIATE_TEST_SUITE_P(Networks, IgmpProxyConf, testing::ValuesIn(igmp_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(IgmpProxy, BadValuesAreLoggedBySetting) {
    make_interfaces();
    factory_settings(networks);
    set_all({{"block_multicast", "0"}, {"wan_proto", "pptp"}, {"tvnicfrom", "eth4;reboot"}});
    start_igmprt();
    EXPECT_TRUE(
        wait_log_contains("tvnicfrom: entry \"eth4;reboot\" left out (invalid interface name)"))
        << sandbox_log();
}

// A control case: the checker refuses a file it cannot read.
TEST(IgmpProxy, IgmpproxyRefusesABadFile) {
    write_text(conf_path, std::string(up_eth1) + "phyint br0 downstream bogus 1\n");
    const run_result check = run_capture({"timeout", "3", "igmpproxy", "-d", "-v", conf_path});
    EXPECT_NE(check.err.find("Unable to load config file"), std::string::npos) << check.err;
}

TEST(IgmpProxy, NoWanNoFile) {
    make_interfaces();
    for (const settings &wan :
         {settings{{"wan_proto", "disabled"}}, settings{{"wan_ifname", ""}}}) {
        factory_settings(networks);
        set_all(wan);
        set_all({{"block_multicast", "0"}});
        unlink(conf_path);
        start_igmprt();
        EXPECT_FALSE(f_exists(conf_path)) << wan[0].first;
    }
    EXPECT_TRUE(calls_of("igmprt").empty());
}

TEST(IgmpProxy, ARunningProxyIsLeftAloneAndStopEndsIt) {
    make_interfaces();
    factory_settings(networks);
    set_all({{"block_multicast", "0"}});
    fake_daemon("igmprt");
    start_igmprt();
    EXPECT_TRUE(f_exists(conf_path));
    EXPECT_TRUE(calls_of("igmprt").empty()) << "started a second one";
    stop_igmprt();
    EXPECT_TRUE(wait_gone("igmprt"));
    EXPECT_TRUE(wait_log_contains("multicast daemon successfully stopped"));
}

} // namespace
