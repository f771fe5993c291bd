// The user's policy rules: each selector reaches `ip rule` as written and
// once, old rules go, and hostile fields run nothing and add nothing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

// A pbr_rule entry: the flags, then fields 1-15 as given (the rest empty).
std::string pbr(const char *flags, const std::map<int, std::string> &fields) {
    std::string entry = flags;
    for (int n = 1; n <= 15; n++) {
        auto at = fields.find(n);
        entry += ":" + (at == fields.end() ? std::string() : at->second);
    }
    return entry;
}

// Each test stores a pbr_rule list, runs set_routes and looks at two results: the rules the kernel
// holds and the ip commands that were run. The second shows attempts that left no rule behind, so
// recording is switched on before any test calls the service.
class PolicyRules : public ::testing::Test {
  protected:
    void SetUp() override {
        nvram_set("lan_gateway", "0.0.0.0");
        nvram_set("wan_proto", "disabled");
        record_ip_calls();
        clear_trace();
    }
};

} // namespace

TEST_F(PolicyRules, EachSelectorReachesTheKernelOnce) {
    struct row {
        std::string entry;
        const char *rule; // as ip rule prints it, after the priority
    };
    // The flags are a hexadecimal mask that chooses the fields to use: 2 is the source, 4 the
    // destination, 8 the priority and 80 the table, while 1 negates the rule. So 8c is 80+8+4, a
    // destination with a priority and a table, and 7080 adds protocol, source port and destination
    // port to the table.
    const row rows[] = {
        {pbr("82", {{1, "192.168.1.5"}, {7, "20"}}), "from 192.168.1.5 lookup 20"},
        {pbr("83", {{1, "192.168.1.6"}, {7, "21"}}), "not from 192.168.1.6 lookup 21"},
        // "0100" is one hundred, not octal 64.
        {pbr("8c", {{2, "10.0.0.0/8"}, {3, "0100"}, {7, "22"}}),
         "from all to 10.0.0.0/8 lookup 22"},
        {pbr("90", {{4, "10"}, {7, "23"}}), "from all tos 0x10 lookup 23"},
        {pbr("A0", {{5, "0x10/0xff"}, {7, "24"}}), "from all fwmark 0x10/0xff lookup 24"},
        {pbr("c0", {{6, "3/4"}, {7, "25"}}), "from all lookup 25 realms 3/4"},
        {pbr("180", {{7, "main"}, {8, "0"}}), "from all lookup main suppress_prefixlength 0"},
        {pbr("8280", {{7, "26"}, {9, "lo"}, {15, "lo"}}), "from all iif lo oif lo lookup 26"},
        {pbr("802", {{1, "192.168.1.7"}, {11, "prohibit"}}), "from 192.168.1.7 prohibit"},
        {pbr("7080", {{7, "27"}, {12, "tcp"}, {13, "1000-2000"}, {14, "80"}}),
         "from all ipproto tcp sport 1000-2000 dport 80 lookup 27"},
        // Fields after the flags take every separator of the list.
        {"82:192.168.1.8<,,,,,28", "from 192.168.1.8 lookup 28"},
    };
    std::string list;
    for (const row &r : rows)
        list += (list.empty() ? "" : " ") + r.entry;
    nvram_set("pbr_rule", list);

    // Twice: each rule is removed before it is added, so never doubled.
    for (int run = 0; run < 2; run++)
        service("set_routes", "start");
    std::vector<std::string> rules;
    // The priority before the tab is dropped because the kernel chooses it for all rows but the
    // one that sets 100.
    for (const std::string &line : user_rules())
        rules.push_back(line.substr(line.find('\t') + 1));
    for (const row &c : rows)
        EXPECT_EQ(count_of(rules, c.rule), 1u) << c.entry << "\n" << testing::PrintToString(rules);
    // Together with the counts above, this rules out any rule that belongs to no row.
    EXPECT_EQ(rules.size(), std::size(rows));
    EXPECT_TRUE(contains(user_rules(), "100:\tfrom all to 10.0.0.0/8 lookup 22"));
    // The removal comes first, with the same selector, as argument words.
    const std::vector<std::string> ip = calls("ip", "rule");
    // The two elements are read by index below, so the test has to stop here if fewer commands
    // were recorded.
    ASSERT_GE(ip.size(), 2u);
    // The deletion runs even on the first start, when there is nothing to delete yet; it repeats
    // the words of the addition so that it matches that rule and no other.
    EXPECT_EQ(ip[0], "ip rule del from 192.168.1.5 table 20");
    EXPECT_EQ(ip[1], "ip rule add from 192.168.1.5 table 20");
}

TEST_F(PolicyRules, EmptySelectorRunsNothing) {
    // None of these entries yields a selector: flags 0 choose no field although two are filled,
    // flags 82 choose a source and a table that are empty, and flags 1 negate without choosing the
    // source. A rule without a selector would match every packet.
    nvram_set("pbr_rule", pbr("0", {{1, "192.168.1.5"}, {7, "20"}}) + " " + pbr("82", {}) + " " +
                              pbr("1", {{1, "192.168.1.5"}}));
    service("set_routes", "start");
    EXPECT_TRUE(calls("ip", "rule").empty());
    EXPECT_TRUE(user_rules().empty());
}

