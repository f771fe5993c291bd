// Switching restriction rules at run time through the real iptables: the
// `filter` command as the cron lines run it, and `filtersync` against the
// clock of the configured zone.
#include <gtest/gtest.h>

#include <ctime>
#include <unistd.h>

#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

namespace {

// lan2wan with jumps to the rules of `active`, and /tmp/.rule as `states`.
void kernel_state(const std::vector<int> &active, const std::string &states) {
    std::string rules = "*filter\n:lan2wan - [0:0]\n";
    for (int n = 1; n <= restriction_rules; ++n)
        rules += strprintf(":grp_%d - [0:0]\n", n);
    for (int n : active)
        rules += strprintf("-A lan2wan -j grp_%d\n", n);
    rules += "COMMIT\n";
    ASSERT_EQ(load_for_real(rules), 0);
    if (states.empty())
        unlink(rule_state_path);
    else
        write_text(rule_state_path, states, 0644);
}

// The jumps of lan2wan in their order, as "1 2 3".
std::string jumps() {
    std::string out;
    for (const std::string &line :
         lines_with(run_capture({"iptables", "-S", "lan2wan"}).out, "-A lan2wan -j grp_")) {
        if (!out.empty()) out += ' ';
        out += line.substr(line.rfind('_') + 1);
    }
    return out;
}

const std::string two_active = "1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";

} // namespace

TEST(RestrictionSwitch, FilterCommand) {
    struct row {
        std::vector<std::string> args;
        int status;
        bool usage;
        const char *jumps; // lan2wan afterwards
        const char *states;
    };
    const row rows[] = {
        {{}, 255, true, "1 2", two_active.c_str()},
        {{"add"}, 255, true, "1 2", two_active.c_str()},
        // Rule 3 goes behind the two active rules, at position 3.
        {{"add", "3"}, 0, false, "1 2 3", "1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
        {{"add", "1"}, 0, false, "1 2", two_active.c_str()},
        {{"del", "1"}, 0, false, "2", "0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},
        {{"del", "7"}, 0, false, "1 2", two_active.c_str()},
        {{"add", "20"}, 0, false, "1 2 20", "1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1,"},
        // Numbers outside 1-20, or no number at all, change nothing.
        {{"add", "0"}, 0, false, "1 2", two_active.c_str()},
        {{"add", "21"}, 0, false, "1 2", two_active.c_str()},
        {{"add", "4294967299"}, 0, false, "1 2", two_active.c_str()},
        {{"add", "-3"}, 0, false, "1 2", two_active.c_str()},
        {{"add", "3x"}, 0, false, "1 2", two_active.c_str()},
        {{"toggle", "3"}, 0, false, "1 2", two_active.c_str()},
    };
    for (const row &r : rows) {
        std::string what;
        for (const std::string &a : r.args)
            what += a + " ";
        SCOPED_TRACE(what);
        kernel_state({1, 2}, two_active);
        std::vector<std::string> argv{"/sbin/filter"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        const run_result res = run_capture(argv);
        EXPECT_EQ(res.status, r.status);
        EXPECT_EQ(res.err, r.usage ? "usage: filter [add|del] number\n" : "");
        EXPECT_EQ(jumps(), r.jumps);
        EXPECT_EQ(read_text(rule_state_path), r.states);
        EXPECT_FALSE(f_exists(fw_lock_path));
    }
}

TEST(RestrictionSwitch, UnusableStateChangesNothing) {
    // A missing file, a link planted in its place, and a file too short for
    // the rule: no iptables change, nothing rewritten.
    write_text("/tmp/victim", two_active, 0644);
    struct row {
        const char *what;
        std::string states; // "" = missing
        bool link;
    };
    const row rows[] = {
        {"missing", "", false},
        {"link", "", true},
        {"short", "1,1,0,", false},
        {"garbage", "x,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        kernel_state({1, 2}, r.states);
        if (r.link) {
            ASSERT_EQ(symlink("/tmp/victim", rule_state_path), 0);
        }
        EXPECT_EQ(run_capture({"/sbin/filter", "add", "5"}).status, 0);
        EXPECT_EQ(run_capture({"/sbin/filter", "del", "4"}).status, 0);
        EXPECT_EQ(jumps(), "1 2");
        EXPECT_EQ(read_text(rule_state_path), r.link ? two_active : r.states);
        unlink(rule_state_path);
    }
    EXPECT_EQ(read_text("/tmp/victim"), two_active);
}

TEST(RestrictionSwitch, StaleCountFallsBackToAppend) {
    // /tmp/.rule counts three active rules, but the chain was loaded with
    // one jump only: the insert at position 4 is refused, the jump appended.
    kernel_state({1}, "1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    EXPECT_EQ(run_capture({"/sbin/filter", "add", "4"}).status, 0);
    EXPECT_EQ(jumps(), "1 4");
    EXPECT_EQ(read_text(rule_state_path), "1,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    EXPECT_TRUE(wait_log_contains("grp_4 appended"));
}

TEST(RestrictionSwitch, SyncFollowsTheClock) {
    nvram_set("time_zone", zone_at(12, 0));
    const std::string d = std::to_string(read_tod_clock().today);
    set_all({
        {"filter_tod1", "11:00 13:00 " + d}, // inside, not yet on: added
        {"filter_tod2", "1:00 2:00 " + d},   // outside, still on: removed
        {"tod2_enabled", "1"},
        {"filter_tod3", "0:0 23:59 0-6"},    // always: left alone
        {"filter_tod4", "11:00 13:00 " + d}, // inside and on already
        {"tod4_enabled", "1"},
        {"filter_tod5", "11:00 13:61 " + d}, // unreadable: off
        {"sfe", "1"},
    });
    kernel_state({2, 3, 4}, "0,1,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    clear_trace();
    EXPECT_EQ(run_capture({"/sbin/service", "filtersync", "main"}).status, 0);
    EXPECT_EQ(jumps(), "1 3 4");
    EXPECT_EQ(read_text(rule_state_path), "1,0,1,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");
    EXPECT_EQ(nvram_safe_get("tod1_enabled"), "1");
    EXPECT_FALSE(nvram_exists("tod2_enabled"));
    // The fast path is stopped around the change and started again.
    expect_trace_order(
        {"step filtersync_main", "rmmod fast-classifier", "modprobe ipv6", "insmod shortcut-fe"});
    // Nothing to change: nothing switched, the fast path left alone.
    clear_trace();
    EXPECT_EQ(run_capture({"/sbin/service", "filtersync", "main"}).status, 0);
    EXPECT_EQ(jumps(), "1 3 4");
    EXPECT_TRUE(sandbox_trace().empty());
    // Without /tmp/.rule there is nothing to follow.
    nvram_set("filter_tod3", "1:00 2:00 " + d);
    nvram_set("tod3_enabled", "1");
    unlink(rule_state_path);
    EXPECT_EQ(run_capture({"/sbin/service", "filtersync", "main"}).status, 0);
    EXPECT_EQ(jumps(), "1 3 4");
    EXPECT_EQ(nvram_safe_get("tod3_enabled"), "1");
}
