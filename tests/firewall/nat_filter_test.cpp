// NAT, port forwarding and filtering scenarios as golden rule files, each
// loaded for real, and the behaviours the builders must keep.
#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/golden.h"

namespace {

// Gives each test the baseline router but builds nothing, so a test stores its settings first and
// then calls golden or build_rules. golden suits scenarios whose complete file is fixed; the other
// tests only search the text.
class FirewallRules : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_settings();
        baseline_interfaces();
    }
    // Builds, compares with the golden file and loads the result for real.
    std::string golden(const std::string &name) {
        // Built once, so the text compared, the text loaded and the text returned are the same.
        // Neither the load check nor its message stops the test, which goes on to its own checks.
        const std::string text = build_rules();
        expect_golden("firewall", name + ".ipt", text);
        std::string errors;
        EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
        return text;
    }
};

// Web, SSH and telnet access from the WAN. For SSH and telnet both the remote switch and the
// daemon's own switch are set.
const setting_list remote_all = {
    {"remote_management", "1"}, {"remote_mgt_ssh", "1"}, {"sshd_enable", "1"},
    {"remote_mgt_telnet", "1"}, {"telnetd_enable", "1"},
};

} // namespace

TEST_F(FirewallRules, RemoteManagementFromAnySource) {
    set_all(remote_all);
    const std::string text = golden("remote_any");
    // One redirection each for web, SSH and telnet. The colon at the end of the text limits the
    // match to targets with a port.
    EXPECT_EQ(lines_with(text, "-j DNAT --to-destination 192.168.1.1:").size(), 3u);
}

TEST_F(FirewallRules, RemoteManagementFromRange) {
    set_all(remote_all);
    set_all({{"remote_ip_any", "0"}, {"remote_ip", "192.0.2.10 20"}});
    const std::string text = golden("remote_range");
    // The redirections and the accepts they reach carry the same sources.
    for (const char *block : {"192.0.2.10/31", "192.0.2.12/30", "192.0.2.16/30", "192.0.2.20/32"}) {
        // Three services for each block. The redirection matches the WAN address, while the accept
        // counted next sees the packet after its destination was rewritten, so both need the
        // source.
        EXPECT_EQ(lines_with(text, std::string("-s ") + block + " -d 203.0.113.2").size(), 3u)
            << block;
        EXPECT_EQ(lines_with(text, std::string("-A INPUT -i eth1 -s ") + block + " -p tcp").size(),
                  3u)
            << block;
    }
    // An accept without "-s" between interface and protocol would let every source in and make the
    // range pointless.
    EXPECT_TRUE(lines_with(text, "-A INPUT -i eth1 -p tcp -d 192.168.1.1").empty());
}

TEST_F(FirewallRules, RemoteManagementToNobodyOnBadRange) {
    // An end octet below the start, or a range that is not two words: no
    // remote access at all, and the ports stay closed.
    for (const char *range : {"192.0.2.20 10", "192.0.2.10", "192.0.2.10 20 30", "x 20"}) {
        SCOPED_TRACE(range);
        set_all(remote_all);
        // With the filter off a port is not closed by a general rule at the end, so the explicit
        // DROP lines checked below are what keeps these ports shut.
        set_all({{"remote_ip_any", "0"}, {"remote_ip", range}, {"filter", "off"}});
        const std::string text = build_rules();
        EXPECT_TRUE(lines_with(text, "DNAT --to-destination 192.168.1.1:").empty());
        // The web port is dropped under its WAN number 8080, not under the LAN number 80.
        EXPECT_EQ(lines_with(text, "-A INPUT -p tcp -i eth1 --dport 8080 -j DROP").size(), 1u);
        EXPECT_EQ(lines_with(text, "-A INPUT -i eth1 -p tcp --dport 22 -j DROP").size(), 1u);
        EXPECT_TRUE(wait_log_contains(std::string("remote_ip: entry \"") + range));
        EXPECT_EQ(load_for_real(text), 0);
    }
}

