// The program as callers see it: texts, streams and exit statuses, the
// listing's column rule, the hook entry and the startservice/stopservice commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/services.h"
#include "platform/nvram.h"
#include "support/sandbox.h"

namespace {

// Runs the program through run_capture under its different names and compares the exit status and
// both output streams, then reads the log and the sandbox trace to see what the call did. Expected
// service lists are built from service_table and follow it when rows change, while a few counts,
// positions and texts are fixed here and have to be updated by hand. Tests that wait for a "call
// ..." line in the log set console_debug beforehand. This text is the exact start of the usage
// output when the program is called as /sbin/service.
const char usage_head[] =
    "/sbin/service servicename start|stop|restart|shutdown|main args... [-f]\n"
    "commands:\n"
    "start    : starts a registered service\n"
    "stop     : stops a registered service\n"
    "restart  : stops a registered service\n"
    "shutdown : shutdown all service\n\n"
    "options:\n"
    "-f : force start of service, no matter if neccessary\n"
    "List of services:\n";

} // namespace

TEST(Cli, UsageCases) {
    for (std::vector<std::string> args : {std::vector<std::string>{"/sbin/service"},
                                          std::vector<std::string>{"/sbin/service", "dnsmasq"}}) {
        run_result r = run_capture(args);
        EXPECT_EQ(r.status, 255);
        // rfind with position 0 can match only at the start, so this is a prefix test; the list
        // that follows the head is checked in the next test.
        EXPECT_EQ(r.out.rfind(usage_head, 0), 0u) << r.out.substr(0, 300);
        EXPECT_EQ(r.err, "");
    }
    run_result r = run_capture({"/sbin/service", "nosuch", "start"});
    // An exit status keeps only the low eight bits, so the dispatcher's -1 arrives here as 255.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "method nosuch not found\n");
    // A known service without the operation says nothing.
    r = run_capture({"/sbin/service", "hostname", "restart"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out + r.err, "");
}

TEST(Cli, ListingFollowsTableAndColumnRule) {
    run_result r = run_capture({"/sbin/service"});
    // sizeof counts the terminating zero of the array, hence the - 1 to land on the first
    // character after the head.
    std::vector<std::string> lines = lines_of(r.out.substr(sizeof(usage_head) - 1));
    std::vector<std::string> listed;
    std::set<std::string> mains;
    bool in_main = false;
    for (const std::string &l : lines) {
        if (l.empty()) continue;
        if (l == "List of main routines:") {
            in_main = true;
            continue;
        }
        ASSERT_EQ(l[0], '\t') << l;
        std::string name = l.substr(1, l.find('\t', 1) - 1);
        // The name fills positions 1 to name.size(), so the padding starts at name.size() + 1 and
        // runs to the first character that is not a tab.
        size_t tabs = l.find_first_not_of('\t', name.size() + 1) - (name.size() + 1);
        // With tab stops every 8 columns the flags line up at column 32. The leading tab puts the
        // name at column 8; a name of 7 ends at 15 and needs three tabs, one of 8 or 15 needs two,
        // and one of 16 ends at 24 and needs one.
        size_t want = name.size() > 15 ? 1 : name.size() >= 8 ? 2 : 3;
        EXPECT_EQ(tabs, want) << l;
        if (in_main)
            mains.insert(name);
        else
            listed.push_back(name);
    }
    // Rows with start or stop, in table order; then every row with main.
    std::vector<std::string> want_listed;
    // Sets drop order and duplicates, so the main routines are compared by name only, while
    // want_listed is a vector because its order counts.
    std::set<std::string> want_mains, names;
    for (const service_entry &e : service_table) {
        names.insert(e.name);
        if (e.start || e.stop) want_listed.push_back(e.name);
        if (e.main) want_mains.insert(e.name);
    }
    // This counts distinct names; adding a service under a new name means raising it.
    EXPECT_EQ(names.size(), 155u);
    EXPECT_EQ(listed, want_listed);
    EXPECT_EQ(mains, want_mains);
    // Lengths 7, 8, 15 and 16 and the radio rows' flags.
    EXPECT_NE(r.out.find("\tdnsmasq\t\t\t[start] [stop] [restart] (native) \n"), std::string::npos);
    EXPECT_NE(r.out.find("\thostname\t\t[start] \n"), std::string::npos);
    EXPECT_NE(r.out.find("\tcheck_bootfails\t\t[start] \n"), std::string::npos);
    EXPECT_NE(r.out.find("\topenvpnserverwan\t[start] [stop] [restart] (emulated) \n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\tradio_on_2\t\t[start] [stop] [restart] (emulated) \n"),
              std::string::npos);
    EXPECT_NE(r.out.find("\tipfmt\t\t\t[main]\n"), std::string::npos);
    EXPECT_NE(r.out.find("\tpptpd\t\t\t[main]\n"), std::string::npos);
}

TEST(Cli, RegistryLookups) {
    // Fixed positions pin the table order, which the listing and the shutdown follow. A row
    // inserted ahead of one of these moves it and fails the test.
    EXPECT_STREQ(service_table[32].name, "restart_dns");
    EXPECT_STREQ(service_table[0].name, "addpppoeconnected");
    EXPECT_STREQ(service_table[154].name, "zebra");
    int with_deps = 0, with_proc = 0;
    for (const service_entry &e : service_table) {
        with_deps += e.deps != nullptr;
        with_proc += e.proc != nullptr;
    }
    EXPECT_EQ(with_deps, 9);
    EXPECT_EQ(with_proc, 8);
}

TEST(Cli, ShutdownOnAnEmptyStoreNamesNoEmptyInterface) {
    // Nothing is configured: no WAN face, no LAN. ifconfig "" would mean
    // no interface at all.
    stand_in("ifconfig");
    EXPECT_EQ(run_capture({"/sbin/service", "shutdown"}).status, 0);
    for (const std::string &line : sandbox_trace())
        if (line.rfind("ifconfig", 0) == 0) {
            // An empty argument shows in the trace as two blanks in a row, or as a trailing blank
            // when it comes last; a call without arguments is the bare word.
            EXPECT_EQ(line.find("  "), std::string::npos) << line;
            EXPECT_NE(line.back(), ' ') << line;
            EXPECT_NE(line, "ifconfig");
        }
}

TEST(Cli, ShutdownStopsEveryServiceInTableOrderAndTheNetworkBaseLast) {
    nvram_set("console_debug", "1");
    run_result r = run_capture({"/sbin/service", "shutdown"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(wait_log_contains("call service for shutdown"));
    const std::set<std::string> base = {"wan",      "vlantagging", "bridgesif",
                                        "bridging", "syslog",      "lan"};
    std::vector<std::string> want;
    for (const service_entry &e : service_table)
        if (e.stop && !base.count(e.name)) want.push_back(std::string("step stop_") + e.name);
    // The order is written out here because iterating over base would give the names
    // alphabetically.
    for (const char *n : {"wan", "vlantagging", "bridgesif", "bridging", "syslog", "lan"})
        want.push_back(std::string("step stop_") + n);
    // In this order; a stop may run steps of its own in between.
    const std::vector<std::string> trace = sandbox_trace_all();
    // at moves on only when the next wanted step turns up. If stop_vlantagging came before
    // stop_wan, it would be passed over, and at would stay on it after stop_wan had matched.
    size_t at = 0;
    for (const std::string &line : trace)
        if (at < want.size() && line == want[at]) ++at;
    // The message is evaluated only when the check fails, and at is then below want.size(), so
    // want[at] exists.
    EXPECT_EQ(at, want.size()) << "missing or out of order: " << want[at];
}

TEST(Cli, PendingListsThePlaceholdersSorted) {
    run_result r = run_capture({"/sbin/service", "--pending"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> ops = lines_of(r.out);
    EXPECT_TRUE(std::is_sorted(ops.begin(), ops.end()));
    const std::set<std::string> unique(ops.begin(), ops.end());
    EXPECT_EQ(unique.size(), ops.size());
    // Written operations are not listed.
    for (const char *op : {"start_lan", "start_dnsmasq", "start_firewall", "restart_chilli",
                           "ipup_main", "start_l2tp", "build_ipv6_firewall"})
        EXPECT_FALSE(unique.count(op)) << op;
    // Each listed start of a registry row says so when called, under the name
    // it is listed by; which ones are left changes as subsystems land.
    for (const service_entry &e : service_table) {
        const std::string op = std::string("start_") + e.name;
        // Only placeholders that belong to a row with a start function can be reached from the
        // command line this way.
        if (!e.start || !unique.count(op)) continue;
        r = run_capture({"/sbin/service", e.name, "start"});
        EXPECT_EQ(r.status, 0) << op;
        EXPECT_TRUE(wait_log_contains(op + " is not built yet")) << op;
        // One call is enough as a sample; once no start is pending, the loop ends without calling
        // anything.
        break;
    }
}

TEST(Cli, OneProgramChosenByItsName) {
    // A platform command by the name of its link.
    ASSERT_EQ(mkdir("/tmp/bin", 0755), 0);
    ASSERT_EQ(symlink("/sbin/service", "/tmp/bin/nvram"), 0);
    run_result r = run_capture({"/tmp/bin/nvram", "set", "chosen=by_name"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram_safe_get("chosen"), "by_name");
    // Any other name is the dispatcher.
    ASSERT_EQ(symlink("/sbin/service", "/tmp/anything"), 0);
    r = run_capture({"/tmp/anything"});
    EXPECT_EQ(r.status, 255);
    // The usage text begins with the path the program was called by, so usage_head, which names
    // /sbin/service, does not fit here.
    EXPECT_EQ(r.out.rfind("/tmp/anything servicename start|stop|restart|shutdown|main", 0), 0u)
        << r.out.substr(0, 200);
    r = run_capture({"/tmp/anything", "nosuch", "start"});
    EXPECT_EQ(r.err, "method nosuch not found\n");
}

TEST(Cli, HookEntryRunsMain) {
    nvram_set("console_debug", "1");
    // The link's name selects the table row, so the call carries neither a service name nor the
    // word main, only main's own arguments.
    ASSERT_EQ(symlink("/sbin/rc", "/tmp/ipfmt"), 0);
    run_result r = run_capture({"/tmp/ipfmt", "a", "b"});
    EXPECT_TRUE(wait_log_contains("call main for ipfmt")) << sandbox_log();
    // /sbin/rc under its own name is the dispatcher.
    r = run_capture({"/sbin/rc", "nosuch", "start"});
    EXPECT_EQ(r.err, "method nosuch not found\n");
}

TEST(Cli, StartserviceAndStopservice) {
    nvram_set("console_debug", "1");
    run_result r = run_capture({"/sbin/startservice", "vpn_modules", "-f"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(wait_log_contains("call start for vpn_modules"));
    // The unload message comes from the start operation, because start_vpn_modules removes the
    // whole module set before it loads anything.
    EXPECT_TRUE(wait_log_contains("vpn modules successfully unloaded"));
    r = run_capture({"/sbin/stopservice", "vpn_modules"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(wait_log_contains("call stop for vpn_modules"));
    r = run_capture({"/sbin/startservice_f", "hostname"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(wait_log_contains("call start for hostname"));
    r = run_capture({"/sbin/startservice"});
    // A missing service name gives 2 here, unlike the 255 of the dispatcher's usage cases.
    EXPECT_EQ(r.status, 2);
}
