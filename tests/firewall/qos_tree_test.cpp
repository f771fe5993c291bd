// QoS class trees as the kernel holds them after a start: HTB read back with
// tc, HFSC (which this kernel lacks) checked on the recorded command lines
// and by tc's own parser; the per-client classes beside the service classes.
#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "qos_support.h"

namespace {

class QosTree : public ::testing::Test {
  protected:
    void SetUp() override { qos_baseline(); }
};

using class_map = std::map<std::string, tc_class>;

// The line class and the five service classes of a line of `rate`.
class_map service_classes(const std::string &rate, const std::vector<std::string> &shares) {
    class_map m{{"1:1", {"htb", "root", rate, rate, ""}}};
    const char *ids[] = {"1:100", "1:10", "1:20", "1:30", "1:40"};
    for (int i = 0; i < 5; ++i)
        m[ids[i]] = {"htb", "1:1", shares[i], rate, std::to_string(i)};
    return m;
}

std::vector<std::string> class_filters(bool ipv6, bool ackprio) {
    std::vector<std::string> f{"ip pref 15 flowid 1:100", "ip pref 13 flowid 1:10",
                               "ip pref 11 flowid 1:20", "ip pref 9 flowid 1:30",
                               "ip pref 3 flowid 1:40"};
    if (ipv6)
        for (const char *v6 :
             {"ipv6 pref 16 flowid 1:100", "ipv6 pref 14 flowid 1:10", "ipv6 pref 12 flowid 1:20",
              "ipv6 pref 10 flowid 1:30", "ipv6 pref 4 flowid 1:40"})
            f.push_back(v6);
    if (ackprio) f.push_back("ip pref 1 flowid 1:100");
    std::sort(f.begin(), f.end());
    return f;
}

} // namespace

TEST_F(QosTree, ServiceTreesReadBack) {
    const class_map up =
        service_classes("2Mbit", {"600Kbit", "500Kbit", "400Kbit", "300Kbit", "200Kbit"});
    const class_map down =
        service_classes("8Mbit", {"2400Kbit", "2Mbit", "1600Kbit", "1200Kbit", "800Kbit"});
    struct row {
        const char *name;
        const char *mode;
        const char *ipv6;
        // per device: the tree expected and the filters expected
        class_map eth1, imq0, imq1;
        std::vector<std::string> eth1_filters, imq0_filters, imq1_filters;
    } rows[] = {
        {"WAN mode: uplink on the WAN port, downlink on imq0",
         "WAN",
         "0",
         up,
         down,
         {},
         class_filters(false, true),
         class_filters(false, false),
         {}},
        {"WAN mode with IPv6: the IPv6 filters too",
         "WAN",
         "1",
         up,
         down,
         {},
         class_filters(true, true),
         class_filters(true, false),
         {}},
        {"LAN mode: imq1 takes the uplink and the filters",
         "LAN",
         "0",
         up,
         down,
         up,
         {},
         class_filters(false, false),
         class_filters(false, false)},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        set_all({{"wshaper_dev", r.mode}, {"ipv6_enable", r.ipv6}});
        clear_recorded();
        start_qos();
        EXPECT_EQ(nvram_safe_get("qos_done"), "1");
        EXPECT_EQ(tc_root("eth1"), "htb 1:");
        EXPECT_EQ(tc_root("imq0"), "htb 1:");
        EXPECT_EQ(tc_root("imq1"), r.imq1.empty() ? "" : "htb 1:");
        EXPECT_EQ(tc_classes("eth1"), r.eth1);
        EXPECT_EQ(tc_classes("imq0"), r.imq0);
        EXPECT_EQ(tc_classes("imq1"), r.imq1);
        EXPECT_EQ(tc_filters("eth1"), r.eth1_filters);
        EXPECT_EQ(tc_filters("imq0"), r.imq0_filters);
        EXPECT_EQ(tc_filters("imq1"), r.imq1_filters);
        // Unclassified traffic goes to 1:30, and the leaves get the leaf
        // discipline asked for (this kernel has no sfq: tc says so).
        EXPECT_NE(output_of({"tc", "qdisc", "show", "dev", "imq0"}).find("default 0x30"),
                  std::string::npos);
        EXPECT_EQ(
            calls_with("tc", "qdisc add dev imq0 parent 1:40 handle 40: sfq perturb 10").size(),
            1u);
    }
    // The mark each filter matches, which this kernel does not show: from
    // the trace, one value and mask per class.
    const std::vector<std::string> marks = calls_with("tc", "filter add dev imq0 protocol ip ");
    EXPECT_EQ(marks, (std::vector<std::string>{
                         "tc filter add dev imq0 protocol ip parent 1: prio 15 u32 match mark 0x64 "
                         "0xfff flowid 1:100",
                         "tc filter add dev imq0 protocol ip parent 1: prio 13 u32 match mark 0xa "
                         "0xfff flowid 1:10",
                         "tc filter add dev imq0 protocol ip parent 1: prio 11 u32 match mark 0x14 "
                         "0xfff flowid 1:20",
                         "tc filter add dev imq0 protocol ip parent 1: prio 9 u32 match mark 0x1e "
                         "0xfff flowid 1:30",
                         "tc filter add dev imq0 protocol ip parent 1: prio 3 u32 match mark 0x28 "
                         "0xfff flowid 1:40"}));
}