TEST_F(PolicyRules, OldRulesAreRemovedOnce) {
    const std::string old_rule = pbr("82", {{1, "192.168.1.5"}, {7, "20"}});
    const std::string new_rule = pbr("82", {{1, "192.168.1.9"}, {7, "30"}});
    nvram_set("pbr_rule", old_rule);
    service("set_routes", "start");
    // The old rule must really be there, or its absence later would prove nothing.
    ASSERT_EQ(user_rules().size(), 1u);

    // The administration interface leaves the replaced rules in /tmp/pbr_old.
    write_text("/tmp/pbr_old", old_rule + "\n");
    // From here on nvram no longer names the old rule, so /tmp/pbr_old is the one place that still
    // tells the service what to delete.
    nvram_set("pbr_rule", new_rule);
    service("set_routes", "start");
    const std::vector<std::string> rules = user_rules();
    ASSERT_EQ(rules.size(), 1u) << testing::PrintToString(rules);
    EXPECT_NE(rules[0].find("from 192.168.1.9 lookup 30"), std::string::npos) << rules[0];
    // Status 1 from test means the file is gone: the list is used up by one run.
    EXPECT_EQ(run_capture({"test", "-e", "/tmp/pbr_old"}).status, 1);

    // A link in its place is not read.
    write_text("/tmp/rules", new_rule + "\n");
    run_capture({"ln", "-s", "/tmp/rules", "/tmp/pbr_old"});
    service("set_routes", "start");
    EXPECT_EQ(user_rules().size(), 1u);
    // The -L test looks at the link itself, whereas -e would follow it to /tmp/rules, which still
    // exists.
    EXPECT_EQ(run_capture({"test", "-L", "/tmp/pbr_old"}).status, 1);
}

TEST_F(PolicyRules, HostileFieldsRunNothingAndAddNothing) {
    // Serves the last row below, whose values are long only in sum: 18+18 for the addresses, 10, 4
    // and 21 for priority, TOS and mark, 127 for the realms and 63 for the table make 261
    // characters, over 255 even before any keyword.
    const std::string long_name(63, 'n');
    struct row {
        const char *what;
        std::string entry;
    };
    // In most rows one field is bad and the flags choose it, so that it cannot be skipped as
    // unused: 8a is 80+8+2 and brings in the priority. Some values are just past a limit:
    // 0x123456789 needs 33 bits, and a TOS of 100 has three hexadecimal digits where 10 was
    // accepted above.
    const row rows[] = {
        {"command in the source", pbr("82", {{1, "1.2.3.4;reboot"}, {7, "20"}})},
        {"word after all", pbr("82", {{1, "all;x"}, {7, "20"}})},
        {"prefix length 33", pbr("82", {{1, "1.2.3.4/33"}, {7, "20"}})},
        {"option in the table", pbr("82", {{1, "1.2.3.4"}, {7, "main;x"}})},
        {"negative table", pbr("82", {{1, "1.2.3.4"}, {7, "-1"}})},
        {"hexadecimal priority", pbr("8a", {{1, "1.2.3.4"}, {3, "0x10"}, {7, "20"}})},
        {"three-digit TOS", pbr("92", {{1, "1.2.3.4"}, {4, "100"}, {7, "20"}})},
        {"three-part mark", pbr("a2", {{1, "1.2.3.4"}, {5, "1/2/3"}, {7, "20"}})},
        {"mark past 32 bits", pbr("a2", {{1, "1.2.3.4"}, {5, "0x123456789"}, {7, "20"}})},
        {"three realms", pbr("c2", {{1, "1.2.3.4"}, {6, "a/b/c"}, {7, "20"}})},
        {"path as interface", pbr("282", {{1, "1.2.3.4"}, {7, "20"}, {9, "../x"}})},
        {"prefix length 33 suppressed", pbr("182", {{1, "1.2.3.4"}, {7, "20"}, {8, "33"}})},
        {"option in the type", pbr("802", {{1, "1.2.3.4"}, {11, "prohibit|x"}})},
        {"command in the protocol", pbr("1082", {{1, "1.2.3.4"}, {7, "20"}, {12, "$(reboot)"}})},
        {"ports the wrong way round", pbr("2082", {{1, "1.2.3.4"}, {7, "20"}, {13, "80-70"}})},
        {"port past 65535", pbr("4082", {{1, "1.2.3.4"}, {7, "20"}, {14, "65536"}})},
        {"flags not hexadecimal", pbr("8z", {{1, "1.2.3.4"}, {7, "20"}})},
        {"flags running into a field", "82>1.2.3.4:::::20"},
        {"control character", pbr("82", {{1, "1.2.3.4"}, {7, "20\x02"}})},
        {"selector over 255 characters", pbr("c0ff", {{1, "255.255.255.255/32"},
                                                      {2, "255.255.255.255/32"},
                                                      {3, "4294967295"},
                                                      {4, "0xff"},
                                                      {5, "0xffffffff/0xffffffff"},
                                                      {6, long_name + "/" + long_name},
                                                      {7, long_name}})},
    };
    for (const row &c : rows) {
        nvram_set("pbr_rule", c.entry);
        clear_trace();
        const size_t seen = settled_log().size();
        service("set_routes", "start");
        // Not even the deletion that normally precedes an addition may have been run.
        EXPECT_TRUE(calls("ip", "rule").empty()) << c.what;
        EXPECT_TRUE(user_rules().empty()) << c.what;
        // Ten characters are enough to recognise the entry and end before the control character of
        // one row, so the check does not depend on how the log shows it.
        EXPECT_NE(settled_log().find("pbr_rule: entry \"" + c.entry.substr(0, 10), seen),
                  std::string::npos)
            << c.what;
    }
}
