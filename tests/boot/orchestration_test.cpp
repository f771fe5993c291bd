// The boot-failure counter, the settings-and-files step after the drivers, and
// the ordered start and stop of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {

// Values read from /proc end in a newline, which would spoil a comparison with the bare number.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Everything logged so far has reached the log file.
void flush_log() {
    // The counter gives each call a mark of its own, so the wait cannot be satisfied by the mark
    // of an earlier call. As the log keeps its order, finding the mark means that what was logged
    // before it is there too. A failed ASSERT leaves this helper but not the calling test.
    static int n = 0;
    std::string mark = "flush " + std::to_string(++n);
    qz_loginfo("test", "%s", mark.c_str());
    ASSERT_TRUE(wait_log_contains("test[" + std::to_string(getpid()) + "]: " + mark));
}

std::set<std::string> store_keys() {
    std::set<std::string> keys;
    for (const auto &[k, v] : nvram_getall_pairs())
        keys.insert(k);
    return keys;
}

// The table ends at an entry without a name; a key that is not in it gives "".
std::string factory_value(const std::string &key) {
    for (const nvram_tuple *t = load_defaults(); t->name; t++)
        if (key == t->name) return t->value;
    return "";
}

bool trace_has(const std::string &line) {
    std::vector<std::string> t = sandbox_trace();
    return std::find(t.begin(), t.end(), line) != t.end();
}

// The trace lines of a sequence: "step <name>" for each of its steps, and the
// call of a stand-in (a platform command, a script) as it records it when
// written "!<call>".
std::vector<std::string> steps(std::initializer_list<std::string_view> items) {
    // For example, "start_lan" becomes "step start_lan", and "!startservice_f modules_wait"
    // becomes "startservice_f modules_wait".
    std::vector<std::string> out;
    for (std::string_view item : items)
        out.push_back(item.starts_with('!') ? std::string(item.substr(1))
                                            : "step " + std::string(item));
    return out;
}

} // namespace

// ---- Boot-failure counter ------------------------------------------------------

struct count_case {
    const char *name;
    const char *boot_fails;   // null: unset
    const char *no_bootfails; // null: unset
    const char *log_line;     // null: nothing logged under "init"
    const char *fails_after;  // null: unset
    // Must not be null, as it is compared directly; "3" is the value the test stores beforehand
    // and so means untouched.
    const char *last_fail_after;
};

// googletest finds this by argument type and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const count_case &c, std::ostream *os) {
    *os << c.name;
}

class BootFailCounter : public testing::TestWithParam<count_case> {};

TEST_P(BootFailCounter, CountsWithoutReset) {
    const count_case &c = GetParam();
    // Null leaves the key unset, which is a different case from storing an empty value.
    if (c.boot_fails) nvram_set("boot_fails", c.boot_fails);
    if (c.no_bootfails) nvram_set("no_bootfails", c.no_bootfails);
    nvram_set("boot_last_fail", "3");
    // An ordinary setting that a reset would wipe; finding it intact at the end shows that none
    // took place.
    nvram_set("lan_ipaddr", "10.1.2.3");
    start_check_bootfails();
    // Needed before reading the log, above all for the cases that expect no line: without it, a
    // late message would go unnoticed.
    flush_log();
    std::string log = sandbox_log();
    if (c.log_line) {
        EXPECT_NE(log.find(std::string("init[") + std::to_string(getpid()) + "]: " + c.log_line),
                  std::string::npos)
            << log;
    } else {
        EXPECT_EQ(log.find("init["), std::string::npos) << log;
    }
    // An unset key and an empty one both read as "", so existence is compared on its own.
    EXPECT_EQ(nvram_exists("boot_fails"), c.fails_after != nullptr);
    EXPECT_EQ(nvram_safe_get("boot_fails"), c.fails_after ? c.fails_after : "");
    EXPECT_EQ(nvram_safe_get("boot_last_fail"), c.last_fail_after);
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "10.1.2.3"); // no reset
    EXPECT_FALSE(trace_has("init SIGTERM"));
}

