// The QoS mangle chains and IMQ diversion: loaded for real where this kernel
// has the matches and targets, read from the recorded command lines where it
// has not (IMQ, layer7, ipp2p); repeated starts and firewall builds keep one
// copy of everything; the cases that shape nothing; the stop.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <set>
#include <sstream>
#include <sys/mount.h>

#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "qos_support.h"

namespace {

// Starts each test from qos_baseline. Rules the kernel refuses are then checked on the recorded
// command lines, and the rest in the live table.
class QosRules : public ::testing::Test {
  protected:
    void SetUp() override { qos_baseline(); }
};

// Splits at runs of blanks. In "iptables -t mangle -A FILTER_IN -j RETURN", w[3] is the operation
// and w[4] the chain, the positions expect_each_rule_replaced relies on.
std::vector<std::string> words_of(const std::string &line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// Every rule a run added to the mangle table was deleted first in the same
// run, or went into a chain the run flushed: so no run adds a second copy,
// also of the rules this kernel cannot load.
void expect_each_rule_replaced() {
    // The sets fill while the calls are walked in order, so only a flush or delete that came
    // before an add excuses it. Whoever checks several runs clears the record between them.
    for (const char *program : {"iptables", "ip6tables"}) {
        std::set<std::string> flushed, deleted;
        int added = 0;
        for (const std::string &line : calls_with(program, " -t mangle ")) {
            const std::vector<std::string> w = words_of(line);
            if (w.size() < 5) continue;
            // The key leaves the operation out: "-D PREROUTING -j FILTER_IN" and "-I PREROUTING -j
            // FILTER_IN" both give "PREROUTING -j FILTER_IN ", so the delete pairs with the add.
            // Any other argument makes another key.
            std::string rule;
            for (size_t i = 4; i < w.size(); ++i)
                rule += w[i] + " ";
            if (w[3] == "-F") flushed.insert(w[4]);
            // The exit status plays no part: a delete that failed because there was nothing to
            // delete counts too, as on a first start.
            if (w[3] == "-D") deleted.insert(rule);
            if (w[3] == "-A" || w[3] == "-I") {
                ++added;
                EXPECT_TRUE(flushed.count(w[4]) || deleted.count(rule)) << line;
            }
        }
        // Without this, a run that added nothing would pass with no rule looked at.
        EXPECT_GT(added, 0) << program;
    }
}

// "021": iptables would read 17 (octal); the rules must say 21.
const char *const services = "ftp both 021 10 | http tcp 80 20 | dns udp 53 100 | "
                             "ubnt-telemetry tcp 443 40 | edonkey p2p 0:0 40 | "
                             "bittorrent p2p 0:0 40 | skypetoskype l7 0:0 30 |";

} // namespace

TEST_F(QosRules, MangleChainsLoadForReal) {
    set_all(
        {{"ipv6_enable", "1"}, {"svqos_svcs", services}, {"svqos_pkts", "ACK|SYN|ICMP|SYNACK|"}});
    start_qos();
    // A port service gives a --dport and a --sport rule per protocol, and "both" means udp, then
    // tcp. The mark is the service's last field in hex: 10 becomes 0xa, 100 becomes 0x64. The p2p
    // and l7 services are absent because the kernel refuses their rules; their command lines are
    // checked further down.
    const std::vector<std::string> svcs = {
        "-A SVQOS_SVCS -p udp -m udp --dport 21 -j MARK --set-xmark 0xa/0xfff",
        "-A SVQOS_SVCS -p udp -m udp --sport 21 -j MARK --set-xmark 0xa/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 21 -j MARK --set-xmark 0xa/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --sport 21 -j MARK --set-xmark 0xa/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 80 -j MARK --set-xmark 0x14/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --sport 80 -j MARK --set-xmark 0x14/0xfff",
        "-A SVQOS_SVCS -p udp -m udp --dport 53 -j MARK --set-xmark 0x64/0xfff",
        "-A SVQOS_SVCS -p udp -m udp --sport 53 -j MARK --set-xmark 0x64/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --dport 443 -j MARK --set-xmark 0x28/0xfff",
        "-A SVQOS_SVCS -p tcp -m tcp --sport 443 -j MARK --set-xmark 0x28/0xfff",
        "-A SVQOS_SVCS -j RETURN",
    };
    // The order matters: the connection's mark is restored first, only packets whose low twelve
    // bits are still zero go through the services, and the result is saved for the connection's
    // later packets. With the save first, a new mark would not reach the connection.
    const std::vector<std::string> in = {
        "-A FILTER_IN -j CONNMARK --restore-mark --nfmask 0xffffffff --ctmask 0xffffffff",
        "-A FILTER_IN -m mark --mark 0x0/0xfff -j SVQOS_SVCS",
        "-A FILTER_IN -j CONNMARK --save-mark --nfmask 0xffffffff --ctmask 0xffffffff",
        "-A FILTER_IN -j RETURN",
    };
    // CLASSIFY lets the packet travel on, so the save below it is still reached. The length match
    // holds the ACK and SYN rules to packets of at most 64 bytes; without it, full data segments,
    // which carry ACK too, would go to 1:100.
    const std::vector<std::string> out = {
        "-A FILTER_OUT -j CONNMARK --restore-mark --nfmask 0xffffffff --ctmask 0xffffffff",
        "-A FILTER_OUT -m mark --mark 0x0/0xfff -j SVQOS_SVCS",
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags ACK ACK -m length --length 0:64 -j CLASSIFY "
        "--set-class 0001:0100",
        "-A FILTER_OUT -p tcp -m tcp --tcp-flags SYN SYN -m length --length 0:64 -j CLASSIFY "
        "--set-class 0001:0100",
        "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 0001:0100",
        "-A FILTER_OUT -j CONNMARK --save-mark --nfmask 0xffffffff --ctmask 0xffffffff",
        "-A FILTER_OUT -j RETURN",
    };
    for (const char *program : {"iptables", "ip6tables"}) {
        SCOPED_TRACE(program);
        EXPECT_EQ(mangle_rules(program, "SVQOS_SVCS"), svcs);
        EXPECT_EQ(mangle_rules(program, "FILTER_IN"), in);
        std::vector<std::string> want_out = out;
        if (std::string(program) == "ip6tables")
            want_out[4] = "-A FILTER_OUT -p icmp -j CLASSIFY --set-class 0001:0100";
        EXPECT_EQ(mangle_rules(program, "FILTER_OUT"), want_out);
        // The hooks are at the top of PREROUTING and POSTROUTING.
        EXPECT_EQ(mangle_rules(program, "PREROUTING").front(), "-A PREROUTING -j FILTER_IN");
        EXPECT_EQ(mangle_rules(program, "POSTROUTING").front(), "-A POSTROUTING -j FILTER_OUT");
    }
    // What this kernel has no match for, from the command lines: ipp2p and
    // layer7 rules, none for a telemetry service.
    EXPECT_EQ(
        calls_with("iptables", "-m layer7"),
        (std::vector<std::string>{
            "iptables -t mangle -A SVQOS_SVCS -m length --length 0:550 -m layer7 --l7proto bt "
            "-j MARK --set-mark 0x28/0xfff",
            "iptables -t mangle -A SVQOS_SVCS -m layer7 --l7proto bt2 -j MARK --set-mark "
            "0x28/0xfff",
            "iptables -t mangle -A SVQOS_SVCS -m layer7 --l7proto skypetoskype -j MARK "
            "--set-mark 0x1e/0xfff"}));
    EXPECT_EQ(calls_with("iptables", "-m ipp2p"),
              (std::vector<std::string>{
                  "iptables -t mangle -A SVQOS_SVCS -p tcp -m ipp2p --edk -j MARK --set-mark "
                  "0x28/0xfff",
                  "iptables -t mangle -A SVQOS_SVCS -p tcp -m ipp2p --bit -j MARK --set-mark "
                  "0x28/0xfff"}));
    EXPECT_TRUE(calls_with("iptables", "telemetry").empty());
    // "%4s" cuts SYNACK to SYNA, which is no TCP flag: left out, said.
    EXPECT_TRUE(calls_with("iptables", "SYNA").empty());
    EXPECT_TRUE(wait_log_contains("svqos_pkts: \"SYNA\" is neither ICMP nor a TCP flag"));
    expect_each_rule_replaced();
}

namespace {

// Each firewall build replaces the mangle table (with a rule of its own)
// and starts QoS again; QoS starts alone change nothing either. The counts
// after each step are printed as a table and must not move.
void expect_counts_kept(const char *mode) {
    set_all({{"wshaper_dev", mode},
             {"ipv6_enable", "1"},
             {"svqos_svcs", "ftp both 21 10 | skypetoskype l7 0:0 30 |"},
             {"svqos_pkts", "ACK|ICMP"},
             {"svqos_macs", "00:11:22:33:44:55 500 1000 x 0 0 |"},
             {"svqos_ips", "192.168.1.20 300 400 0 0 |"},
             {"svqos_devs", "lan0 100 200 0 20 none | eth2 100 200 0 30 ssh |"},
             {"lan0_bridged", "1"},
             {"wk_mode", "gateway ospf"}});
    struct op {
        const char *name;
        void (*run)();
    };
    // The first build gives the reference row. The steps after it cover a start on top of a build,
    // a start on top of a start, and a build on top of a table that already holds QoS rules.
    const op ops[] = {{"firewall build", start_firewall},
                      {"qos start", start_qos},
                      {"qos start", start_qos},
                      {"firewall build", start_firewall},
                      {"qos start", start_qos}};
    std::vector<std::vector<int>> counts;
    std::ostringstream table;
    table << mode
          << " mode       v4 rules  v6 rules  eth1 filters  imq0 filters  "
             "imq1 filters  eth1 classes\n";
    for (const op &o : ops) {
        SCOPED_TRACE(o.name);
        // Each step is judged alone: a delete recorded in an earlier step must not excuse an add
        // in this one.
        clear_recorded();
        o.run();
        expect_each_rule_replaced();
        counts.push_back({mangle_rule_count("iptables"), mangle_rule_count("ip6tables"),
                          static_cast<int>(tc_filters("eth1").size()),
                          static_cast<int>(tc_filters("imq0").size()),
                          static_cast<int>(tc_filters("imq1").size()),
                          static_cast<int>(tc_classes("eth1").size())});
        char row[160];
        std::snprintf(row, sizeof row, "%-16s %9d %9d %13d %13d %13d %13d\n", o.name,
                      counts.back()[0], counts.back()[1], counts.back()[2], counts.back()[3],
                      counts.back()[4], counts.back()[5]);
        table << row;
    }
    std::cout << table.str();
    for (size_t i = 1; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], counts[0]) << table.str();
    // Equal rows of empty tables would pass the loop above; the floor of 40 rules shows there was
    // something to duplicate.
    EXPECT_GT(counts[0][0], 40) << table.str();
    // The last build's QoS start hooked its chains into the table again.
    EXPECT_EQ(mangle_rules("iptables", "PREROUTING").front(), "-A PREROUTING -j FILTER_IN");
    EXPECT_EQ(nvram_safe_get("qos_done"), "1");
}

} // namespace

