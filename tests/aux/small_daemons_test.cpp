// The daemons with nothing but a start condition and a command: when each is
// launched, what its stop ends, and which stops drop their dependency
// snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

// One row of the start table: the settings that differ from the factory configuration, and whether
// the start function should then launch its program.
struct start_case {
    const char *name;
    void (*start)();
    // Serves twice: as the name whose recorded calls are looked up, and as the complete call line
    // expected. A launch with any argument would therefore not compare equal.
    const char *program;
    settings values; // on top of the factory configuration
    bool launched;
};

// Rows with empty settings pin the factory behaviour: the process monitor, watchdog and iptqueue
// start unless switched off, while the notifier stays off until asked for. The radio timer needs
// both a timer switch and a radio whose net mode is not disabled. The factory modes are disabled,
// so radio_timer_no_radio_on sets just the switch and expects no launch.
const start_case start_cases[] = {
    {"wol_on", start_wol, "wol", {{"wol_enable", "1"}}, true},
    {"wol_off", start_wol, "wol", {{"wol_enable", "0"}}, false},
    {"nstxd_on", start_nstxd, "nstxd", {{"nstxd_enable", "1"}}, true},
    {"nstxd_off", start_nstxd, "nstxd", {{"nstxd_enable", "0"}}, false},
    {"process_monitor_default", start_process_monitor, "process_monitor", {}, true},
    {"process_monitor_off",
     start_process_monitor,
     "process_monitor",
     {{"pmonitor_enable", "0"}},
     false},
    {"radio_timer_on",
     start_radio_timer,
     "radio_timer",
     {{"radio1_timer_enable", "1"}, {"wlan1_net_mode", "mixed"}},
     true},
    {"radio_timer_no_radio_on",
     start_radio_timer,
     "radio_timer",
     {{"radio1_timer_enable", "1"}},
     false},
    // All three timers off: nothing, whatever the radios.
    {"radio_timer_all_off",
     start_radio_timer,
     "radio_timer",
     {{"wlan0_net_mode", "mixed"}, {"wlan1_net_mode", "ng-only"}},
     false},
    {"watchdog_default", start_watchdog, "watchdog", {}, true},
    {"watchdog_disabled", start_watchdog, "watchdog", {{"disable_watchdog", "1"}}, false},
    {"notifier_on", start_notifier, "notifier", {{"warn_enabled", "1"}}, true},
    {"notifier_off", start_notifier, "notifier", {}, false},
    {"ttraff_on_wan", start_ttraff, "ttraff", {{"ttraff_enable", "1"}}, true},
    {"ttraff_own_interface",
     start_ttraff,
     "ttraff",
     {{"ttraff_enable", "1"}, {"wan_proto", "disabled"}, {"ttraff_iface", "eth2"}},
     true},
    {"ttraff_nothing_to_count",
     start_ttraff,
     "ttraff",
     {{"ttraff_enable", "1"}, {"wan_proto", "disabled"}},
     false},
    {"ttraff_off", start_ttraff, "ttraff", {{"ttraff_enable", "0"}}, false},
    {"iptqueue_default", start_iptqueue, "iptqueue", {}, true},
    {"iptqueue_off", start_iptqueue, "iptqueue", {{"iptqueue_enable", "0"}}, false},
    {"resetbutton", start_resetbutton, "resetbutton", {}, true},
    {"wland", start_wland, "wland", {}, true},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failure would print the row as raw bytes.
void PrintTo(const start_case &c, std::ostream *os) {
    *os << c.name;
}

class SmallDaemonStart : public testing::TestWithParam<start_case> {};

TEST_P(SmallDaemonStart, LaunchedWithoutArguments) {
    const start_case &c = GetParam();
    // The settings have to be in the store before the start function runs, because its decision
    // depends on them.
    factory_settings(c.values);
    c.start();
    // For wol_on this is a list holding the one string "wol"; for wol_off it is an empty list.
    const std::vector<std::string> want =
        c.launched ? std::vector<std::string>{c.program} : std::vector<std::string>{};
    // Comparing the entire list catches a second launch or an added argument as well as a missing
    // launch.
    EXPECT_EQ(wait_calls_of(c.program, want.size()), want);
}

// The row name becomes the last part of the test name, as in
// Settings/SmallDaemonStart.LaunchedWithoutArguments/wol_on. Names must be unique within the table
// and free of spaces and punctuation, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Settings, SmallDaemonStart, testing::ValuesIn(start_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// One row of the stop table: the process a stop function has to end and the words it logs about
// it.
struct stop_case {
    const char *name;
    void (*stop)();
    // These two may differ from each other and from the function's name: stop_ntpc ends the
    // process ntpclient and logs "Network Time Protocol client successfully stopped".
    const char *process, *description;
    const char *deps; // the snapshot the stop drops, or null
};

const stop_case stop_cases[] = {
    {"wol", stop_wol, "wol", "Wake On LAN Daemon", wol_deps_keys},
    {"nstxd", stop_nstxd, "nstxd", "daemon", nullptr},
    {"process_monitor", stop_process_monitor, "process_monitor", "daemon", nullptr},
    {"radio_timer", stop_radio_timer, "radio_timer", "daemon", nullptr},
    {"watchdog", stop_watchdog, "watchdog", "watchdog timer", nullptr},
    {"notifier", stop_notifier, "notifier", "conntrack notifier", nullptr},
    {"ttraff", stop_ttraff, "ttraff", "traffic counter daemon", ttraff_deps_keys},
    {"iptqueue", stop_iptqueue, "iptqueue", "daemon", nullptr},
    {"resetbutton", stop_resetbutton, "resetbutton", "daemon", nullptr},
    {"wland", stop_wland, "wland", "daemon", nullptr},
    {"ntpc", stop_ntpc, "ntpclient", "Network Time Protocol client", nullptr},
};

void PrintTo(const stop_case &c, std::ostream *os) {
    *os << c.name;
}

class SmallDaemonStop : public testing::TestWithParam<stop_case> {};

TEST_P(SmallDaemonStop, EndsItsDaemon) {
    const stop_case &c = GetParam();
    factory_settings();
    // The first call records the current values of these keys. As long as that snapshot exists and
    // no value changes, a later call returns 0, which the last check relies on.
    nvram_states(notifier_deps_keys);
    // Takes the daemon's own snapshot too, so that there is one for the stop to drop.
    if (c.deps) nvram_states(c.deps);
    fake_daemon(c.process);
    c.stop();
    EXPECT_TRUE(wait_gone(c.process));
    EXPECT_TRUE(wait_log_contains(std::string(c.description) + " successfully stopped"));
    if (c.deps) {
        // No setting changed since the snapshot was taken, so a nonzero result can come just from
        // the snapshot being gone.
        EXPECT_NE(nvram_states(c.deps), 0) << "the snapshot survived the stop";
    }
    // The notifier keeps its snapshot and relies on its process check.
    EXPECT_EQ(nvram_states(notifier_deps_keys), 0);
}

INSTANTIATE_TEST_SUITE_P(Daemons, SmallDaemonStop, testing::ValuesIn(stop_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// Starts that stop their daemon first are restarts; the watchdog is left
// running instead.
TEST(SmallDaemonRestart, RestartsReplaceTheRunningDaemonTheWatchdogStays) {
    // The wland and watchdog starts need no switch, as their rows with empty settings in the start
    // table show.
    factory_settings({{"wol_enable", "1"}, {"ttraff_enable", "1"}});
    for (const char *name : {"wol", "ttraff", "wland", "watchdog"})
        fake_daemon(name);
    start_wol();
    start_ttraff();
    start_wland();
    start_watchdog();
    // A recorded call shows the new launch; the wait_gone checks after it show that the old
    // process was ended as well.
    for (const char *name : {"wol", "ttraff", "wland"})
        EXPECT_EQ(wait_calls_of(name, 1).size(), 1u) << name;
    EXPECT_TRUE(wait_gone("wol"));
    EXPECT_TRUE(wait_gone("ttraff"));
    EXPECT_TRUE(wait_gone("wland"));
    // pidof gives -1 when no process has the name. Together with the empty call list below, this
    // shows that the process still running is the first one and not a replacement.
    EXPECT_NE(pidof("watchdog"), -1);
    EXPECT_TRUE(calls_of("watchdog").empty());
}

} // namespace
