// Which daemons the zebra start hands to the watchdog for the words of
// wk_mode, and the stop of the whole suite.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/routing_daemons.h"

using namespace dynamic_test;

namespace {

struct start_case {
    const char *name;
    settings values;
    std::vector<const char *> unset;
    const char *daemons; // after "zebra" on the watchdog's line; null: no watchdog
    const char *err;     // on standard error
};
void PrintTo(const start_case &c, std::ostream *os) {
    *os << c.name;
}

const start_case start_cases[] = {
    // BGP needs a RIP version on somewhere (or a stored zebra configuration).
    {"ospf_bgp_without_rip",
     {{"wk_mode", "ospf bgp"}, {"routing_bgp_as", "65001"}},
     {},
     " ospfd",
     ""},
    {"every_mode",
     {{"wk_mode", "gateway ospf ospf6 bgp router"},
      {"dr_lan_tx", "2"},
      {"routing_bgp_as", "65001"}},
     {},
     " ospfd ospf6d bgpd ripd",
     ""},
    // A word given again is skipped, so no daemon runs twice.
    {"words_repeated",
     {{"wk_mode", "ospf ospf6 ospf router ospf6 router ospf"}, {"dr_wan_rx", "1 2"}},
     {},
     " ospfd ospf6d ripd",
     ""},
    {"rip_with_nothing_to_do", {{"wk_mode", "router"}}, {}, nullptr, "zebra disabled.\n"},
    // An unset version counts as "0", one ripd cannot read as well.
    {"rip_versions_unset_or_bad",
     {{"wk_mode", "router"}, {"dr_lan_rx", "3"}, {"dr_wan_rx", "two"}},
     {"dr_lan_tx", "dr_wan_tx"},
     nullptr,
     "zebra disabled.\n"},
    {"stored_zebra_lets_bgp_run",
     {{"wk_mode", "bgp"}, {"zebra_copt", "1"}, {"routing_bgp_as", "65001"}},
     {},
     " bgpd",
     ""},
    // Without an AS number bgpd has nothing to run with.
    {"bgp_without_as", {{"wk_mode", "bgp"}, {"dr_lan_tx", "2"}}, {}, nullptr, ""},
    {"gateway_only", {{"wk_mode", "gateway"}}, {}, nullptr, ""},
    // olsr is the mesh daemon's own service.
    {"olsr_and_ospf", {{"wk_mode", "olsr ospf"}}, {}, " ospfd", ""},
};

class ZebraStart : public testing::TestWithParam<start_case> {};

TEST_P(ZebraStart, HandsTheWatchdogTheDaemonsOfWkMode) {
    const start_case &c = GetParam();
    router_links();
    router_settings(c.values);
    for (const char *key : c.unset)
        nvram_unset(key);
    run_result r = service({"zebra", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    const std::vector<std::string> calls = calls_of("watchquagga");
    if (!c.daemons) {
        EXPECT_TRUE(calls.empty()) << calls.front();
        EXPECT_EQ(sandbox_log().find("successfully initiated"), std::string::npos);
        return;
    }
    const std::string line = std::string("watchquagga -dz -r %s -d zebra") + c.daemons;
    EXPECT_EQ(calls, std::vector<std::string>{line});
    EXPECT_TRUE(wait_log_contains(std::string("(watchquagga -dz -r '%s -d' zebra") + c.daemons +
                                  ") successfully initiated"));
    EXPECT_TRUE(f_exists("/tmp/zebra.conf"));
    for (const char *d : {"ospfd", "ospf6d", "bgpd", "ripd"})
        EXPECT_EQ(f_exists(std::string("/tmp/") + d + ".conf"),
                  std::string(c.daemons).find(std::string(" ") + d) != std::string::npos)
            << d;
}

INSTANTIATE_TEST_SUITE_P(Modes, ZebraStart, testing::ValuesIn(start_cases),
                         [](const testing::TestParamInfo<start_case> &i) { return i.param.name; });

TEST(ZebraStart, BgpWithoutAsNumberIsLoggedByKey) {
    router_links();
    router_settings({{"wk_mode", "bgp ospf"}, {"dr_lan_tx", "2"}, {"routing_bgp_as", "65001x"}});
    EXPECT_EQ(service({"zebra", "start"}).status, 0);
    EXPECT_EQ(calls_of("watchquagga"),
              std::vector<std::string>{"watchquagga -dz -r %s -d zebra ospfd"});
    EXPECT_TRUE(wait_log_contains("routing_bgp_as left out: no AS number"));
}

TEST(ZebraStart, UnwritableFileLeavesItsDaemonOut) {
    router_links();
    router_settings({{"wk_mode", "ospf router"}, {"dr_lan_tx", "2"}});
    // A directory in the file's place: the rename over it fails.
    ASSERT_EQ(mkdir("/tmp/ripd.conf", 0755), 0);
    write_text("/tmp/ripd.conf/keep", "");
    run_result r = service({"zebra", "start"});
    EXPECT_NE(r.err.find("/tmp/ripd.conf"), std::string::npos) << r.err;
    EXPECT_EQ(calls_of("watchquagga"),
              std::vector<std::string>{"watchquagga -dz -r %s -d zebra ospfd"});
}

TEST(ZebraStop, EndsTheWatchdogFirstThenEveryDaemon) {
    const std::vector<std::string> order = {"watchquagga", "zebra",  "ripd",
                                            "ospfd",       "ospf6d", "bgpd"};
    std::vector<pid_t> pids;
    for (const std::string &name : order)
        pids.push_back(start_named_process(name, name));
    stop_zebra();
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(pidof(order[i]), -1) << order[i];
        end_process(pids[i]);
    }
    // One line per daemon, in the order of the stop.
    ASSERT_TRUE(wait_log_contains("bgpd[", 3000));
    const std::string log = sandbox_log();
    size_t at = 0;
    for (const std::string &name : order) {
        size_t next = log.find(" " + name + "[", at);
        ASSERT_NE(next, std::string::npos) << name << " stopped out of order";
        EXPECT_EQ(log.compare(log.find(": ", next), 29, ": daemon successfully stopped"), 0)
            << name;
        at = next;
    }
}

} // namespace