// A count that is missing, zero or negative starts at 1 and leaves boot_last_fail alone. Counts 1
// and 3 go up by one and are copied there, so 3 ends as 4 in both keys. At 7 nothing changes any
// more, and with no_bootfails set nothing is logged or counted. The counts that trigger a reset, 4
// and 5, have their own tests below.
INSTANTIATE_TEST_SUITE_P(
    Cases, BootFailCounter,
    testing::Values(
        count_case{"FirstBoot", nullptr, nullptr, "no previous bootfails detected! (all ok)", "1",
                   "3"},
        count_case{"ZeroCount", "0", nullptr, "no previous bootfails detected! (all ok)", "1", "3"},
        // A count below zero is none at all, not failures to count on from.
        count_case{"NegativeCount", "-3", nullptr, "no previous bootfails detected! (all ok)", "1",
                   "3"},
        count_case{"OneFailure", "1", nullptr, "boot failed 1 times, will reset after 5 attempts",
                   "2", "2"},
        count_case{"ThreeFailures", "3", nullptr,
                   "boot failed 3 times, will reset after 5 attempts", "4", "4"},
        count_case{"Hopeless", "7", nullptr,
                   "boot still failed after reset. hopeless. do not alter count anymore", "7", "3"},
        count_case{"SwitchedOff", "3", "1", nullptr, "3", "3"},
        count_case{"SwitchedOffAtTheResetCount", "4", "1", nullptr, "4", "3"},
        count_case{"SwitchedOffFirstBoot", nullptr, "1", nullptr, nullptr, "3"}),
    [](const testing::TestParamInfo<count_case> &i) { return std::string(i.param.name); });

// A stored 4 is first logged and counted up to 5, which reaches the limit and triggers the reset
// in the same call. The two switches ask for closed radios and for the LAN address to be carried
// over the reset.
TEST(BootFailReset, FourFailuresResetKeepTheLanAddressAndDisableTheRadios) {
    nvram_set("boot_fails", "4");
    nvram_set("boot_fail_open", "0");
    nvram_set("boot_fail_keepip", "1");
    nvram_set("lan_ipaddr", "10.1.2.3");
    nvram_set("lan_netmask", "255.255.0.0");
    nvram_set("lan_gateway", "10.1.0.254.and.a.long.tail.to.be.cut");
    // Stands for the ordinary settings: it is missing from the expected keys below, so the reset
    // must remove it.
    nvram_set("wan_proto", "pppoe");
    start_check_bootfails(); // sleeps its 20 seconds after signalling process 1
    flush_log();
    std::string log = sandbox_log();
    size_t first = log.find("boot failed 4 times, will reset after 5 attempts");
    size_t reset = log.find("boot failed 5 times, do reset and reboot");
    // Both positions must be valid before they are compared, because npos is the largest size_t
    // and would distort the order check.
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(reset, std::string::npos) << log;
    EXPECT_LT(first, reset);

    // The comparison is with the complete key set, so a setting that survived the reset by
    // accident fails the test as much as one that was not put back.
    std::set<std::string> keys = {"boot_fails", "boot_last_fail", "router_name",
                                  "lan_ipaddr", "lan_netmask",    "lan_gateway"};
    // Both naming schemes are written for radios 0 to 3, whether or not such a radio exists in the
    // store beforehand.
    for (int i = 0; i < 4; i++) {
        keys.insert("wlan" + std::to_string(i) + "_net_mode");
        keys.insert("wl" + std::to_string(i) + "_net_mode");
        EXPECT_EQ(nvram_nget("wlan%d_net_mode", i), "disabled");
        EXPECT_EQ(nvram_nget("wl%d_net_mode", i), "disabled");
    }
    EXPECT_EQ(store_keys(), keys);
    // The count ends at 6 whether it began at 4 or at 5, one past the attempt that caused the
    // reset.
    EXPECT_EQ(nvram_safe_get("boot_fails"), "6");
    EXPECT_EQ(nvram_safe_get("boot_last_fail"), "6");
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "10.1.2.3");
    EXPECT_EQ(nvram_safe_get("lan_netmask"), "255.255.0.0");
    EXPECT_EQ(nvram_safe_get("lan_gateway"), "10.1.0.254.and.a.long.tail.to.b"); // 31 characters
    EXPECT_TRUE(trace_has("init SIGTERM"));
}