TEST_F(QosRules, RepeatedStartsAndBuildsKeepOneCopyInWanMode) {
    expect_counts_kept("WAN");
}

TEST_F(QosRules, RepeatedStartsAndBuildsKeepOneCopyInLanMode) {
    expect_counts_kept("LAN");
}

TEST_F(QosRules, DiversionAndLoopbackNegateInterfacesAsWords) {
    struct row {
        const char *name;
        setting_list settings;
        std::vector<std::string> diverted; // the IMQ rules added, in order
    } rows[] = {
        {"WAN mode: what enters by the WAN port",
         {{"wshaper_dev", "WAN"}},
         {"-A INPUT -i eth1 -j IMQ --todev 0", "-A FORWARD -i eth1 -j IMQ --todev 0"}},
        {"LAN mode: the WAN port's to imq0, everything else to imq1",
         {{"wshaper_dev", "LAN"}},
         {"-A INPUT -i eth1 -j IMQ --todev 0", "-A FORWARD -i eth1 -j IMQ --todev 0",
          "-A INPUT ! -i eth1 -j IMQ --todev 1",
          "-A FORWARD ! -i eth1 ! -o eth1 -j IMQ --todev 1"}},
        {"LAN mode with a client bridge: all to imq1",
         {{"wshaper_dev", "LAN"}, {"lan0_mode", "wet"}},
         {"-A INPUT -j IMQ --todev 1", "-A FORWARD -j IMQ --todev 1"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // A row's "wet" would otherwise carry over into any row placed after it; the row's own
        // settings go on top.
        set_all({{"lan0_mode", "ap"}});
        set_all(r.settings);
        clear_recorded();
        start_qos();
        std::vector<std::string> diverted;
        // Deletes that precede the adds are dropped. The rest lose the 19 characters of "iptables
        // -t mangle " and so begin with the operation, as the expected rows do.
        for (const std::string &line : calls_with("iptables", "-j IMQ"))
            if (line.find(" -D ") == std::string::npos)
                diverted.push_back(line.substr(std::string("iptables -t mangle ").size()));
        EXPECT_EQ(diverted, r.diverted);
        EXPECT_TRUE(calls_with("iptables", "!eth1").empty());
        EXPECT_TRUE(calls_with("ip6tables", "!eth1").empty());
        expect_each_rule_replaced();
    }
    // The NAT loopback mark: the negation works in the kernel.
    const std::vector<std::string> pre = mangle_rules("iptables", "PREROUTING");
    // One copy is expected after the three starts above. This mark uses bits 20 to 23, outside the
    // 0xfff of the service marks, so the two can be set side by side.
    EXPECT_EQ(std::count(pre.begin(), pre.end(),
                         "-A PREROUTING -d 203.0.113.2/32 ! -i eth1 -j MARK --set-xmark "
                         "0x100000/0xf00000"),
              1)
        << ::testing::PrintToString(pre);
    // A LAN host's packet to the WAN address gets it; the control, one from
    // the WAN side, does not.
    run_capture(
        {"ip", "netns", "exec", "lanhost", "busybox", "ping", "-c", "1", "-W", "1", "203.0.113.2"});
    run_capture(
        {"ip", "netns", "exec", "wanside", "busybox", "ping", "-c", "1", "-W", "1", "203.0.113.2"});
    const std::string counted = output_of({"iptables-save", "-c", "-t", "mangle"});
    // The counters read [packets:bytes]. One echo request is 20 bytes of IP header, 8 of ICMP and
    // 56 of data, 84 in all; had the control matched too, this would read [2:168]. Whether the
    // pings were answered does not matter.
    EXPECT_NE(counted.find("[1:84] -A PREROUTING -d 203.0.113.2/32 ! -i eth1 -j MARK"),
              std::string::npos)
        << counted;
}

// The last two rows do shape: they are the controls which show that the others stay unshaped
// because of their settings, not because of the setup.
TEST_F(QosRules, CasesThatShapeNothing) {
    run_capture({"ip", "link", "add", "wlan0", "type", "veth", "peer", "name", "wlpeer"});
    struct row {
        const char *name;
        setting_list settings;
        bool shaped;
        const char *fast_path_step; // the fast-path step taken
        const char *logged;
    } rows[] = {
        {"shaping off: only the fast path", {{"wshaper_enable", "0"}}, false, "step start_sfe", ""},
        {"WAN mode with a client bridge", {{"wlan0_mode", "wet"}}, false, "step stop_sfe", ""},
        {"WAN mode, WAN disabled", {{"wan_proto", "disabled"}}, false, "step stop_sfe", ""},
        {"no uplink rate", {{"wshaper_uplink", ""}}, false, "step stop_sfe", ""},
        {"an uplink rate that is no number",
         {{"wshaper_uplink", "2M"}},
         false,
         "step stop_sfe",
         "wshaper_uplink \"2M\" is no rate in kbit/s"},
        {"LAN mode with a client bridge still shapes",
         {{"wshaper_dev", "LAN"}, {"wlan0_mode", "wet"}},
         true,
         "step stop_sfe",
         ""},
        {"shaping on", {}, true, "step stop_sfe", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // Undoes the row before: otherwise the first row's wshaper_enable of 0 would leave the
        // later rows unshaped. The next call resets what qos_settings does not cover, and the
        // row's own settings come last so that they win.
        qos_settings();
        // qos_done is preset to a word that is neither "0" nor "1", so leaving it alone can be
        // told from writing either.
        set_all({{"wan_proto", "dhcp"}, {"wlan0_mode", "ap"}, {"qos_done", "kept"}});
        set_all(r.settings);
        // Removes the trees of the row before, so that tc_root sees only what this start built. It
        // must come before clear_recorded, or these tc calls would fail the check that none was
        // made. A delete on a device without a tree fails, which is ignored.
        for (const char *dev : {"eth1", "imq0", "imq1"})
            run_capture({"tc", "qdisc", "del", "dev", dev, "root"});
        clear_recorded();
        start_qos();
        if (!r.shaped) {
            // The empty needle matches every tc call. The check stands before tc_root, which runs
            // tc itself.
            EXPECT_TRUE(calls_with("tc", "").empty());
        }
        EXPECT_EQ(tc_root("imq0"), r.shaped ? "htb 1:" : "");
        // A start that shapes nothing leaves qos_done as it was.
        EXPECT_EQ(nvram_safe_get("qos_done"), r.shaped ? "1" : "kept");
        const std::vector<std::string> trace = sandbox_trace_all();
        const bool started = std::count(trace.begin(), trace.end(), "step start_sfe") == 1;
        const bool stopped = std::count(trace.begin(), trace.end(), "step stop_sfe") == 1;
        EXPECT_EQ(started, std::string(r.fast_path_step) == "step start_sfe");
        EXPECT_EQ(stopped, std::string(r.fast_path_step) == "step stop_sfe");
        if (*r.logged) {
            EXPECT_TRUE(wait_log_contains(r.logged));
        }
    }
}

TEST_F(QosRules, DefaultQdiscUnlessBbr) {
    // The entry does not exist in the sandbox's network namespace: a file
    // takes its place.
    ASSERT_EQ(mount("none", "/proc/sys/net/core", "tmpfs", 0, nullptr), 0);
    const std::string path = "/proc/sys/net/core/default_qdisc";
    // The sfq expected here is the leaf discipline set by qos_settings; with bbr the start must
    // leave the file alone. Spelling out std::pair gives both elements one type, which the braced
    // list needs, though the literals differ in length.
    for (const auto &[congestion, written] :
         {std::pair{"westwood", "sfq"}, std::pair{"bbr", "untouched"}}) {
        SCOPED_TRACE(congestion);
        write_text(path, "untouched");
        nvram_set("tcp_congestion_control", congestion);
        start_qos();
        EXPECT_EQ(read_text(path), written);
    }
}

TEST_F(QosRules, StopRemovesTreesAndUnloads) {
    nvram_set("wshaper_dev", "LAN");
    start_qos();
    const std::string nf = "/proc/sys/net/bridge/bridge-nf-call-iptables";
    // LAN mode gives imq1 a tree as well. This is an assertion because empty roots after the stop
    // would prove nothing if no tree had been there.
    ASSERT_EQ(tc_root("imq1"), "htb 1:");
    EXPECT_EQ(read_text(nf), "1\n");
    clear_recorded();
    stop_qos();
    EXPECT_EQ(nvram_safe_get("qos_done"), "0");
    for (const char *dev : {"eth1", "imq0", "imq1"})
        EXPECT_EQ(tc_root(dev), "") << dev;
    EXPECT_EQ(read_text(nf), "0\n");
    std::vector<std::string> rmmods;
    for (const std::string &line : sandbox_trace())
        if (line.rfind("rmmod ", 0) == 0) rmmods.push_back(line.substr(6));
    // The order is compared too. The run used HTB and sfq, yet the list also names modules of
    // other disciplines, such as sch_hfsc.
    EXPECT_EQ(rmmods,
              (std::vector<std::string>{"xt_IMQ", "ipt_IMQ", "imq", "sch_codel", "sch_fq_codel",
                                        "sch_fq_codel_fast", "sch_cake", "sch_red", "sch_hfsc",
                                        "sch_htb", "sch_sfq", "sch_tbf", "sch_cbq"}));
}
