// The IPv6 rules of the firewall build, loaded for real: the filter table as
// one ip6tables-restore file, the same table rule by rule when the kernel
// refuses the file, one copy of every rule after any number of builds, and
// nothing at all with IPv6 off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firewall/firewall.h"
#include "fw_support.h"
#include "platform/nvram.h"

namespace {

// Makes one ACCEPT line per type, in the order given; an empty source or hop limit leaves its
// match out. Type 148 on INPUT with no source and hop limit "255" gives "-A INPUT -p ipv6-icmp -m
// icmp6 --icmpv6-type 148 -m hl --hl-eq 255 -j ACCEPT".
std::string icmp(const char *chain, std::vector<int> types, const char *source,
                 const char *hop_limit) {
    std::string out;
    for (int t : types) {
        out += std::string("-A ") + chain + (*source ? std::string(" -s ") + source : "") +
               " -p ipv6-icmp -m icmp6 --icmpv6-type " + std::to_string(t) +
               (*hop_limit ? std::string(" -m hl --hl-eq ") + hop_limit : "") + " -j ACCEPT\n";
    }
    return out;
}

// Compared with the written file as one string, so the order of the lines counts as much as their
// content. The order matters to the kernel as well: the first matching rule decides, so the
// routing header drops must stand above the ESTABLISHED accepts, and the REJECT lines must come
// last.
const std::string baseline_ipt6 =
    "*filter\n:INPUT DROP [0:0]\n:FORWARD DROP [0:0]\n:OUTPUT ACCEPT [0:0]\n"
    "-A INPUT -m rt --rt-type 0 -j DROP\n"
    "-A FORWARD -m rt --rt-type 0 -j DROP\n"
    "-A OUTPUT -m rt --rt-type 0 -j DROP\n"
    "-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n"
    "-A INPUT -i lo -j ACCEPT\n"
    "-A INPUT ! -i lo -s ::1/128 -j DROP\n"
    "-A FORWARD -s ::1/128 -j DROP\n"
    "-A INPUT -i eth1 -s fc00::/7 -j DROP\n"
    "-A FORWARD -i eth1 -s fc00::/7 -j DROP\n"
    "-A FORWARD -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n"
    "-A INPUT -p udp --sport 547 --dport 546 -m conntrack --ctstate NEW -j ACCEPT\n"
    "-A INPUT -i br0 -j ACCEPT\n"
    "-A INPUT -s fe80::/10 -j ACCEPT\n"
    "-A INPUT -d ff00::/8 -j ACCEPT\n"
    "-A FORWARD -m conntrack --ctstate NEW -i br0 -j ACCEPT\n"
    "-A INPUT -p ipv6-icmp --icmpv6-type 128 -j ACCEPT -m limit --limit 30/minute\n" +
    icmp("INPUT", {1, 2, 3, 4, 128, 129}, "", "") +
    icmp("INPUT", {133, 134, 135, 136, 141, 142}, "", "255") +
    icmp("INPUT", {130, 131, 132, 143}, "fe80::/10", "") + icmp("INPUT", {148, 149}, "", "255") +
    icmp("INPUT", {151, 152, 153}, "fe80::/10", "1") + icmp("INPUT", {144, 145, 146, 147}, "", "") +
    icmp("FORWARD", {1, 2, 3, 4, 128, 129}, "", "") +
    "-A INPUT -j REJECT --reject-with icmp6-adm-prohibited\n"
    "-A FORWARD -j REJECT --reject-with icmp6-adm-prohibited\nCOMMIT\n";

// Each test starts with the baseline router and native IPv6 switched on, with nothing built yet.
// Tests change settings first and call start_firewall themselves.
class Ipv6Rules : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_interfaces();
        baseline_settings();
        // Must follow baseline_settings, which stores ipv6_enable as "0".
        set_all({{"ipv6_enable", "1"}, {"ipv6_typ", "ipv6native"}});
    }
    static std::string table(const char *name) {
        return run_capture({"ip6tables-save", "-t", name}).out;
    }
    // The rules as ip6tables lists them (no counters, no comment lines).
    static std::string listed(const char *name) {
        return run_capture({"ip6tables", "-t", name, "-S"}).out;
    }
    // Judged from the log alone: the fallback is recognised by its words "one by one". The whole
    // log is searched, so once a build in a test has fallen back this stays false until the log is
    // emptied.
    static bool loaded_whole() { return sandbox_log().find("one by one") == std::string::npos; }
};