TEST_F(QosTree, ClientClassesReadBack) {
    set_all({{"svqos_macs", "00:11:22:33:44:55 500 1000 x 0 0 | 00:11:22:33:44:66 600 0 x 0 0 |"},
             {"svqos_ips", "192.168.1.20 300 99999 0 0 |"}});
    start_qos();
    const class_map eth1 = tc_classes("eth1");
    const class_map imq0 = tc_classes("imq0");
    struct expect {
        const char *dev;
        const class_map &classes;
        const char *id, *parent, *rate, *ceil;
    } rows[] = {
        {"eth1", eth1, "1:210", "1:1", "500Kbit", "500Kbit"},
        {"eth1", eth1, "1:211", "1:210", "200Kbit", "500Kbit"},
        {"eth1", eth1, "1:213", "1:210", "100Kbit", "500Kbit"},
        {"eth1", eth1, "1:214", "1:210", "50Kbit", "500Kbit"},
        {"eth1", eth1, "1:220", "1:1", "600Kbit", "600Kbit"},
        {"eth1", eth1, "1:230", "1:1", "300Kbit", "300Kbit"},
        {"imq0", imq0, "1:210", "1:1", "1Mbit", "1Mbit"},
        {"imq0", imq0, "1:213", "1:210", "200Kbit", "1Mbit"},
        // More than the line: held to the line.
        {"imq0", imq0, "1:230", "1:1", "8Mbit", "8Mbit"},
    };
    for (const expect &e : rows) {
        SCOPED_TRACE(std::string(e.dev) + " " + e.id);
        auto it = e.classes.find(e.id);
        ASSERT_NE(it, e.classes.end());
        EXPECT_EQ(it->second.parent, e.parent);
        EXPECT_EQ(it->second.rate, e.rate);
        EXPECT_EQ(it->second.ceil, e.ceil);
    }
    // No downlink limit for the second MAC: no classes of it on imq0.
    EXPECT_EQ(imq0.count("1:220"), 0u);
    EXPECT_EQ(eth1.size(), 6u + 3 * 5);
    EXPECT_EQ(imq0.size(), 6u + 2 * 5);

    // Each leaf is chosen by its mark: by a filter, and on the way out by the
    // packet's priority (CLASSIFY), which HTB takes before its filters.
    std::vector<std::string> filters = tc_filters("eth1");
    EXPECT_EQ(std::count_if(filters.begin(), filters.end(),
                            [](const std::string &f) { return f.rfind("all pref 20 ", 0) == 0; }),
              12);
    EXPECT_EQ(calls_with("tc", "filter add dev eth1 parent 1: protocol all prio 20 u32 match mark "
                               "0xd5 0xfff flowid 1:213")
                  .size(),
              1u);
    const std::vector<std::string> out = mangle_rules("iptables", "FILTER_OUT");
    for (const char *rule : {"-A FILTER_OUT -m mark --mark 0xd5/0xfff -j CLASSIFY --set-class "
                             "0001:0213",
                             "-A FILTER_OUT -m mark --mark 0xe9/0xfff -j CLASSIFY --set-class "
                             "0001:0233"})
        EXPECT_EQ(std::count(out.begin(), out.end(), rule), 1) << rule;
}

TEST_F(QosTree, HfscCommandLinesPassTcsParser) {
    set_all({{"qos_type", "1"}, {"svqos_ips", "192.168.1.20 300 400 0 0 |"}});
    start_qos();
    // This kernel has no HFSC: nothing is built, the command lines are what
    // is checked.
    EXPECT_EQ(tc_root("eth1"), "");
    std::vector<std::string> eth1;
    int parsed = 0;
    for (const recorded_call &c : recorded_calls()) {
        if (c.line.find(" hfsc") == std::string::npos) continue;
        // 1: tc's parser refused the line; 2: the kernel refused it.
        EXPECT_EQ(c.status, 2) << c.line << "\n" << c.err;
        parsed += c.status == 2;
        if (c.line.find(" dev eth1 ") != std::string::npos) eth1.push_back(c.line);
    }
    EXPECT_EQ(parsed, 2 * (2 + 5) + 2 * 5); // two lines, five clients' classes each
    EXPECT_EQ(eth1,
              (std::vector<std::string>{
                  "tc qdisc add dev eth1 root handle 1: hfsc default 30",
                  "tc class add dev eth1 parent 1: classid 1:1 hfsc sc rate 2000kbit ul rate "
                  "2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:100 hfsc rt umax 1500b dmax "
                  "10ms rate 600kbit ls rate 600kbit ul rate 2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:10 hfsc ls rate 500kbit ul rate "
                  "2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:20 hfsc ls rate 400kbit ul rate "
                  "2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:30 hfsc ls rate 300kbit ul rate "
                  "2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:40 hfsc ls rate 200kbit ul rate "
                  "2000kbit",
                  "tc class add dev eth1 parent 1:1 classid 1:210 hfsc ls rate 300kbit ul "
                  "rate 300kbit",
                  "tc class add dev eth1 parent 1:210 classid 1:211 hfsc ls rate 120kbit ul "
                  "rate 300kbit",
                  "tc class add dev eth1 parent 1:210 classid 1:212 hfsc ls rate 90kbit ul "
                  "rate 300kbit",
                  "tc class add dev eth1 parent 1:210 classid 1:213 hfsc ls rate 60kbit ul "
                  "rate 300kbit",
                  "tc class add dev eth1 parent 1:210 classid 1:214 hfsc ls rate 30kbit ul "
                  "rate 300kbit",
              }));
    // The control: a line tc's parser refuses is told apart.
    run_result bad = run_capture({"tc", "class", "add", "dev", "eth1", "parent", "1:1", "classid",
                                  "1:5", "hfsc", "ls", "speed", "5kbit"});
    EXPECT_EQ(bad.status, 1) << bad.err;
}