TEST_F(FirewallRules, ForwardsOfEveryProtocolAndRanges) {
    // The entries differ in one point each: protocol, a port changed on the way (8081 to 80), a
    // source given as network or single address, the router itself as target, and a disabled
    // entry. In forward_port the target is either a host number such as 20 or a complete address.
    set_all({
        {"forward_spec", "web:on:tcp:8081>192.168.1.10:80 dns:on:udp:5353>192.168.1.11:53 "
                         "both:on:both:7000>192.168.1.12:7001 "
                         "src:on:tcp:2222>192.168.1.13:22>198.51.100.0/24 "
                         "srcb:on:both:4444>192.168.1.14:4444>198.51.100.7 "
                         "self:on:tcp:8443>192.168.1.1:443 gone:off:both:9999>192.168.1.15:9999"},
        {"forward_port", "games:on:both:27000:27015>20 voip:on:udp:10000:10100>192.168.1.21 "
                         "old:off:tcp:6000:6001>22 oldu:off:udp:6002:6003>23"},
    });
    const std::string text = golden("forwards");
    // A forward to the router itself opens INPUT, at the top.
    EXPECT_EQ(lines_with(text, "-I INPUT -i eth1 -p tcp -m tcp -d 192.168.1.1 --dport 443 -j "
                               "ACCEPT")
                  .size(),
              1u);
    // A disabled forward blocks its port.
    EXPECT_EQ(lines_with(text, "-d 192.168.1.15 --dport 9999 -j DROP").size(), 2u);
    // The disabled entry has protocol "both", so it gives two DROP lines, one for TCP and one for
    // UDP, but no redirection.
    EXPECT_TRUE(lines_with(text, "--to-destination 192.168.1.15").empty());
    // Host numbers complete the LAN prefix.
    EXPECT_EQ(lines_with(text, "--dport 27000:27015 -j DNAT --to-destination 192.168.1.20").size(),
              2u);
}

TEST_F(FirewallRules, Dmz) {
    set_all({{"dmz_enable", "1"},
             {"dmz_ipaddr", "50"},
             {"forward_port", "old:off:tcp:6000:6001>50 other:off:tcp:6100:6101>51"}});
    const std::string text = golden("dmz");
    std::vector<std::string> pre = lines_with(text, "-A PREROUTING");
    ASSERT_FALSE(pre.empty());
    // This rule matches every port, and in the nat table the first match decides, so it must be
    // the last one or it would take the traffic of the forwards below it.
    EXPECT_EQ(pre.back(), "-A PREROUTING -d 203.0.113.2 -j DNAT --to-destination 192.168.1.50");
    // A disabled range to the DMZ host blocks nothing; one to another host does.
    EXPECT_TRUE(lines_with(text, "--dport 6000:6001").empty());
    // The range is TCP only, hence a single line.
    EXPECT_EQ(lines_with(text, "--dport 6100:6101 -j DROP").size(), 1u);
    EXPECT_EQ(lines_with(text, "-A FORWARD -o br0 -d 192.168.1.50 -j ACCEPT").size(), 1u);
}

TEST_F(FirewallRules, OneToOneNat) {
    // "short" lacks the inside address and "old" is complete but off; together they show which
    // entries take an alias number and which get an address.
    set_all({{"forward_ip", "srv:on:203.0.113.50:192.168.1.50 short:on:1.2.3.4 "
                            "old:off:203.0.113.51:192.168.1.51 cam:on:203.0.113.52:192.168.1.52"}});
    const std::string text = golden("one_to_one");
    run_result addr = run_capture({"ip", "-4", "addr", "show", "dev", "eth1"});
    // Aliases are numbered over the complete entries.
    EXPECT_NE(addr.out.find("203.0.113.50/32"), std::string::npos) << addr.out;
    EXPECT_NE(addr.out.find("eth1:0"), std::string::npos) << addr.out;
    // srv takes 0, "short" is not counted, the disabled "old" still takes 1, and so cam gets 2.
    EXPECT_NE(addr.out.find("eth1:2"), std::string::npos) << addr.out;
    // The disabled entry uses up its number but must not put its address on the WAN interface.
    EXPECT_EQ(addr.out.find("203.0.113.51"), std::string::npos) << addr.out;
}

