// The two relays: the client bridge's relayd (not packaged: its command line
// from the trace, its debug output through the logger) and the PPPoE relay,
// which runs for real between an access concentrator on the WAN side and a
// client on the LAN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

// A client bridge on wlan0, bridged into br0.
const settings client_bridge = {{"wlan0_net_mode", "mixed"},
                                {"wlan0_mode", "wet"},
                                {"lan_ifname", "br0"},
                                {"lan_ipaddr", "192.168.1.1"}};

struct relayd_case {
    const char *name;
    settings values;
    std::vector<std::string> calls;
};

const relayd_case relayd_cases[] = {
    {"gateway_given",
     {{"wlan0_relayd_gw_auto", "0"}, {"wlan0_relayd_gw_ipaddr", "192.168.1.254"}},
     {"relayd -I br0 -I wlan0 -G 192.168.1.254 -L 192.168.1.1 -D -B"}},
    {"gateway_found_by_itself",
     {{"wlan0_relayd_gw_auto", "1"}},
     {"relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B"}},
    {"bridge_of_its_own",
     {{"bridgesif", "br1>wlan0>63"}},
     {"relayd -I br1 -I wlan0 -L 192.168.1.1 -D -B"}},
    // A gateway that is no address is left out: the relay finds one itself.
    {"gateway_not_an_address",
     {{"wlan0_relayd_gw_auto", "0"}, {"wlan0_relayd_gw_ipaddr", "1.2.3.4 -I eth0"}},
     {"relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B"}},
    {"lan_address_not_an_address", {{"lan_ipaddr", "192.168.1.1; reboot"}}, {}},
    {"bridge_name_not_an_interface", {{"bridgesif", "br1$(reboot)>wlan0>63"}}, {}},
    {"no_client_bridge", {{"wlan0_mode", "ap"}}, {}},
};

void PrintTo(const relayd_case &c, std::ostream *os) {
    *os << c.name;
}

class Relayd : public testing::TestWithParam<relayd_case> {};

TEST_P(Relayd, CommandLine) {
    const relayd_case &c = GetParam();
    sys_overlay radios("/sys/class", radio_files(1));
    factory_settings(client_bridge);
    set_all(c.values);
    start_stabridge();
    EXPECT_EQ(wait_calls_of("relayd", c.calls.size()), c.calls);
}

INSTANTIATE_TEST_SUITE_P(Settings, Relayd, testing::ValuesIn(relayd_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// With debugging on, "-dd" follows "-B" and the relay's output goes to the
// system log through the logger.
TEST(RelaydDebug, OutputReachesTheSystemLog) {
    sys_overlay radios("/sys/class", radio_files(1));
    factory_settings(client_bridge);
    set_all({{"wlan0_relayd_debug", "1"}});
    stub_set("relayd", 0, "relayd: bridging br0 and wlan0\n");
    start_stabridge();
    EXPECT_EQ(wait_calls_of("relayd", 1),
              std::vector<std::string>{"relayd -I br0 -I wlan0 -L 192.168.1.1 -D -B -dd"});
    EXPECT_TRUE(wait_log_contains("relayd: bridging br0 and wlan0")) << sandbox_log();
}

TEST(RelaydStop, EndsTheRelay) {
    fake_daemon("relayd");
    stop_stabridge();
    EXPECT_TRUE(wait_gone("relayd"));
    EXPECT_TRUE(wait_log_contains("Client Bridge Relay Daemon successfully stopped"));
}

// ---- PPPoE relay ---------------------------------------------------------------

// The router's WAN port ixp0 faces the ISP's access concentrator; the LAN
// client sits behind br0.
void pppoe_network() {
    must_run({"ip", "netns", "add", "isp"});
    must_run({"ip", "netns", "add", "lan"});
    must_run({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "eth0", "netns", "isp"});
    must_run({"ip", "link", "add", "br0", "type", "bridge"});
    must_run({"ip", "link", "add", "ixp1", "type", "veth", "peer", "name", "eth0", "netns", "lan"});
    must_run({"ip", "link", "set", "ixp1", "master", "br0"});
    for (const char *dev : {"ixp0", "ixp1", "br0"})
        must_run({"ip", "link", "set", dev, "up"});
    for (const char *ns : {"isp", "lan"})
        must_run({"ip", "-n", ns, "link", "set", "eth0", "up"});
}

// Discovery from the LAN client: the access concentrators that answer.
run_result discover() {
    return run_capture(
        {"ip", "netns", "exec", "lan", "timeout", "10", "pppoe", "-I", "eth0", "-A", "-t", "1"});
}

class PppoeRelay : public testing::Test {
  protected:
    void SetUp() override {
        pppoe_network();
        // The concentrator answers discovery; a session would need the
        // kernel's PPP, which is not here.
        ac_ = fork();
        if (ac_ == 0) {
            execlp("ip", "ip", "netns", "exec", "isp", "pppoe-server", "-F", "-I", "eth0", "-C",
                   "qz-isp-ac", static_cast<char *>(nullptr));
            _exit(127);
        }
    }
    void TearDown() override {
        if (ac_ > 0) kill(ac_, SIGTERM);
    }
    pid_t ac_ = -1;
};

TEST_F(PppoeRelay, LanClientFindsTheWanConcentratorThroughIt) {
    factory_settings({{"wan_ifname", "ixp0"}, {"pppoerelay_enable", "1"}});
    start_pppoerelay();
    EXPECT_TRUE(wait_log_contains("pppoe-relay -S ixp0 -C br0"));
    const run_result r = discover();
    EXPECT_NE(r.out.find("Access-Concentrator: qz-isp-ac"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("Got a Relay-ID"), std::string::npos) << "not through the relay";

    // Control case: without the relay nothing answers.
    stop_pppoerelay();
    EXPECT_TRUE(wait_gone("pppoe-relay"));
    const run_result alone = discover();
    EXPECT_EQ(alone.out.find("Access-Concentrator"), std::string::npos) << alone.out;
}

TEST_F(PppoeRelay, OffOrWithoutAUsableWanInterfaceNoRelayRuns) {
    for (const settings &s : {settings{{"wan_ifname", "ixp0"}, {"pppoerelay_enable", "0"}},
                              settings{{"wan_ifname", "ixp0 -F"}, {"pppoerelay_enable", "1"}}}) {
        factory_settings(s);
        start_pppoerelay();
        EXPECT_EQ(pidof("pppoe-relay"), -1) << s[0].second;
    }
    EXPECT_TRUE(wait_log_contains("wan_ifname: entry \"ixp0 -F\" left out"));
}

} // namespace
