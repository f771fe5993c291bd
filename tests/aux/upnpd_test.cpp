// The UPnP daemon's start and stop: launched once for the WAN interface,
// signalled while it runs, stopped when switched off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

const char *const usr1_record = "/tmp/upnpd.usr1";

struct upnp_case {
    const char *name;
    // The first entry must be upnp_enable, because the test looks at the value of entry 0 to
    // decide whether to remove that key.
    settings values;
    bool running_before;
    std::vector<std::string> launched; // the stand-in's calls
    bool running_after;
    std::string signalled; // what the running daemon recorded
    bool pid_file_kept;    // a stop removes it
};

const upnp_case upnp_cases[] = {
    {"starts_for_the_wan", {{"upnp_enable", "1"}}, false, {"upnpd -D -W eth1"}, false, "", true},
    {"pppoe_wan",
     {{"upnp_enable", "1"}, {"wan_proto", "pppoe"}},
     false,
     {"upnpd -D -W ppp0"},
     false,
     "",
     true},
    {"running_gets_only_sigusr1", {{"upnp_enable", "1"}}, true, {}, true, "USR1\n", true},
    {"switched_off_stops_it", {{"upnp_enable", "0"}}, true, {}, false, "", false},
    // Only an explicit 1 starts a daemon that opens WAN ports.
    {"unset_switch_stops_it", {{"upnp_enable", ""}}, true, {}, false, "", false},
    {"garbled_switch_stays_off", {{"upnp_enable", "1 "}}, false, {}, false, "", false},
    {"wan_disabled_leaves_it_alone",
     {{"upnp_enable", "0"}, {"wan_proto", "disabled"}},
     true,
     {},
     true,
     "",
     true},
    {"wan_name_not_an_interface",
     {{"upnp_enable", "1"}, {"wan_ifname", "eth1 -L 0.0.0.0"}},
     false,
     {},
     false,
     "",
     true},
};

void PrintTo(const upnp_case &c, std::ostream *os) {
    *os << c.name;
}

class Upnpd : public testing::TestWithParam<upnp_case> {};

TEST_P(Upnpd, StartDecides) {
    const upnp_case &c = GetParam();
    factory_settings({{"wan_ifname", "eth1"}});
    // Applied after the common WAN name, so a row can replace it, as wan_name_not_an_interface
    // does.
    set_all(c.values);
    // An empty value in a row stands for a key that does not exist, which differs from one stored
    // as an empty string.
    if (c.values[0].second.empty()) nvram_unset("upnp_enable");
    if (c.running_before) fake_daemon_recording_usr1("upnpd", usr1_record);
    // Written in each row, even where nothing runs, so that a missing file afterwards shows that
    // the stop path was taken.
    write_text("/var/run/upnpd.pid", "1\n");
    start_upnpd();
    EXPECT_EQ(wait_calls_of("upnpd", c.launched.size()), c.launched);
    if (c.running_after) {
        EXPECT_NE(pidof("upnpd"), -1);
        // The signal is handled in another process at its own time, so the record is polled for up
        // to 200 times 10 ms, about 2 seconds. Where no signal is expected, the loop ends as soon
        // as the record reads as empty.
        for (int i = 0; i < 200 && read_text(usr1_record) != c.signalled; ++i)
            usleep(10000);
        EXPECT_EQ(read_text(usr1_record), c.signalled);
    } else {
        EXPECT_TRUE(wait_gone("upnpd"));
    }
    EXPECT_EQ(f_exists("/var/run/upnpd.pid"), c.pid_file_kept);
}

INSTANTIATE_TEST_SUITE_P(Settings, Upnpd, testing::ValuesIn(upnp_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(UpnpdStop, EndsTheDaemonAndRemovesItsPidFile) {
    factory_settings();
    fake_daemon("upnpd");
    write_text("/var/run/upnpd.pid", "1\n");
    stop_upnpd();
    EXPECT_TRUE(wait_gone("upnpd"));
    EXPECT_FALSE(f_exists("/var/run/upnpd.pid"));
    EXPECT_TRUE(wait_log_contains("daemon successfully stopped"));
}

} // namespace