TEST_F(FirewallRules, IsolatedOwnNetwork) {
    // The bridge is created, addressed and up before the build, because golden starts the firewall
    // at once.
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "addr", "add", "192.168.2.1/24", "dev", "br1"});
    run_capture({"ip", "link", "set", "br1", "up"});
    set_all({{"br1_ipaddr", "192.168.2.1"},
             {"br1_netmask", "255.255.255.0"},
             {"br1_isolation", "1"},
             {"br1_nat", "1"}});
    const std::string text = golden("isolated");
    EXPECT_EQ(lines_with(text, "-A FORWARD -i br1 -d 192.168.1.1/255.255.255.0 -m state --state "
                               "NEW -j DROP")
                  .size(),
              1u);
    // The opposite direction, matched by the outgoing interface. Without it the LAN could still
    // open connections into the isolated network.
    EXPECT_EQ(lines_with(text, "-A FORWARD -i br0 -o br1 -m state --state NEW -j DROP").size(), 1u);
    // Isolation from the LAN leaves the network its way out: its addresses are still translated on
    // eth1.
    EXPECT_EQ(lines_with(text, "-A POSTROUTING -s 192.168.2.1/24 -o eth1 -j SNAT").size(), 1u);
}

TEST_F(FirewallRules, PortFiltersAndWebBlocking) {
    // Each entry is a protocol word, a first port and a last port. The range 5000:5000 is a single
    // port, and "disable" in place of the protocol switches its entry off.
    set_all({{"filter_port", "tcp:6000:6010 both:135:139 udp:5000:5000 disable:1:2"},
             {"block_java", "1"},
             {"block_cookie", "1"}});
    const std::string text = golden("port_filters_web");
    // Java and cookie blocking are set together and expected in one webstr line. loadable removes
    // webstr lines, so this rule is checked as text only.
    EXPECT_EQ(lines_with(text, "-m webstr --content 5 -j REJECT --reject-with tcp-reset").size(),
              1u);
    EXPECT_TRUE(lines_with(text, "--dport 1:2").empty());
}

TEST_F(FirewallRules, BruteForceLimits) {
    set_all(remote_all);
    set_all(
        {{"limit_ssh", "1"}, {"limit_telnet", "1"}, {"limit_pptp", "1"}, {"pptpd_enable", "1"}});
    const std::string text = golden("bruteforce");
    // The limit comes before the accept, so its RETURN falls through to it.
    const size_t limit = text.find("-A INPUT -i eth1 -p tcp -d 192.168.1.1 --dport 22 -j logbrute");
    // Same interface, protocol, address and port as the limit line, so both rules see the same
    // packets and only their order separates them.
    const size_t accept = text.find("-A INPUT -i eth1 -p tcp -d 192.168.1.1 --dport 22 -j ACCEPT");
    // Fatal, so that the comparison below does not run on a position that was never found.
    ASSERT_NE(limit, std::string::npos);
    EXPECT_LT(limit, accept);
}

TEST_F(FirewallRules, UpnpMappingsAndTriggers) {
    // Mapping 0 is complete. Mapping 1 uses commas, port ranges and an address outside the LAN,
    // and is off. Mapping 2 points at the LAN's broadcast address, and mapping 3 lacks its last
    // fields; neither of these two may leave a rule. Among the triggers, "off" is disabled and
    // "short" has too few ports.
    set_all({{"upnp_enable", "1"},
             {"forward_port0", "8000>192.168.1.20:80:tcp:on:web"},
             {"forward_port1", "9000-9005>10.0.0.21,9100-9105,both,off,x"},
             {"forward_port2", "1>192.168.1.255:1:tcp:on:bcast"},
             {"forward_port3", "1>192.168.1.22:1:tcp"},
             {"port_trigger", "game:on:both:6000:6010:7000:7010 irc:on:tcp:6667:6667:113:113 "
                              "off:off:udp:1:2:3:4 short:on:tcp:1:2"}});
    const std::string text = build_rules();
    EXPECT_EQ(lines_with(text, "-A upnp -i eth1 -p tcp -d 203.0.113.2 --dport 8000 -j DNAT "
                               "--to-destination 192.168.1.20:80")
                  .size(),
              1u);
    // The target is always the LAN prefix and the host number.
    EXPECT_EQ(lines_with(text, "-A upnp -i eth1 -p udp -m udp -d 192.168.1.21 --dport 9100 -j DROP")
                  .size(),
              1u);
    EXPECT_TRUE(lines_with(text, "10.0.0.21").empty());
    EXPECT_TRUE(lines_with(text, "192.168.1.255").empty());
    EXPECT_TRUE(lines_with(text, "192.168.1.22").empty());
    // "game" is for both protocols and gives two rules, "irc" gives one, and "off" and "short"
    // give none: 2 + 1 = 3.
    EXPECT_EQ(lines_with(text, "-A trigger_out").size(), 3u);
    EXPECT_EQ(lines_with(text, "-A trigger_out -p tcp -m tcp --dport 6667:6667 -j TRIGGER "
                               "--trigger-type out --trigger-proto tcp --trigger-match 6667-6667 "
                               "--trigger-relate 113-113")
                  .size(),
              1u);
    // The TRIGGER lines are cut out before loading, so this covers the remaining rules of the
    // file.
    EXPECT_EQ(load_for_real(text), 0);
}