// A stored 5 is already at the limit, so the announcement of a later reset is not logged.
// boot_fail_open leaves the radios without a disabling key, and with boot_fail_keepip unset the
// LAN address goes too.
TEST(BootFailReset, FiveFailuresOpenRadiosAndForgetTheLanAddress) {
    nvram_set("boot_fails", "5");
    nvram_set("boot_fail_open", "1");
    nvram_set("lan_ipaddr", "10.1.2.3");
    // Must vanish with the rest and not come back as "disabled", which is what sets this case
    // apart from the one above.
    nvram_set("wlan0_net_mode", "mixed");
    start_check_bootfails();
    flush_log();
    std::string log = sandbox_log();
    EXPECT_EQ(log.find("will reset after 5 attempts"), std::string::npos) << log;
    EXPECT_NE(log.find("boot failed 5 times, do reset and reboot"), std::string::npos) << log;
    // router_name keeps the next boot's defaults from wiping the count again.
    EXPECT_EQ(store_keys(), (std::set<std::string>{"boot_fails", "boot_last_fail", "router_name"}));
    EXPECT_EQ(nvram_safe_get("boot_fails"), "6");
    EXPECT_EQ(nvram_safe_get("router_name"), factory_value("router_name"));
    EXPECT_TRUE(trace_has("init SIGTERM"));
}

// A stored count becomes 0 whatever it was, while an unset one stays unset: the function must not
// create the key.
TEST(BootFailReset, ResetBootfailsClearsOnlyACount) {
    struct reset_case {
        const char *before; // null: unset
        bool set_after;
        const char *after;
    };
    const reset_case cases[] = {
        {"3", true, "0"}, {"6", true, "0"}, {"0", true, "0"}, {nullptr, false, ""}};
    for (const reset_case &c : cases) {
        SCOPED_TRACE(c.before ? c.before : "unset");
        // The rounds share one store, so the count left by the round before has to go first.
        nvram_unset("boot_fails");
        if (c.before) nvram_set("boot_fails", c.before);
        start_reset_bootfails();
        EXPECT_EQ(nvram_exists("boot_fails"), c.set_after);
        EXPECT_EQ(nvram_safe_get("boot_fails"), c.after);
    }
}

// ---- After the drivers: settings, system files, banner ---------------------------

TEST(PostSysinit, SetsUpTheSystemFilesAndKernelSwitches) {
    // Serves as the host name checked below. Its presence also keeps the defaults step from
    // treating the store as new and wiping the settings made here.
    nvram_set("router_name", "gw");
    nvram_set("http_passwd", "$1$abcdefgh$0123456789abcdefghijkl");
    // Left over from an earlier run, the flag must be back at 0 after the step.
    nvram_set("ntp_done", "1");
    start_post_sysinit();
    EXPECT_EQ(nvram_safe_get("ntp_done"), "0");
    EXPECT_EQ(trimmed(read_text("/proc/sys/net/ipv4/ip_forward")), "1");
    // This is the interval written when none is stored; a stored one takes precedence, as a later
    // test shows.
    EXPECT_EQ(trimmed(read_text("/proc/sys/vm/dirty_writeback_centisecs")), "1500");
    EXPECT_NE(read_text("/tmp/etc/passwd").find("root:$1$abcdefgh$"), std::string::npos);
    EXPECT_EQ(read_text("/proc/sys/kernel/hostname"), "gw\n");
    EXPECT_NE(access("/tmp/hosts", F_OK), 0); // the LAN start writes it, not this step
}