// Counts the lines that contain the text, not lines equal to it, so "-j HL" finds an HL rule with
// whatever options.
size_t count_lines(const std::string &text, const std::string &line) {
    return lines_with(text, line).size();
}

} // namespace

TEST_F(Ipv6Rules, BaselineLoadedWhole) {
    start_firewall();
    EXPECT_EQ(read_text("/tmp/.ipt6"), baseline_ipt6);
    EXPECT_TRUE(loaded_whole()) << sandbox_log();
    const std::string rules = listed("filter");
    // The filter table has three built-in chains, INPUT, FORWARD and OUTPUT, and each lists one
    // policy line.
    EXPECT_EQ(lines_with(rules, "-P ").size(), 3u);
    // Equal counts show that the kernel took every rule of the file and holds no others in this
    // table.
    EXPECT_EQ(lines_with(rules, "-A ").size(), lines_with(baseline_ipt6, "-A ").size()) << rules;
    EXPECT_EQ(count_lines(rules, "-P INPUT DROP"), 1u);
    EXPECT_EQ(count_lines(rules, "-P FORWARD DROP"), 1u);
    const std::string mangle = listed("mangle");
    EXPECT_EQ(count_lines(mangle, "-j TCPMSS --clamp-mss-to-pmtu"), 1u) << mangle;
    // Neighbour discovery keeps its hop limit of 255: no HL rule on a wired WAN.
    EXPECT_EQ(count_lines(mangle, "-j HL"), 0u) << mangle;
    EXPECT_EQ(read_text("/proc/sys/net/ipv6/conf/all/forwarding"), "1\n");
}

// A mobile link's traffic leaves with the hop limit 65, as its IPv4 TTL,
// but neighbour discovery keeps 255; another WAN type takes the rule away.
TEST_F(Ipv6Rules, MobileHopLimit) {
    set_all({{"wan_proto", "3g"}});
    start_firewall();
    // The second build is deliberate: the count of 1 below fails if a build adds the mangle rule
    // without removing the earlier one.
    start_firewall();
    const std::string rule = "-A POSTROUTING -o eth1 ! -p ipv6-icmp -j HL --hl-set 65";
    EXPECT_EQ(count_lines(listed("mangle"), rule), 1u) << listed("mangle");
    EXPECT_FALSE(lines_with(read_text("/qz/trace"), "insmod xt_HL").empty());
    // The interface stays eth1 and only the WAN type changes, so the rule has to be removed by the
    // build and does not vanish with a device.
    set_all({{"wan_proto", "dhcp"}});
    start_firewall();
    EXPECT_EQ(count_lines(listed("mangle"), "-j HL"), 0u) << listed("mangle");
}

TEST_F(Ipv6Rules, RepeatedBuildsLeaveOneCopy) {
    set_all({{"ipv6_typ", "ipv6in4"}, {"ipv6_tun_end_ipv4", "192.0.2.9"}});
    start_firewall();
    // The listings after the first build are the reference. Comparing whole strings later catches
    // a changed order as well as a second copy.
    const std::string filter = listed("filter"), mangle = listed("mangle");
    for (int i = 0; i < 2; ++i)
        start_firewall();
    EXPECT_EQ(listed("filter"), filter);
    EXPECT_EQ(listed("mangle"), mangle);
    const std::string v4 = run_capture({"iptables", "-S", "INPUT"}).out;
    // The listing may show the tunnel protocol by name or as number 41, so both spellings are
    // counted and their sum must be 1.
    EXPECT_EQ(count_lines(v4, "-A INPUT -p ipv6 -j ACCEPT") + count_lines(v4, "-p 41 "), 1u) << v4;
    EXPECT_EQ(count_lines(v4, "-s 192.0.2.9/32 -p icmp -j ACCEPT"), 1u) << v4;
    EXPECT_EQ(count_lines(filter, "-A FORWARD -o ip6tun -j ACCEPT"), 1u);
}

