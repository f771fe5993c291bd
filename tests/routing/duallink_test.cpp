// Dual-link routing on veth links named like the radios: each link's table,
// the mark rule, and the mark surviving the firewall build that follows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

// Checks policy routing over two links: one table per link, a firewall mark on traffic entering
// from br0, and a rule that sends marked packets to one of the tables. The fixture gives both veth
// links addresses, stores their address, netmask and parent in nvram and starts recording ip
// calls; the tests run the duallink service, in one case together with the firewall. Results are
// read from the kernel's routes, rules and mangle chain, which persist between service calls, so
// the test that loops over modes empties them before each one.
constexpr char mark_rule[] = "-A PREROUTING -i br0 -j MARK --set-xmark 0x1/0xffffffff";

class DualLink : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth_pair("wlan0", "wlan0p", "192.168.10.5/24");
        add_veth_pair("wlan1", "wlan1p", "192.168.20.5/24");
        // Host bits in the addresses: the subnet routes name the networks.
        nvram_set("wlan0_ipaddr", "192.168.10.5");
        nvram_set("wlan0_netmask", "255.255.255.0");
        nvram_set("wlan0_duallink_parent", "192.168.10.1");
        nvram_set("wlan1_ipaddr", "192.168.20.5");
        nvram_set("wlan1_netmask", "255.255.255.0");
        nvram_set("wlan1_duallink_parent", "192.168.20.1");
        record_ip_calls();
    }
};

std::vector<std::string> table(const char *number) {
    std::vector<std::string> out;
    for (const std::string &line : routes_all())
        if (line.find(std::string(" table ") + number) != std::string::npos) out.push_back(line);
    return out;
}

// Splits the chain listing into lines so that count_of can compare whole rules. If the last line
// has no newline, its end is set to the text's size, the next start lies one past that, and the
// loop stops.
std::vector<std::string> mangle_prerouting() {
    std::vector<std::string> out;
    std::string text = run_capture({"iptables", "-t", "mangle", "-S", "PREROUTING"}).out;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
    }
    return out;
}

} // namespace

TEST_F(DualLink, EachLinkHasItsTableAndTheMarkChoosesOne) {
    struct row {
        const char *mode;
        const char *rule; // the mark's rule, "" for none
    };
    // The mode changes the rule alone: master sends marked packets to table 200, wlan1's, and
    // slave to table 100, wlan0's. Both tables are expected to be filled in either mode, and mode
    // 0 leaves no rule, no mark and an empty table 100.
    const row rows[] = {
        {"master", "from all fwmark 0x1 lookup 200"},
        {"slave", "from all fwmark 0x1 lookup 100"},
        {"0", ""},
    };
    for (const row &c : rows) {
        // One call deletes one rule, so it is repeated until ip fails for want of a match. A rule
        // left from the previous mode would otherwise be counted in this one.
        while (run_capture({"ip", "rule", "del", "fwmark", "1"}).status == 0) {
        }
        run_capture({"iptables", "-t", "mangle", "-F"});
        run_capture({"ip", "route", "flush", "table", "100"});
        run_capture({"ip", "route", "flush", "table", "200"});
        nvram_set("duallink", c.mode);
        // Twice: the tables are rebuilt, the rule and the mark are there once.
        service("duallink", "start");
        service("duallink", "start");
        std::vector<std::string> rules;
        // Cuts off the priority, which the kernel chooses: "32765:\tfrom all fwmark 0x1 lookup
        // 200" becomes the text after the tab.
        for (const std::string &line : user_rules())
            rules.push_back(line.substr(line.find('\t') + 1));
        if (!*c.rule) {
            EXPECT_TRUE(rules.empty()) << c.mode;
            EXPECT_TRUE(table("100").empty()) << c.mode;
            EXPECT_EQ(count_of(mangle_prerouting(), mark_rule), 0u) << c.mode;
            continue;
        }
        EXPECT_EQ(rules, std::vector<std::string>{c.rule}) << c.mode;
        EXPECT_EQ(table("100"),
                  (std::vector<std::string>{
                      "default via 192.168.10.1 dev wlan0 table 100",
                      "192.168.10.0/24 dev wlan0 table 100 scope link src 192.168.10.5"}))
            << c.mode;
        EXPECT_EQ(table("200"),
                  (std::vector<std::string>{
                      "default via 192.168.20.1 dev wlan1 table 200",
                      "192.168.20.0/24 dev wlan1 table 200 scope link src 192.168.20.5"}))
            << c.mode;
        EXPECT_EQ(count_of(mangle_prerouting(), mark_rule), 1u) << c.mode;
    }
}

TEST_F(DualLink, MarkSurvivesTheFirewallBuildAndKeepsTheFirewallsMarks) {
    nvram_set("duallink", "master");
    nvram_set("wan_proto", "dhcp");
    nvram_set("wan_ifname", "wlan1");
    nvram_set("filter_tos", "1");
    // The WAN-up completion's order: dual link, then the firewall.
    service("duallink", "start");
    service("firewall", "start");
    std::vector<std::string> mangle = mangle_prerouting();
    // A count of exactly one catches both a mark lost in the firewall build and a mark added
    // twice.
    EXPECT_EQ(count_of(mangle, mark_rule), 1u) << testing::PrintToString(mangle);
    const std::string tos_mark = "-A PREROUTING -i wlan1 -j MARK --set-xmark 0x100000/0xffffffff";
    EXPECT_EQ(count_of(mangle, tos_mark), 1u) << testing::PrintToString(mangle);

    // A dual-link start on its own keeps the firewall's marks.
    service("duallink", "start");
    // The vector is a copy of the earlier listing, so the chain has to be read again after the
    // service call.
    mangle = mangle_prerouting();
    EXPECT_EQ(count_of(mangle, mark_rule), 1u) << testing::PrintToString(mangle);
    EXPECT_EQ(count_of(mangle, tos_mark), 1u) << testing::PrintToString(mangle);

    // Off, the next build leaves the mark out.
    nvram_set("duallink", "0");
    service("firewall", "start");
    EXPECT_EQ(count_of(mangle_prerouting(), mark_rule), 0u);
}

TEST_F(DualLink, UnusableValuesLeaveTheirRouteOutOnly) {
    nvram_set("duallink", "master");
    nvram_set("wlan0_netmask", "255.0.255.0");
    nvram_set("wlan1_duallink_parent", "192.168.20.1;reboot");
    service("duallink", "start");
    EXPECT_EQ(table("100"),
              std::vector<std::string>{"default via 192.168.10.1 dev wlan0 table 100"});
    EXPECT_EQ(table("200"), std::vector<std::string>{
                                "192.168.20.0/24 dev wlan1 table 200 scope link src 192.168.20.5"});
    // The kernel gives a rule added without a priority the place just before the first existing
    // one, here the main table's 32766. The bad values do not keep the rule from being added.
    EXPECT_TRUE(contains(user_rules(), "32765:\tfrom all fwmark 0x1 lookup 200"));
    EXPECT_TRUE(wait_log_contains("wlan0_ipaddr/wlan0_netmask are no address and netmask"));
    EXPECT_TRUE(wait_log_contains("wlan1_duallink_parent is no address"));
    // Shows that the valid-looking part before the semicolon was not cut out and passed to ip as a
    // gateway.
    EXPECT_TRUE(calls("ip", "route add default via 192.168.20.1").empty());
}
