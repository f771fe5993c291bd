// Per-client limits: the numbering of MAC, IP and device clients, the rules
// that mark their packets (loaded for real), the device chains for each form
// of device entry, and the lists written for other programs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "qos_support.h"

namespace {

class QosClients : public ::testing::Test {
  protected:
    void SetUp() override {
        qos_baseline();
        set_all({{"ipv6_enable", "1"}, {"svqos_svcs", "ssh tcp 22 10 | dns udp 53 40 |"}});
    }
};

std::string mark_rule(const std::string &chain, const std::string &match, const char *mark) {
    return "-A " + chain + " " + match + " -m mark --mark 0x0/0xfff -j MARK --set-xmark " + mark +
           "/0xfff";
}

// The lines shared by the device-entry tables.
const std::vector<std::string> all_services_eth2 = {
    "-A FILTER_eth2_IN -p tcp -m tcp --dport 22 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xd3/0xfff",
    "-A FILTER_eth2_IN -p tcp -m tcp --sport 22 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xd3/0xfff",
    "-A FILTER_eth2_IN -p udp -m udp --dport 53 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xd6/0xfff",
    "-A FILTER_eth2_IN -p udp -m udp --sport 53 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xd6/0xfff",
    "-A FILTER_eth2_IN -m mark --mark 0x0/0xfff -j MARK --set-xmark 0xd5/0xfff",
    "-A FILTER_eth2_IN -j RETURN",
};
const std::vector<std::string> only_return_eth2 = {"-A FILTER_eth2_IN -j RETURN"};
// eth3 as the second client (base 220), with the services and its mark.
const std::vector<std::string> all_services_eth3_second = {
    "-A FILTER_eth3_IN -p tcp -m tcp --dport 22 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xdd/0xfff",
    "-A FILTER_eth3_IN -p tcp -m tcp --sport 22 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xdd/0xfff",
    "-A FILTER_eth3_IN -p udp -m udp --dport 53 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xe0/0xfff",
    "-A FILTER_eth3_IN -p udp -m udp --sport 53 -m mark --mark 0x0/0xfff -j MARK --set-xmark "
    "0xe0/0xfff",
    "-A FILTER_eth3_IN -m mark --mark 0x0/0xfff -j MARK --set-xmark 0xdf/0xfff",
    "-A FILTER_eth3_IN -j RETURN",
};

struct device_row {
    const char *name;
    const char *devs;
    std::vector<std::string> eth2_in;
    std::vector<std::string> eth3_in; // empty: no chain expected
    const char *logged;
};

// Each row: the device list, a fresh mangle table, a start; the chains of
// eth2 and eth3 as expected, mirrored, and hooked once.
void check_device_rows(const std::vector<device_row> &rows) {
    for (const device_row &r : rows) {
        SCOPED_TRACE(r.name);
        nvram_set("svqos_devs", r.devs);
        // A fresh mangle table, as each firewall build leaves it.
        for (const char *p : {"iptables", "ip6tables"}) {
            run_capture({p, "-t", "mangle", "-F"});
            run_capture({p, "-t", "mangle", "-X"});
        }
        start_qos();
        const run_result eth2 = run_capture({"iptables", "-t", "mangle", "-S", "FILTER_eth2_IN"});
        if (r.eth2_in.empty())
            EXPECT_NE(eth2.status, 0) << eth2.out;
        else
            EXPECT_EQ(mangle_rules("iptables", "FILTER_eth2_IN"), r.eth2_in);
        const run_result eth3 = run_capture({"iptables", "-t", "mangle", "-S", "FILTER_eth3_IN"});
        if (r.eth3_in.empty())
            EXPECT_NE(eth3.status, 0) << eth3.out;
        else
            EXPECT_EQ(mangle_rules("iptables", "FILTER_eth3_IN"), r.eth3_in);
        // The device chains are mirrored, the out chain like the in chain,
        // and both are hooked once.
        if (!r.eth2_in.empty()) {
            EXPECT_EQ(mangle_rules("ip6tables", "FILTER_eth2_IN"), r.eth2_in);
            EXPECT_EQ(mangle_rules("iptables", "FILTER_eth2_OUT").size(), r.eth2_in.size());
            const std::vector<std::string> in = mangle_rules("iptables", "FILTER_IN");
            EXPECT_EQ(std::count(in.begin(), in.end(), "-A FILTER_IN -i eth2 -j FILTER_eth2_IN"),
                      1);
            const std::vector<std::string> out = mangle_rules("iptables", "FILTER_OUT");
            EXPECT_EQ(
                std::count(out.begin(), out.end(), "-A FILTER_OUT -o eth2 -j FILTER_eth2_OUT"), 1);
        }
        if (*r.logged) {
            EXPECT_TRUE(wait_log_contains(r.logged));
        }
    }
}

} // namespace