// A kernel that refuses the file (stood in for here) gets the same table,
// one rule at a time.
TEST_F(Ipv6Rules, RuleByRuleGivesTheSameTable) {
    // Logging adds chains and jumps of its own, so the fallback has to create chains before the
    // rules that use them.
    set_all({{"log_enable", "1"}, {"log_level", "2"}, {"log_accepted", "1"}, {"log_dropped", "1"}});
    start_firewall();
    ASSERT_TRUE(loaded_whole());
    const std::string whole = listed("filter");
    // Flushing comes first because a chain cannot be deleted while a rule still jumps to it. The
    // INPUT policy is set to ACCEPT so that the comparison also shows whether the second build
    // sets the policy itself.
    run_capture({"ip6tables", "-F"});
    run_capture({"ip6tables", "-X"});
    run_capture({"ip6tables", "-P", "INPUT", "ACCEPT"});
    stand_in("ip6tables-restore");
    stub_set("ip6tables-restore", 1);
    start_firewall();
    // Proves that the fallback really ran; otherwise two ordinary loads would also give equal
    // tables.
    EXPECT_FALSE(loaded_whole());
    EXPECT_EQ(listed("filter"), whole);
}

TEST_F(Ipv6Rules, OffRunsNoIp6tables) {
    for (const char *off : {"0", ""}) {
        nvram_set("ipv6_enable", off);
        for (const char *tool : {"ip6tables", "ip6tables-restore"})
            stand_in(tool);
        clear_trace();
        start_firewall();
        // Searching backwards from position 0 tests for a prefix, which covers ip6tables-restore
        // as well as ip6tables.
        for (const std::string &line : sandbox_trace())
            EXPECT_EQ(line.rfind("ip6tables", 0), std::string::npos) << line;
    }
}