// The store is migrated first and then completed with defaults, so the steps that write files and
// the host name from it find settled values.
TEST(PostSysinit, StepsInOrder) {
    nvram_set("router_name", "gw");
    start_post_sysinit();
    expect_trace_order(steps({"start_nvram", "start_restore_defaults", "set_tcp_congestion",
                              "start_mkfiles", "start_hostname", "stop_httpd"}));
}

TEST(PostSysinit, StoredWritebackIntervalIsWritten) {
    nvram_set("router_name", "gw");
    nvram_set("vm.dirty_writeback_centisecs", "700");
    start_post_sysinit();
    EXPECT_EQ(trimmed(read_text("/proc/sys/vm/dirty_writeback_centisecs")), "700");
}

// The board line shows alternate_name as soon as the key exists, even when it is empty, and
// QZ_BOARD when it is unset.
TEST(PostSysinit, LoginBannerNamesRouterAndBoard) {
    struct banner_case {
        const char *alternate_name; // null: unset
        const char *board_line;
    };
    const banner_case cases[] = {
        {nullptr, "Board: Gateworks Avila GW2348-4\n"},
        {"", "Board: \n"}, // present but empty: the board name is not used
        {"Office AP", "Board: Office AP\n"},
    };
    for (const banner_case &c : cases) {
        SCOPED_TRACE(c.alternate_name ? c.alternate_name : "unset");
        nvram_set("router_name", "gw");
        nvram_set("QZ_BOARD", "Gateworks Avila GW2348-4");
        // Clears the name set by the round before, so the null case really runs without the key.
        nvram_unset("alternate_name");
        if (c.alternate_name) nvram_set("alternate_name", c.alternate_name);
        start_post_sysinit();
        std::string banner = read_text("/tmp/loginprompt");
        EXPECT_EQ(banner.substr(0, 3), "gw\n");
        // The newline in front and the one ending board_line pin a whole line. For the empty name
        // that is "Board: " with nothing after it, which a looser search would also find in front
        // of a name.
        EXPECT_NE(banner.find(std::string("\n") + c.board_line), std::string::npos) << banner;
        EXPECT_NE(banner.find("All rights reserved."), std::string::npos) << banner;
    }
}

// The board type comes from the board file. Two types get "et0", and the third is the control that
// must leave the key without a value.
TEST(PostSysinit, TwoBoardTypesNeedTheVlan2Name) {
    struct board_case {
        const char *type;
        bool et0;
    };
    for (board_case c : {board_case{"23318", true}, {"18199", true}, {"11018", false}}) {
        SCOPED_TRACE(c.type);
        write_text("/etc/qz_board", std::string("type=") + c.type + "\n");
        nvram_set("router_name", "gw");
        // Without this, the control case would still see the "et0" stored by the case before it.
        nvram_unset("vlan2hwname");
        start_post_sysinit();
        EXPECT_EQ(nvram_safe_get("vlan2hwname"), c.et0 ? "et0" : "");
    }
}

// ---- Start and stop of the whole system -------------------------------------------