TEST_F(FirewallRules, NewConnectionsOnlyFromOwnNetworks) {
    // A PPP WAN over the physical port eth1: hosts on the ISP's segment must
    // not open connections into the LAN through eth1.
    run_capture({"ip", "link", "add", "ppp0", "type", "veth", "peer", "name", "ppppeer"});
    run_capture({"ip", "addr", "add", "198.51.100.2/32", "dev", "ppp0"});
    run_capture({"ip", "link", "set", "ppp0", "up"});
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "link", "set", "br1", "up"});
    set_all({{"wan_proto", "pppoe"}, {"wan_ipaddr", ""}, {"filter_invalid", "1"}});
    const std::string text = build_rules();
    EXPECT_TRUE(lines_with(text, "-A FORWARD -i eth1 -m state --state NEW").empty()) << text;
    EXPECT_TRUE(lines_with(text, "-A FORWARD -i ppppeer -m state --state NEW").empty());
    EXPECT_TRUE(lines_with(text, "-A FORWARD -i lo ").empty());
    // A bridge that is no setting's LAN still counts as an own network and may open connections.
    EXPECT_EQ(lines_with(text, "-A FORWARD -i br1 -m state --state NEW -j ACCEPT").size(), 1u);
    // The INVALID rule exempts the build's WAN address when none is stored.
    EXPECT_EQ(lines_with(text, "-A FORWARD ! -s 198.51.100.2 -o ppp0 -p tcp -m state --state "
                               "INVALID -j DROP")
                  .size(),
              1u);
    EXPECT_EQ(load_for_real(text), 0);
}

TEST_F(FirewallRules, RoutingModesAreWords) {
    // Several modes in one value, separated by spaces. A comparison of the whole value with
    // "gateway" would fail here and lose the address translation checked at the end.
    set_all({{"wk_mode", "gateway ospf bgp"}});
    const std::string text = build_rules();
    EXPECT_EQ(lines_with(text, "-A INPUT -i eth1 -p ospf -j ACCEPT").size(), 1u);
    // BGP runs over TCP port 179, while OSPF is an IP protocol of its own and is matched without a
    // port.
    EXPECT_EQ(lines_with(text, "-A INPUT -i eth1 -p tcp --dport 179 -j ACCEPT").size(), 1u);
    EXPECT_EQ(lines_with(text, "-A FORWARD -p ospf -j ACCEPT").size(), 1u);
    // Matched by source port, so this forward rule covers the packets sent from a BGP port.
    EXPECT_EQ(lines_with(text, "-A FORWARD -p tcp --sport 179 -j ACCEPT").size(), 1u);
    EXPECT_TRUE(lines_with(text, "698").empty());
    // Still gateway mode: the LAN is source-NATed.
    EXPECT_EQ(lines_with(text, "-A POSTROUTING -s 192.168.1.1/24 -o eth1 -j SNAT").size(), 1u);
    EXPECT_EQ(load_for_real(text), 0);
}