namespace {

// One change to the baseline and its effect on the rule file. The name becomes part of the test's
// name, so it must be unique and use only letters, digits and underscores.
struct rules_case {
    const char *name;
    setting_list changes;
    std::vector<std::string> present; // lines of /tmp/.ipt6
    std::vector<std::string> absent;  // texts found on no line
};

// Texts under `present` must be found on exactly one line each, so they have to be long enough not
// to match a neighbour. Several cases put rule text into a port or interface name, such as "22 -j
// ACCEPT -A INPUT"; their `absent` texts show that none of it reaches the file.
const rules_case rules_cases[] = {
    {"remote_management",
     {{"remote_management", "1"},
      {"remote_mgt_ssh", "1"},
      {"sshd_enable", "1"},
      {"remote_mgt_telnet", "1"},
      {"telnetd_enable", "1"}},
     {"-A INPUT -i eth1 -p tcp --dport 80 -j ACCEPT",
      "-A INPUT -i eth1 -p tcp --dport 22 -j ACCEPT",
      "-A INPUT -i eth1 -p tcp --dport 23 -j ACCEPT"},
     {}},
    // A port that is no number opens nothing.
    {"bad_ssh_port",
     {{"remote_mgt_ssh", "1"}, {"sshd_enable", "1"}, {"sshd_port", "22 -j ACCEPT -A INPUT"}},
     {},
     {"--dport 22"}},
    // Without a WAN face the rules on it are left out, never written empty.
    {"no_wan_face",
     {{"wan_ifname", ""}, {"remote_management", "1"}},
     {},
     {"-i  ", "-i -", "--dport 80"}},
    {"filter_off",
     {{"filter", "off"}},
     {"-I INPUT -j ACCEPT", "-I FORWARD -j ACCEPT"},
     {"-j REJECT"}},
    {"log_chains",
     {{"log_enable", "1"}, {"log_level", "1"}, {"log_dropped", "1"}, {"log_rejected", "1"}},
     {":logdrop - [0:0]", "-A INPUT -j logreject", "-A FORWARD -j logreject",
      "-A logdrop -m state --state NEW -j LOG --log-prefix \"DROP \" --log-tcp-sequence "
      "--log-tcp-options --log-ip-options",
      "-A logreject -j LOG --log-prefix \"WEBDROP \" --log-tcp-sequence --log-tcp-options "
      "--log-ip-options",
      "-A logreject -p tcp -j REJECT --reject-with icmp6-adm-prohibited",
      "-A INPUT -m rt --rt-type 0 -j logdrop"},
     {"LOG --log-prefix \"ACCEPT \""}},
    {"openvpn_server",
     {{"openvpn_enable", "1"},
      {"openvpn_v6netmask", "2001:db8:77::/64"},
      {"openvpn_proto", "udp6"},
      {"openvpn_port", "1194"},
      {"openvpn_tuntap", "tun"}},
     {"-I INPUT -p udp --dport 1194 -i eth1 -j ACCEPT", "-I INPUT -i tun2 -j ACCEPT",
      "-I FORWARD -i tun2 -j ACCEPT"},
     {}},
    {"openvpn_bad_port",
     {{"openvpn_enable", "1"},
      {"openvpn_v6netmask", "2001:db8:77::/64"},
      {"openvpn_proto", "tcp-server"},
      {"openvpn_port", "1194 -j ACCEPT"}},
     {},
     {"--dport 1194"}},
    {"bad_lan_name", {{"lan_ifname", "br0 -j ACCEPT"}}, {}, {"ACCEPT -j ACCEPT"}},
};

// Takes its SetUp from Ipv6Rules, so the changes of a case are laid over a router that already has
// IPv6 on.
class Ipv6RulesCase : public Ipv6Rules, public ::testing::WithParamInterface<rules_case> {};

} // namespace

TEST_P(Ipv6RulesCase, WrittenAndLoaded) {
    set_all(GetParam().changes);
    start_firewall();
    const std::string text = read_text("/tmp/.ipt6");
    for (const std::string &line : GetParam().present)
        EXPECT_EQ(count_lines(text, line), 1u) << line << "\n" << text;
    for (const std::string &bad : GetParam().absent)
        EXPECT_TRUE(lines_with(text, bad).empty()) << bad << "\n" << text;
    // A line can look right as text and still be refused by ip6tables; that would show here as a
    // fallback.
    EXPECT_TRUE(loaded_whole()) << sandbox_log();
    // The kernel lists an inserted rule as "-A" too, so the "-A" and "-I" lines of the file are
    // added up before comparing.
    EXPECT_EQ(lines_with(listed("filter"), "-A ").size(),
              lines_with(text, "-A ").size() + lines_with(text, "-I ").size());
}

INSTANTIATE_TEST_SUITE_P(Settings, Ipv6RulesCase, ::testing::ValuesIn(rules_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(Ipv6Rules, OwnNetworksAndFilterOffOrder) {
    // No setting names br1; the build has to find it among the existing interfaces, so it must be
    // created before start_firewall.
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    set_all({{"filter", "off"}});
    start_firewall();
    const std::string text = read_text("/tmp/.ipt6");
    EXPECT_EQ(count_lines(text, "-A FORWARD -m conntrack --ctstate NEW -i br1 -j ACCEPT"), 1u);
    EXPECT_EQ(count_lines(text, "-A INPUT -i br1 -j ACCEPT"), 1u);
    EXPECT_TRUE(lines_with(text, "-i lan0").empty()); // a bridge port
    // The accept-all rules are inserted above everything else.
    const std::vector<std::string> input = lines_with(listed("filter"), "-A INPUT");
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(input.empty());
    // Checked in the kernel's listing and not in the file: "-I" without a number puts a rule at
    // position 1 wherever its line stands, so only the loaded order shows what matches first.
    EXPECT_EQ(input.front(), "-A INPUT -j ACCEPT");
}