TEST(InitStart, RunsTheNetworkBaseServicesWanAndPortalsInOrder) {
    stand_in("startservices");
    stand_in("startservice_f");
    nvram_set("boot_fails", "2");
    // Goes through the dispatcher as a separate process, so the lookup of the service name is
    // exercised together with the step itself.
    run_result r = run_capture({"/sbin/service", "init_start", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two services appear twice on purpose. The VLAN setup runs before the bridges and again after
    // the LAN is up, and the reset button is started early and then restarted near the end, just
    // before the modules_wait hand-over.
    expect_trace_order(
        steps({"start_init_start", "set_tcp_congestion", "start_syslog",
               "start_ipv6",       "start_resetbutton",  "start_setup_vlans",
               "start_bridging",   "start_lan",          "start_setup_vlans",
               "start_bonding",    "start_stabridge",    "start_vlantagging",
               "start_bridgesif",  "!startservices",     "start_wan_boot",
               "start_ttraff",     "start_radio_on",     "start_radio_timer",
               "start_chilli",     "start_wifidog",      "start_httpd",
               "stop_resetbutton", "start_resetbutton",  "!startservice_f modules_wait"}));
    EXPECT_EQ(nvram_safe_get("sysup"), "1");
    EXPECT_EQ(nvram_safe_get("boot_fails"), "0"); // the boot counts as good
}

// With both keys set, start_radio_off takes the place that start_radio_on has in a normal start.
TEST(InitStart, RadioButtonKeepsTheRadiosOffAtBoot) {
    stand_in("startservices");
    stand_in("startservice_f");
    nvram_set("radiooff_button", "1");
    nvram_set("radiooff_boot_off", "1");
    start_init_start();
    expect_trace_order(steps({"start_ttraff", "start_radio_off", "start_radio_timer"}));
    // The order check alone would not show an additional start_radio_on, so the whole trace is
    // searched for it.
    for (const std::string &line : sandbox_trace_all())
        EXPECT_NE(line, "step start_radio_on");
}

// The general setting is copied to the key of the first radio, which was unset before.
TEST(InitStart, CopiesTheLazyWdsSetting) {
    stand_in("startservices");
    stand_in("startservice_f");
    nvram_set("wl_lazy_wds", "1");
    start_init_start();
    EXPECT_EQ(nvram_safe_get("wl0_lazy_wds"), "1");
}

TEST(InitStop, KillsTheDhcpClientThenStopsInOrderAndRunsTheShutdownScripts) {
    stand_in("stopservices");
    // The script writes to the same trace as the steps, so its place after start_run_rc_shutdown
    // can be checked with them.
    write_text("/etc/config/K10last", "#!/bin/sh\necho K10last >>/qz/trace\n", 0755);
    // A process named udhcpc that would outlive a plain SIGTERM.
    pid_t dhcp = start_named_process("udhcpc", "udhcpc", "", true);
    // Makes sure the process can already be found by its name; otherwise the stop could miss it
    // and the wait below would not end.
    ASSERT_EQ(pidof("udhcpc"), dhcp);

    run_result r = run_capture({"/sbin/service", "init_stop", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    int status = 0;
    // The process is a child of the test, so it stays a zombie until it is waited for here. Its
    // status names the signal that ended it, which must be SIGKILL because this one holds out
    // against SIGTERM.
    ASSERT_EQ(waitpid(dhcp, &status, 0), dhcp);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The ordinary services stop first, and the LAN goes down after the WAN, the bridges and the
    // VLAN tagging that were brought up around it. The shutdown scripts come last.
    expect_trace_order(steps({"start_init_stop", "!stopservices", "stop_radio_timer", "stop_ttraff",
                              "stop_wan", "stop_stabridge", "stop_bridging", "stop_bonding",
                              "stop_bridgesif", "stop_vlantagging", "stop_lan", "stop_resetbutton",
                              "stop_ipv6", "start_run_rc_shutdown", "!K10last"}));
}

TEST(ModulesWait, RunsRcsFilesStartupScriptsAndTheStartupScriptInOrder) {
    // Builds a script that appends its tag to one shared file, so the order of the lines there is
    // the order in which the scripts ran.
    auto marker = [](const std::string &path, const std::string &tag) {
        write_text(path, "#!/bin/sh\necho " + tag + " >>/tmp/ran\n", 0755);
    };
    marker("/etc/init.d/rcS", "etc-rcS");
    marker("/opt/etc/init.d/rcS", "opt-rcS");
    marker("/jffs/etc/init.d/rcS", "jffs-rcS");
    marker("/mmc/etc/init.d/rcS", "mmc-rcS");
    marker("/jffs/etc/config/a.startup", "a.startup");
    marker("/opt/etc/init.d/S10x", "S10x");
    // The stored start-up script takes its turn between the .startup files and the S scripts, as
    // the expected text shows.
    nvram_set("rc_startup", "echo rc_startup >>/tmp/ran");
    nvram_set("rc_custom", "echo custom >>/tmp/ran");
    start_modules_wait();
    EXPECT_EQ(read_text("/tmp/ran"),
              "etc-rcS\nopt-rcS\njffs-rcS\nmmc-rcS\na.startup\nrc_startup\nS10x\n");
    // The custom script is written for the administrator, not run.
    EXPECT_EQ(read_text("/tmp/.rc_custom"), "echo custom >>/tmp/ran");
    // The script is ready to run, but for its owner alone.
    EXPECT_EQ(mode_of("/tmp/.rc_custom"), 0700u);
}

// With one of the four rcS files present, its line must be the sole output. The missing ones
// neither stop the sequence nor leave a trace, and with rc_custom unset no custom script is
// written.
TEST(ModulesWait, MissingRcsFilesAreSkipped) {
    write_text("/jffs/etc/init.d/rcS", "#!/bin/sh\necho jffs-rcS >>/tmp/ran\n", 0755);
    start_modules_wait();
    EXPECT_EQ(read_text("/tmp/ran"), "jffs-rcS\n");
    EXPECT_NE(access("/tmp/.rc_custom", F_OK), 0);
}

TEST(OrdinaryServices, StartservicesAndStopservicesWalkTheSetInOppositeOrders) {
    // The dispatcher itself is replaced by a recorder for this test; the
    // commands run from a copy of the program under their own names.
    for (const char *cmd : {"startservices", "stopservices"})
        ASSERT_EQ(run_capture({"cp", "/sbin/service", std::string("/tmp/") + cmd}).status, 0);
    // The recorder notes its arguments, so a call for the cron service shows up as "cron start".
    write_text("/tmp/service", "#!/bin/sh\necho \"$*\" >>/tmp/ran\n", 0755);
    // The bind mount hides the real program, which is why the two copies had to be made first.
    // They choose their command from the name they are run under.
    ASSERT_EQ(run_capture({"mount", "--bind", "/tmp/service", "/sbin/service"}).status, 0);
    ASSERT_EQ(run_capture({"/tmp/startservices"}).status, 0);
    std::string started = read_text("/tmp/ran");
    // The recorder appends, so the file must go before the stop run or its list would follow the
    // start list.
    unlink("/tmp/ran");
    ASSERT_EQ(run_capture({"/tmp/stopservices"}).status, 0);
    std::string stopped = read_text("/tmp/ran");

    // Listed in start order; the stop list is built from the same names read backwards.
    const std::vector<std::string> set = {"cron",       "watchdog", "dnsmasq",  "sshd",
                                          "telnetd",    "snmp",     "hwmon",    "notifier",
                                          "wol",        "nstxd",    "iptqueue", "vncrepeater",
                                          "pppoerelay", "pptpd",    "olsrd",    "openvpnserversys"};
    std::string want_start, want_stop;
    for (const std::string &s : set)
        want_start += s + " start\n";
    for (auto it = set.rbegin(); it != set.rend(); ++it)
        want_stop += *it + " stop\n";
    EXPECT_EQ(started, want_start);
    EXPECT_EQ(stopped, want_stop);
    // The recorder accepts any name, so the comparison above would pass for a service that does
    // not exist. This loop ties each name to a row of the real table that has both a start and a
    // stop function.
    for (const std::string &s : set) {
        const service_entry *e = nullptr;
        for (const service_entry &row : service_table)
            if (s == row.name) e = &row;
        // Leaves the test when a name has no row, before the null pointer would be used below.
        ASSERT_NE(e, nullptr) << s;
        EXPECT_TRUE(e->start && e->stop) << s;
    }
}