// iptables reads a number with a leading 0 as octal ("0100" is 64) or refuses
// it ("080"), and then the whole table. Every number reaches the rules as the
// decimal it was typed as.
TEST_F(FirewallRules, NumbersReachTheRulesInDecimal) {
    // The expected rules are written as iptables-save prints them and not as the file has them:
    // single addresses carry "/32", the source and destination come first, and "-m tcp" or "-m
    // udp" is filled in.
    struct row {
        setting_list settings;
        std::vector<const char *> rules; // lines the kernel holds afterwards
    };
    const row rows[] = {
        {{{"forward_spec", "ok:on:tcp:2222:192.168.1.5:22 typo:on:tcp:080:192.168.1.6:80"}},
         {"-A PREROUTING -d 203.0.113.2/32 -p tcp -m tcp --dport 2222 -j DNAT --to-destination "
          "192.168.1.5:22",
          "-A PREROUTING -d 203.0.113.2/32 -p tcp -m tcp --dport 80 -j DNAT --to-destination "
          "192.168.1.6:80",
          "-A FORWARD -d 192.168.1.6/32 -i eth1 -p tcp -m tcp --dport 80 -j ACCEPT"}},
        {{{"forward_spec", "p:on:udp:0100:192.168.1.7:022>198.51.100.0/024"}},
         {"-A PREROUTING -s 198.51.100.0/24 -d 203.0.113.2/32 -p udp -m udp --dport 100 -j DNAT "
          "--to-destination 192.168.1.7:22"}},
        {{{"forward_port", "r:on:tcp:0100:0200:010 s:off:udp:07000:07001:020"}},
         {"-A PREROUTING -d 203.0.113.2/32 -p tcp -m tcp --dport 100:200 -j DNAT "
          "--to-destination 192.168.1.10",
          "-A FORWARD -d 192.168.1.20/32 -i eth1 -p udp -m udp --dport 7000:7001 -j DROP"}},
        {{{"dmz_enable", "1"}, {"dmz_ipaddr", "0100"}},
         {"-A PREROUTING -d 203.0.113.2/32 -j DNAT --to-destination 192.168.1.100",
          "-A FORWARD -d 192.168.1.100/32 -o br0 -j ACCEPT"}},
        {{{"filter_port", "tcp:080:0100"}},
         {"-A FORWARD -i br0 -p tcp -m tcp --dport 80:100 -j DROP"}},
        {{{"upnp_enable", "1"}, {"forward_port0", "08000>192.168.1.20:080:tcp:on:web"}},
         {"-A upnp -d 203.0.113.2/32 -i eth1 -p tcp -m tcp --dport 8000 -j DNAT "
          "--to-destination 192.168.1.20:80"}},
        {{{"remote_management", "1"}, {"http_wanport", "08080"}, {"http_lanport", "080"}},
         {"-A PREROUTING -d 203.0.113.2/32 -p tcp -m tcp --dport 8080 -j DNAT --to-destination "
          "192.168.1.1:80",
          "-A INPUT -d 192.168.1.1/32 -i eth1 -p tcp -m tcp --dport 80 -j ACCEPT"}},
        {{{"filter", "off"}, {"sshd_port", "022"}, {"http_wanport", "08080"}},
         {"-A INPUT -i eth1 -p tcp -m tcp --dport 22 -j DROP",
          "-A INPUT -i eth1 -p tcp -m tcp --dport 8080 -j DROP"}},
        {{{"openvpn_enable", "1"}, {"openvpn_proto", "udp"}, {"openvpn_port", "01194"}},
         {"-A INPUT -i eth1 -p udp -m udp --dport 1194 -j ACCEPT"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.settings.front().first + "=" + r.settings.front().second);
        baseline_settings();
        // baseline_settings resets only the keys it lists, so without this a forward or DMZ from
        // an earlier row would add its rules to the next one.
        for (const char *k :
             {"forward_spec", "forward_port", "dmz_enable", "filter_port", "upnp_enable",
              "forward_port0", "remote_management", "openvpn_enable"})
            nvram_set(k, "");
        set_all(r.settings);
        const std::string text = build_rules();
        // No number anywhere in the file begins with a 0 (0 itself and 0x
        // masks aside).
        for (const std::string &line : split_words(text, '\n'))
            for (size_t i = 0; i + 1 < line.size(); ++i)
                if (line[i] == '0' && isdigit(static_cast<unsigned char>(line[i + 1])) &&
                    (i == 0 || !isalnum(static_cast<unsigned char>(line[i - 1]))))
                    ADD_FAILURE() << "leading zero in: " << line;
        std::string errors;
        // Fatal, because a refused file leaves the rules of the row before in the kernel, and the
        // search below would then run on those.
        ASSERT_EQ(load_for_real(text, &errors), 0) << errors;
        // iptables-restore empties a table before filling it, so the listing shows this row's
        // rules and not those of earlier rows.
        const std::string saved = run_capture({"iptables-save"}).out;
        for (const char *rule : r.rules)
            EXPECT_NE(saved.find(rule), std::string::npos) << rule << "\n" << saved;
    }
}