TEST_F(QosClients, MacAndIpClientsAreNumberedAndMarked) {
    // Two MACs and an address: bases 210, 220, 230, marks 213, 223, 233. The
    // fourth entry has five items only: the MAC list ends there.
    set_all({{"svqos_macs", "00:11:22:33:44:55 500 1000 x 0 0 | 00:11:22:33:44:66 600 0 x 0 0 | "
                            "00:11:22:33:44:77 1 2 x 0 | 00:11:22:33:44:88 1 2 x 0 0 |"},
             {"svqos_ips", "192.168.1.20 300 400 0 0 |"}});
    start_qos();
    const std::vector<std::string> in4 = mangle_rules("iptables", "FILTER_IN");
    const std::vector<std::string> in6 = mangle_rules("ip6tables", "FILTER_IN");
    const std::vector<std::string> out4 = mangle_rules("iptables", "FILTER_OUT");
    const std::string mac1 = "-m mac --mac-source 00:11:22:33:44:55";
    const std::string mac2 = "-m mac --mac-source 00:11:22:33:44:66";
    struct row {
        const std::vector<std::string> &rules;
        std::string rule;
        int count;
    } rows[] = {
        {in4, mark_rule("FILTER_IN", mac1, "0xd5"), 1},
        {in4, mark_rule("FILTER_IN", mac2, "0xdf"), 1},
        {in4, mark_rule("FILTER_IN", "-s 192.168.1.20/32", "0xe9"), 1},
        {in4, mark_rule("FILTER_IN", "-d 192.168.1.20/32", "0xe9"), 1},
        {out4, mark_rule("FILTER_OUT", "-s 192.168.1.20/32", "0xe9"), 1},
        {out4, mark_rule("FILTER_OUT", "-d 192.168.1.20/32", "0xe9"), 1},
        // The clients' service filters: ssh (level 10) into base+1, dns
        // (level 40) into base+4.
        {in4, mark_rule("FILTER_IN", "-p tcp " + mac1 + " -m tcp --dport 22", "0xd3"), 1},
        {in4, mark_rule("FILTER_IN", "-p udp " + mac2 + " -m udp --sport 53", "0xe0"), 1},
        {out4, mark_rule("FILTER_OUT", "-s 192.168.1.20/32 -p tcp -m tcp --dport 22", "0xe7"), 1},
        // MAC clients have IPv6 rules, address clients none.
        {in6, mark_rule("FILTER_IN", mac1, "0xd5"), 1},
        {in6, mark_rule("FILTER_IN", mac2, "0xdf"), 1},
        {in6, mark_rule("FILTER_IN", "-s 192.168.1.20/32", "0xe9"), 0},
        // Nothing past the malformed entry.
        {in4, mark_rule("FILTER_IN", "-m mac --mac-source 00:11:22:33:44:88", "0xf3"), 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(std::count(r.rules.begin(), r.rules.end(), r.rule), r.count) << r.rule;
    EXPECT_TRUE(mangle_rules("ip6tables", "FILTER_OUT").size() < out4.size());
    EXPECT_EQ(read_text("/tmp/aqos_macs"), "00:11:22:33:44:55\n00:11:22:33:44:66\n");
    EXPECT_EQ(read_text("/tmp/aqos_ips"), "192.168.1.20\n");
}

TEST_F(QosClients, ListsAreRewrittenAndNeverFollowALink) {
    set_all({{"svqos_macs", "00:11:22:33:44:55 500 1000 x 0 0 |"}});
    start_qos();
    EXPECT_EQ(read_text("/tmp/aqos_macs"), "00:11:22:33:44:55\n");
    // Emptied lists give empty files; a link planted at the path is replaced,
    // not written through.
    write_text("/tmp/precious", "keep");
    unlink("/tmp/aqos_ips");
    ASSERT_EQ(symlink("/tmp/precious", "/tmp/aqos_ips"), 0);
    set_all({{"svqos_macs", ""}, {"svqos_ips", ""}});
    start_qos();
    EXPECT_EQ(read_text("/tmp/aqos_macs"), "");
    EXPECT_EQ(read_text("/tmp/precious"), "keep");
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/aqos_ips", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(QosClients, BadValuesAreLeftOutAndTheRestKept) {
    set_all({{"svqos_macs", "00:11:22:33:44 500 1000 x 0 0 | 00:11:22:33:44:66 600 0 x 0 0 |"},
             // "/010": iptables would read /8 (octal).
             {"svqos_ips", "192.168.1.300 300 400 0 0 | 10.0.0.0/010 300 400 0 0 |"}});
    start_qos();
    const std::vector<std::string> in4 = mangle_rules("iptables", "FILTER_IN");
    // The bad ones keep their numbers: the others' marks do not move.
    EXPECT_EQ(std::count(in4.begin(), in4.end(),
                         mark_rule("FILTER_IN", "-m mac --mac-source 00:11:22:33:44:66", "0xdf")),
              1);
    EXPECT_EQ(std::count(in4.begin(), in4.end(), mark_rule("FILTER_IN", "-s 10.0.0.0/10", "0xf3")),
              1);
    EXPECT_TRUE(calls_with("iptables", "00:11:22:33:44 ").empty());
    EXPECT_TRUE(calls_with("iptables", "192.168.1.300").empty());
    EXPECT_TRUE(wait_log_contains("svqos_macs"));
    EXPECT_TRUE(wait_log_contains("svqos_ips"));
    EXPECT_EQ(read_text("/tmp/aqos_ips"), "10.0.0.0/10\n");
}

TEST_F(QosClients, DeviceServiceForms) {
    check_device_rows({
        {"no service (\"none\"): every service and the device's mark",
         "eth2 100 200 0 20 none |",
         all_services_eth2,
         {},
         ""},
        {"no service (the bar in its place)", "eth2 100 200 0 20 |", all_services_eth2, {}, ""},
        {"a known service only, at the entry's level (20: base+2)",
         "eth2 100 200 0 20 https |",
         {"-A FILTER_eth2_IN -p tcp -m tcp --dport 443 -m mark --mark 0x0/0xfff -j MARK "
          "--set-xmark 0xd4/0xfff",
          "-A FILTER_eth2_IN -p tcp -m tcp --sport 443 -m mark --mark 0x0/0xfff -j MARK "
          "--set-xmark 0xd4/0xfff",
          "-A FILTER_eth2_IN -j RETURN"},
         {},
         ""},
        {"five items, no service field: only the return",
         "eth2 100 200 0 20",
         only_return_eth2,
         {},
         ""},
        {"an unknown service adds no filter",
         "eth2 100 200 0 20 nosuchservice |",
         only_return_eth2,
         {},
         "nosuchservice"},
    });
}

TEST_F(QosClients, DeviceEntriesAreReadItemByItem) {
    check_device_rows({
        {"an entry of five items does not take the previous entry's service",
         "eth3 100 200 0 20 https | eth2 100 200 0 20",
         only_return_eth2,
         {"-A FILTER_eth3_IN -p tcp -m tcp --dport 443 -m mark --mark 0x0/0xfff -j MARK "
          "--set-xmark 0xd4/0xfff",
          "-A FILTER_eth3_IN -p tcp -m tcp --sport 443 -m mark --mark 0x0/0xfff -j MARK "
          "--set-xmark 0xd4/0xfff",
          "-A FILTER_eth3_IN -j RETURN"},
         ""},
        {"an item ends at a bar: two entries", "eth2 100 200 0 20|eth3 100 200 0 20 none",
         all_services_eth2, all_services_eth3_second, ""},
        {"a name longer than an interface's is left out, its number kept",
         "eth2longername0123 100 200 0 20 none | eth3 100 200 0 20 |",
         {},
         all_services_eth3_second,
         "eth2longername0123"},
    });
}

TEST_F(QosClients, DevicesDivertedInLanModeOnly) {
    // lan0 is a port of the LAN bridge: matched as a bridge port, and taken
    // down while the rules are made, up again at the end.
    set_all({{"svqos_devs", "lan0 100 200 0 20 none | eth2 100 200 0 30 none |"},
             {"lan0_bridged", "1"}});
    for (const char *mode : {"WAN", "LAN"}) {
        SCOPED_TRACE(mode);
        nvram_set("wshaper_dev", mode);
        clear_recorded();
        start_qos();
        std::vector<std::string> diverted;
        for (const std::string &line : calls_with("iptables", "IMQ --todev 0"))
            if (line.find(" -A ") != std::string::npos && line.find(" eth1 ") == std::string::npos)
                diverted.push_back(line.substr(std::string("iptables -t mangle ").size()));
        if (std::string(mode) == "WAN")
            EXPECT_TRUE(diverted.empty()) << ::testing::PrintToString(diverted);
        else
            EXPECT_EQ(diverted, (std::vector<std::string>{
                                    "-A INPUT -m physdev --physdev-in lan0 -j IMQ --todev 0",
                                    "-A FORWARD -m physdev --physdev-in lan0 -j IMQ --todev 0",
                                    "-A INPUT -i eth2 -j IMQ --todev 0",
                                    "-A FORWARD -i eth2 -j IMQ --todev 0"}));
        // In every mode the device chains hang in FILTER_IN and FILTER_OUT.
        const std::vector<std::string> in = mangle_rules("iptables", "FILTER_IN");
        const std::vector<std::string> out = mangle_rules("iptables", "FILTER_OUT");
        EXPECT_EQ(std::count(in.begin(), in.end(),
                             "-A FILTER_IN -m physdev --physdev-in lan0 -j FILTER_lan0_IN"),
                  1);
        EXPECT_EQ(std::count(out.begin(), out.end(),
                             "-A FILTER_OUT -m physdev --physdev-out lan0 --physdev-is-bridged -j "
                             "FILTER_lan0_OUT"),
                  1);
        EXPECT_EQ(std::count(in.begin(), in.end(), "-A FILTER_IN -i eth2 -j FILTER_eth2_IN"), 1);
        const std::string link = output_of({"ip", "-o", "link", "show", "lan0"});
        EXPECT_NE(link.find(",UP"), std::string::npos) << link;
    }
    // The routes the downed port took with it are applied again.
    const std::vector<std::string> trace = sandbox_trace_all();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "step start_set_routes"), 1);
}
