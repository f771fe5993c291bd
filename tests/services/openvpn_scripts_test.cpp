// The OpenVPN hook scripts run for real with the environment the daemon
// gives them (hostile pushes included), policy routing and the kill switch in
// the sandbox's routing tables and netfilter, the server's user check, the
// stops, and the launch.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "dnsmasq_support.h"
#include "openvpn_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/openvpn.h"
#include "services/openvpn_conf.h"

using namespace openvpn_test;
using dnsmasq_test::settings;
using env = std::map<std::string, std::string>;

namespace {

std::string out_of(const std::vector<std::string> &argv) {
    return run_capture(argv).out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// ---- The address check the scripts share ------------------------------------------

struct ip_case {
    const char *text;
    bool ip;
};

// The refused entries mark the edges of the grammar: a part above 255, a leading zero (010 can be
// read as octal 8), too few or too many parts, "::" used twice, an IPv6 group of five digits, and
// text that a shell would expand or that looks like an option.
const ip_case ip_cases[] = {
    {"10.8.0.1", true},
    {"255.255.255.255", true},
    {"0.0.0.0", true},
    {"2001:db8::53", true},
    {"::1", true},
    {"fe80:0:0:0:0:0:0:1", true},
    {"", false},
    {"10.8.0", false},
    {"10.8.0.1.5", false},
    {"10.8.0.256", false},
    {"010.8.0.1", false},
    {"10.8..1", false},
    {"10.8.0.1;reboot", false},
    {"$(reboot)", false},
    {"*", false},
    {"1:2:3", false},
    {"1::2::3", false},
    {":1:2:3:4:5:6:7", false},
    {"12345::1", false},
    {"10.8.0.1 1.1.1.1", false},
    {"-n", false},
};

TEST(ScriptIsIp, OnlyAddressLiteralsPass) {
    const std::string script = std::string(openvpn_sh_is_ip) + "is_ip \"$1\"\n";
    for (const ip_case &c : ip_cases) {
        // After -c the word "sh" fills $0 and the text becomes $1. Putting the text into the
        // script itself would let the shell expand it before is_ip saw it.
        run_result r = run_capture({"/bin/sh", "-c", script, "sh", c.text});
        EXPECT_EQ(r.status == 0, c.ip) << "'" << c.text << "' " << r.err;
    }
}

// ---- Client route-up and route-down ------------------------------------------------

// A tunnel device as the daemon leaves it before route-up.
void make_tun1() {
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"ip", "tuntap", "add", "tun1", "mode", "tun"},
          {"ip", "addr", "add", "10.8.0.2/24", "dev", "tun1"},
          {"ip", "link", "set", "tun1", "up"}}) {
        run_result r = run_capture(argv);
        // Leaves just this helper, not the test; callers wrap the call in ASSERT_NO_FATAL_FAILURE
        // to stop there too.
        ASSERT_EQ(r.status, 0) << argv[1] << ": " << r.err;
    }
}

// A WAN port with a default route and a LAN bridge, forwarding on.
void make_wan_and_lan() {
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"ip", "link", "add", "ixp0", "type", "veth", "peer", "name",
                                   "isp0"},
          {"ip", "link", "set", "isp0", "up"},
          {"ip", "addr", "add", "198.51.100.7/24", "dev", "ixp0"},
          {"ip", "link", "set", "ixp0", "up"},
          {"ip", "route", "add", "default", "via", "198.51.100.1"},
          {"ip", "link", "add", "br0", "type", "bridge"},
          {"ip", "addr", "add", "192.168.1.1/24", "dev", "br0"},
          {"ip", "link", "set", "br0", "up"}}) {
        run_result r = run_capture(argv);
        ASSERT_EQ(r.status, 0) << argv[1] << " " << argv[2] << ": " << r.err;
    }
    write_text("/proc/sys/net/ipv4/ip_forward", "1\n");
}

// The way out for a LAN source towards the internet host: the route lookup's
// output ("" when there is none).
std::string way_out(const char *source) {
    // With iif the kernel answers as for a packet that came in from the LAN, so the rules on
    // source addresses apply to a host that is not this machine. A prohibit route makes ip fail,
    // which turns into the empty string.
    run_result r = run_capture({"ip", "route", "get", "198.18.0.10", "from", source, "iif", "br0"});
    return r.status == 0 ? r.out : "";
}

// Environment for a hook run by hand. insert keeps entries that are already there, so a value in
// extra wins over the default: with dev set to tun5 in extra, tun1 is not used.
env tunnel_env(env extra = {}) {
    extra.insert({{"dev", "tun1"},
                  {"ifconfig_local", "10.8.0.2"},
                  {"ifconfig_netmask", "255.255.255.0"},
                  {"route_vpn_gateway", "10.8.0.1"}});
    return extra;
}

// Writes the two hooks from the current nvram without starting the client. The options are read
// once here, so settings have to be in place before the call, and a later change needs another
// call.
void write_client_scripts() {
    const client_options o = read_client_options();
    write_text("/tmp/route-up.sh", client_route_up(o), 0700);
    write_text("/tmp/route-down.sh", client_route_down(o), 0700);
}

TEST(ClientRouteUp, TakesOnlyAddressLiteralsFromThePushedDnsServers) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"}, {"openvpncl_nat", "1"}});
    ASSERT_NO_FATAL_FAILURE(make_tun1());
    write_client_scripts();
    write_text("/tmp/resolv.dnsmasq", "nameserver 198.51.100.1\n");
    // Links planted where the script writes: replaced, never written through.
    write_text("/tmp/victim", "untouched\n");
    symlink("/tmp/victim", "/tmp/openvpncl_fw.sh");
    symlink("/tmp/victim", "/tmp/resolv.dnsmasq_isp");
    // Option 7 starts with a valid address but carries a second line. Judged by its first line
    // alone it would add a server, so the value has to be checked as a whole.
    const env pushed = tunnel_env({
        {"foreign_option_1", "dhcp-option DNS 10.8.0.1"},
        {"foreign_option_2", "dhcp-option DNS 1.2.3.4;touch /tmp/pwned"},
        {"foreign_option_3", "dhcp-option DNS $(touch /tmp/pwned)"},
        {"foreign_option_4", "dhcp-option DOMAIN vpn.example"},
        {"foreign_option_5", "dhcp-option DNS6 2001:db8::53"},
        {"foreign_option_6", "dhcp-option DNS *"},
        {"foreign_option_7", "dhcp-option DNS 10.8.0.9\nnameserver 6.6.6.6"},
    });
    run_result up = run_capture({"/tmp/route-up.sh"}, pushed);
    EXPECT_EQ(up.status, 0) << up.err;

    EXPECT_FALSE(f_exists("/tmp/pwned"));
    EXPECT_EQ(read_text("/tmp/victim"), "untouched\n");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.8.0.1\nnameserver 2001:db8::53\n");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq_isp"), "nameserver 198.51.100.1\n");
    EXPECT_EQ(nvram_safe_get("openvpn_get_dns"), "10.8.0.1 2001:db8::53");
    EXPECT_EQ(file_mode("/tmp/openvpncl_fw.sh"), "0700") << "a file of its own, not the link";
    EXPECT_TRUE(contains(out_of({"iptables", "-t", "nat", "-S", "POSTROUTING"}),
                         "-A POSTROUTING -o tun1 -j MASQUERADE"));
    EXPECT_TRUE(contains(out_of({"iptables", "-t", "raw", "-S", "PREROUTING"}),
                         "-A PREROUTING -d 10.8.0.0/24 ! -i tun1 -j DROP"));

    // Gets no foreign_option variables, so the undo has to work from what route-up left behind,
    // such as the saved resolver file.
    run_result down = run_capture({"/tmp/route-down.sh"}, tunnel_env());
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 198.51.100.1\n");
    EXPECT_EQ(nvram_get("openvpn_get_dns"), "");
    EXPECT_FALSE(contains(out_of({"iptables", "-t", "nat", "-S", "POSTROUTING"}), "MASQUERADE"));
    EXPECT_FALSE(contains(out_of({"iptables", "-t", "raw", "-S", "PREROUTING"}), "DROP"));
}

// The pushed DNS server is meant for the policy sources alone, so it goes into a DNAT rule per
// source and not into the resolver file.
TEST(ClientRouteUp, SplitDnsRedirectsOnlyTheAcceptedPolicySources) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"},
                                    {"openvpncl_spbr", "1"},
                                    {"openvpncl_splitdns", "1"},
                                    {"openvpncl_route", "192.168.1.20\n192.168.1.30;x"}});
    ASSERT_NO_FATAL_FAILURE(make_tun1());
    write_text("/tmp/openvpncl/policy_ips", apply_pbr_rules(nvram_safe_get("openvpncl_route")));
    write_client_scripts();
    write_text("/tmp/resolv.dnsmasq", "nameserver 198.51.100.1\n");
    run_result up = run_capture({"/tmp/route-up.sh"},
                                tunnel_env({{"foreign_option_1", "dhcp-option DNS 10.8.0.1"}}));
    EXPECT_EQ(up.status, 0) << up.err;
    // The ISP's servers stay for everyone else.
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 198.51.100.1\n");
    const std::string nat = out_of({"iptables", "-t", "nat", "-S", "PREROUTING"});
    EXPECT_TRUE(contains(nat, "-A PREROUTING -s 192.168.1.20/32 -p udp -m udp --dport 53 -j DNAT "
                              "--to-destination 10.8.0.1"))
        << nat;
    EXPECT_FALSE(contains(nat, "192.168.1.30")) << nat;

    run_result down = run_capture({"/tmp/route-down.sh"}, tunnel_env());
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_FALSE(contains(out_of({"iptables", "-t", "nat", "-S", "PREROUTING"}), "DNAT"));
    EXPECT_FALSE(f_exists("/tmp/OVPNDEL"));
}

TEST(ClientRouteUp, BridgedTapJoinsTheLanBridgeAndLeavesIt) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"},
                                    {"openvpncl_tuntap", "tap"},
                                    {"openvpncl_bridge", "1"},
                                    {"openvpncl_nat", "0"},
                                    {"openvpncl_ip", "192.168.1.250"},
                                    {"openvpncl_mask", "255.255.255.0"}});
    for (const std::vector<std::string> &argv :
         {std::vector<std::string>{"ip", "link", "add", "br0", "type", "bridge"},
          {"ip", "link", "set", "br0", "up"},
          {"ip", "tuntap", "add", "tap1", "mode", "tap"}})
        ASSERT_EQ(run_capture(argv).status, 0) << argv[1];
    write_client_scripts();
    const env tap = {{"dev", "tap1"}};
    run_result up = run_capture({"/tmp/route-up.sh"}, tap);
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_TRUE(contains(out_of({"ip", "-o", "link", "show", "master", "br0"}), "tap1"));
    EXPECT_TRUE(
        contains(out_of({"ip", "-4", "-o", "addr", "show", "dev", "tap1"}), "192.168.1.250/24"));
    run_result down = run_capture({"/tmp/route-down.sh"}, tap);
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_FALSE(contains(out_of({"ip", "-o", "link", "show", "master", "br0"}), "tap1"));
}

// ---- Policy routing and the kill switch ---------------------------------------------

struct pbr_case {
    const char *line;
    std::vector<std::string> words; // empty: nothing to add
    bool ok;
};

const pbr_case pbr_cases[] = {
    {"192.168.1.0/24", {"from", "192.168.1.0/24"}, true},
    {"192.168.1.5 # the NAS", {"from", "192.168.1.5"}, true},
    {"iif br1", {"iif", "br1"}, true},
    {"to 10.0.0.0/8 dport 443", {"to", "10.0.0.0/8", "dport", "443"}, true},
    {"192.168.1.6\r", {"from", "192.168.1.6"}, true},
    {"# only a comment", {}, true},
    {"   ", {}, true},
    {"192.168.1.300", {}, false},
    {"10.0.0.0/33", {}, false},
    {"10.0.0.0/", {}, false},
    {"10.0.0.0/08", {}, false},
    {"010.0.0.1", {}, false},
    {"1.2.3", {}, false},
    {"192.168.1.7;reboot", {}, false},
    {"192.168.1.8 $(reboot)", {}, false},
    {"iif br0 table 11 -force", {}, false},
};

TEST(PolicyRules, LinesBecomeIpRuleWordsOrAreRefused) {
    for (const pbr_case &c : pbr_cases) {
        pbr_rule rule = parse_pbr_line(c.line);
        EXPECT_EQ(rule.ok, c.ok) << c.line;
        // The words of a refused rule are left open; callers have to look at ok first.
        if (c.ok) {
            EXPECT_EQ(rule.words, c.words) << c.line;
        }
    }
}

// Follows one kill-switch client through its life: started without a tunnel, tunnel up, tunnel
// gone, stopped. Table 10 holds a prohibit route from the start, and the tunnel's routes come and
// go above it.
TEST(PolicyRouting, StartAddsAcceptedRulesAndTheKillSwitchBlocksWithoutTheTunnel) {
    dnsmasq_test::factory_settings(
        {{"openvpncl_enable", "1"},
         {"openvpncl_remoteip", "127.0.0.1"},
         {"openvpncl_spbr", "1"},
         {"openvpncl_killswitch", "1"},
         {"openvpncl_route", "192.168.1.20\niif br1\n192.168.1.300\n10.0.0.0/33\n192.168.1.0/28 # "
                             "lan\n1.2.3.4;reboot"}});
    ASSERT_NO_FATAL_FAILURE(make_wan_and_lan());
    start_openvpn();
    // Of the six lines three become rules. The text expected for br1 stops before the table,
    // because ip prints [detached] after an interface that does not exist, and this test makes no
    // br1.
    const std::string rules = out_of({"ip", "rule", "show"});
    for (const char *want :
         {"from 192.168.1.20 lookup 10", "from all iif br1", "from 192.168.1.0/28 lookup 10"})
        EXPECT_TRUE(contains(rules, want)) << want << "\n" << rules;
    EXPECT_FALSE(contains(rules, "1.2.3.4")) << rules;
    for (const char *refused : {"192.168.1.300", "10.0.0.0/33", "1.2.3.4;reboot"})
        EXPECT_TRUE(contains(sandbox_log(), std::string("ip rule ") + refused +
                                                " has NO valid IP address, not added to table 10"))
            << refused;
    EXPECT_EQ(read_text("/tmp/openvpncl/policy_ips"), "192.168.1.20\niif br1\n192.168.1.0/28\n");
    EXPECT_TRUE(contains(out_of({"ip", "route", "show", "table", "10"}), "prohibit default"));
    const std::string conf = read_text("/tmp/openvpncl/openvpn.conf");
    EXPECT_TRUE(has_line(conf, "redirect-private def1"));
    EXPECT_TRUE(has_line(conf, "pull-filter ignore \"redirect-gateway\""));

    // The tunnel comes up: both halves of the address space through it.
    ASSERT_NO_FATAL_FAILURE(make_tun1());
    run_result up = run_capture({"/tmp/openvpncl/route-up.sh"}, tunnel_env());
    EXPECT_EQ(up.status, 0) << up.err;
    std::string table = out_of({"ip", "route", "show", "table", "10"});
    EXPECT_TRUE(contains(table, "0.0.0.0/1 via 10.8.0.1 dev tun1")) << table;
    EXPECT_TRUE(contains(table, "128.0.0.0/1 via 10.8.0.1 dev tun1")) << table;
    EXPECT_TRUE(contains(way_out("192.168.1.20"), "dev tun1"));
    // It goes down: what is left of the table blocks instead of the WAN.
    ASSERT_EQ(run_capture({"ip", "link", "del", "tun1"}).status, 0);
    // The kernel drops the routes of a deleted device by itself; route-down has not run.
    table = out_of({"ip", "route", "show", "table", "10"});
    EXPECT_TRUE(contains(table, "prohibit default")) << table;
    EXPECT_FALSE(contains(table, "0.0.0.0/1")) << table;
    EXPECT_EQ(way_out("192.168.1.20"), "") << "the policy source is cut";
    EXPECT_TRUE(contains(way_out("192.168.1.21"), "via 198.51.100.1 dev ixp0")) << "others go out";
    stop_openvpn();
    EXPECT_FALSE(contains(out_of({"ip", "rule", "show"}), "lookup 10"));
    EXPECT_EQ(out_of({"ip", "route", "show", "table", "10"}), "");
}

TEST(PolicyRouting, WithoutTheKillSwitchTheTableFallsBackToTheWan) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"},
                                    {"openvpncl_spbr", "1"},
                                    {"wan_gateway", "198.51.100.1"},
                                    {"openvpncl_route", "192.168.1.20"}});
    ASSERT_NO_FATAL_FAILURE(make_wan_and_lan());
    start_openvpn();
    EXPECT_TRUE(
        contains(out_of({"ip", "route", "show", "table", "10"}), "default via 198.51.100.1"));
    EXPECT_TRUE(contains(way_out("192.168.1.20"), "via 198.51.100.1 dev ixp0"));
}

// ---- Stops ---------------------------------------------------------------------------

TEST(ClientStop, CleansUpEvenWhenTheDaemonHadDied) {
    // The stop has to undo more than the process: the kill switch's FORWARD rule, the policy
    // rules, the files with keys and the DNS value in nvram. openvpn_get_dns is preset here, in
    // place of a value that route-up would leave.
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"},
                                    {"openvpncl_killswitch", "1"},
                                    {"openvpncl_upauth", "1"},
                                    {"openvpncl_user", "alice"},
                                    {"openvpncl_pass", "s3cret"},
                                    {"wan_proto", "dhcp"},
                                    {"wan_ifname", "ixp0"},
                                    {"openvpncl_route", "192.168.1.20"},
                                    {"openvpncl_spbr", "2"},
                                    {"openvpn_get_dns", "10.8.0.1"}});
    start_openvpn();
    // Checked with ASSERT, since the checks for absence below mean nothing if the rule or the file
    // was never there.
    ASSERT_TRUE(contains(out_of({"iptables", "-S", "FORWARD"}), "-A FORWARD -o ixp0 -j DROP"));
    ASSERT_TRUE(f_exists("/tmp/openvpncl/credentials"));
    stop_daemons(); // the daemon dies on its own
    stop_openvpn();
    EXPECT_FALSE(contains(out_of({"iptables", "-S", "FORWARD"}), "DROP"));
    EXPECT_FALSE(contains(out_of({"ip", "rule", "show"}), "lookup 10"));
    for (const char *f : {"credentials", "client.key", "openvpn.conf", "route-up.sh"})
        EXPECT_FALSE(f_exists(std::string("/tmp/openvpncl/") + f)) << f;
    EXPECT_EQ(nvram_get("openvpn_get_dns"), "");
}

// stop_openvpn_wandone depends on openvpncl_enable. The files of the earlier start serve as the
// mark: they stay while the setting is 0 and go once it is 1 again.
TEST(ClientStop, WanDoneStopLeavesADisabledClientAlone) {
    dnsmasq_test::factory_settings(
        {{"openvpncl_enable", "1"}, {"openvpncl_remoteip", "127.0.0.1"}});
    start_openvpn();
    nvram_set("openvpncl_enable", "0");
    stop_openvpn_wandone();
    EXPECT_TRUE(f_exists("/tmp/openvpncl/openvpn.conf"));
    nvram_set("openvpncl_enable", "1");
    stop_openvpn_wandone();
    EXPECT_FALSE(f_exists("/tmp/openvpncl/openvpn.conf"));
    EXPECT_EQ(pidof("openvpn"), -1);
}

void server_settings(const settings &extra = {}) {
    const test_keys &k = keys();
    dnsmasq_test::factory_settings({{"openvpn_enable", "1"},
                                    {"openvpn_ca", k.ca},
                                    {"openvpn_crt", k.server_crt},
                                    {"openvpn_key", k.server_key}});
    dnsmasq_test::set_all(extra);
}

// Starting a daemon takes time, so pidof is polled until it agrees with running or the limit of
// 5000 is up. False means that it never agreed.
bool wait_pid(const char *name, bool running) {
    return wait_for([&] { return (pidof(name) > 0) == running; }, 5000);
}

// The server is started through the link /tmp/openvpnserver so that it has a process name of its
// own. A pidof for openvpn and the client's stop then pass it by.
TEST(Server, RunsThroughAFreshLinkUnderItsOwnName) {
    server_settings();
    // If the start kept the old link, this script would run in place of openvpn and end at once,
    // and the wait below would fail.
    write_text("/tmp/fake", "#!/bin/sh\nexit 0\n", 0755);
    symlink("/tmp/fake", "/tmp/openvpnserver");
    start_openvpnserver();
    char target[256] = {};
    // readlink adds no terminating zero. The zeroed buffer and the length less one keep target a
    // proper string.
    ASSERT_GT(readlink("/tmp/openvpnserver", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/usr/sbin/openvpn");
    ASSERT_TRUE(wait_pid("openvpnserver", true)) << sandbox_log();
    // The client's stop does not take the server for its daemon.
    EXPECT_EQ(pidof("openvpn"), -1);
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"}});
    stop_openvpn();
    EXPECT_GT(pidof("openvpnserver"), 0);
    stop_openvpnserver();
    EXPECT_EQ(pidof("openvpnserver"), -1);
    EXPECT_FALSE(f_exists("/tmp/openvpn/openvpn.conf"));
    EXPECT_FALSE(f_exists("/tmp/openvpn/key.pem"));
}

// Differs from the client's stop, which cleans up after a daemon that has died: with no server
// process found, the server's stop leaves configuration and keys in place.
TEST(Server, StopWithoutARunningServerLeavesTheFiles) {
    server_settings();
    start_openvpnserver();
    ASSERT_TRUE(wait_pid("openvpnserver", true)) << sandbox_log();
    stop_daemons();
    stop_openvpnserver();
    EXPECT_TRUE(f_exists("/tmp/openvpn/openvpn.conf"));
    EXPECT_TRUE(f_exists("/tmp/openvpn/key.pem"));
}

// With openvpn_onwan at 1 the WAN pair of functions acts and the system pair does nothing, for
// start and stop alike.
TEST(Server, FollowsTheWanOrTheSystemStartByOnwan) {
    server_settings({{"openvpn_onwan", "1"}});
    start_openvpnserversys();
    EXPECT_FALSE(f_exists("/tmp/openvpn/openvpn.conf"));
    start_openvpnserverwan();
    EXPECT_TRUE(f_exists("/tmp/openvpn/openvpn.conf"));
    ASSERT_TRUE(wait_pid("openvpnserver", true));
    stop_openvpnserversys();
    EXPECT_GT(pidof("openvpnserver"), 0);
    stop_openvpnserverwan();
    EXPECT_EQ(pidof("openvpnserver"), -1);
}

// ---- Server route-up and route-down ------------------------------------------------

void write_server_scripts() {
    // The settings are fixed into the scripts' text at this point, which is why the test below
    // calls this again after changing openvpn_net.
    const server_options o = read_server_options();
    write_text("/tmp/route-up.sh", server_route_up(o), 0700);
    write_text("/tmp/route-down.sh", server_route_down(o), 0700);
}

TEST(ServerRouteUp, FirewallScriptNamesOnlyCheckedNetworks) {
    server_settings({{"openvpn_allowcnlan", "1"}, {"openvpn_fw", "1"}, {"openvpn_mit", "1"}});
    ASSERT_EQ(run_capture({"ip", "tuntap", "add", "tun2", "mode", "tun"}).status, 0);
    write_server_scripts();
    write_text("/tmp/victim", "untouched\n");
    symlink("/tmp/victim", "/tmp/openvpnsrv_fw.sh");
    const env tunnel = {
        {"dev", "tun2"}, {"ifconfig_local", "10.8.0.1"}, {"ifconfig_netmask", "255.255.255.0"}};
    run_result up = run_capture({"/tmp/route-up.sh"}, tunnel);
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(read_text("/tmp/victim"), "untouched\n");
    EXPECT_EQ(file_mode("/tmp/openvpnsrv_fw.sh"), "0700");
    EXPECT_EQ(nvram_safe_get("dnsmasq_addifvpn"), "tun2");
    EXPECT_TRUE(contains(out_of({"iptables", "-t", "nat", "-S", "POSTROUTING"}),
                         "-A POSTROUTING -s 10.8.0.0/24 -o br+ -j MASQUERADE"));
    const std::string filter = out_of({"iptables", "-S"});
    EXPECT_TRUE(contains(filter, "-A INPUT -i tun2 -m state --state NEW -j DROP")) << filter;
    EXPECT_TRUE(contains(filter, "-A FORWARD -i tun2 -m state --state NEW -j DROP")) << filter;
    EXPECT_TRUE(contains(out_of({"iptables", "-t", "raw", "-S", "PREROUTING"}),
                         "-A PREROUTING -d 10.8.0.0/24 ! -i tun2 -j DROP"));

    run_result down = run_capture({"/tmp/route-down.sh"}, tunnel);
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_FALSE(contains(out_of({"iptables", "-t", "nat", "-S", "POSTROUTING"}), "MASQUERADE"));
    EXPECT_FALSE(contains(out_of({"iptables", "-S"}), "DROP"));
    EXPECT_FALSE(contains(out_of({"iptables", "-t", "raw", "-S", "PREROUTING"}), "DROP"));
    EXPECT_EQ(nvram_get("dnsmasq_addifvpn"), "");

    // A network that is no address never reaches the firewall script.
    nvram_set("openvpn_net", "10.8.0.0/$(touch /tmp/pwned)");
    write_server_scripts();
    up = run_capture({"/tmp/route-up.sh"}, tunnel);
    // The script still succeeds; a bad network costs it the MASQUERADE rule, not the whole run.
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_FALSE(f_exists("/tmp/pwned"));
    EXPECT_FALSE(contains(read_text("/tmp/openvpnsrv_fw.sh"), "MASQUERADE"));
}

// ---- The server's user check ----------------------------------------------------------

struct auth_case {
    const char *user, *password;
    int status;
};

// Users: alice=s3cret, bob with an empty password, carol with a pattern, the
// numeric 0=00, eve twice (the first counts), and frank past the count.
const auth_case auth_cases[] = {
    {"alice", "s3cret", 0}, {"alice", "wrong", 1}, {"alice", "s3cret ", 1},
    {"alice", "", 1},       {"bob", "", 1},        {"carol", "x*y", 0},
    {"carol", "xay", 1},    {"carol", "x", 1},     {"0", "00", 0},
    {"0", "0", 1},          {"00", "00", 1},       {"eve", "one", 0},
    {"eve", "two", 1},      {"*", "s3cret", 1},    {"alice s3cret", "", 1},
    {"frank", "late", 1},   {"", "", 1},           {"-n", "x", 1},
    {"mallory", "x", 1},    {"root", "y", 1},
};

TEST(ServerUserCheck, ComparesNamesAndPasswordsAsPlainText) {
    // The count of 7 takes in the entries, split at blanks, up to the one with mallory and root,
    // so frank is the eighth and stays out. The seventh holds a line break and is dropped whole;
    // written out, it would have made root a user.
    server_settings(
        {{"openvpn_enuserpass", "1"},
         {"openvpn_userpassnum", "7"},
         {"openvpn_userpass",
          "alice=s3cret bob= carol=x*y 0=00 eve=one eve=two mallory=x\nroot=y frank=late"}});
    start_openvpnserver();
    EXPECT_EQ(read_text("/tmp/openvpn/openvpn-auth"),
              "alice s3cret\nbob \ncarol x*y\n0 00\neve one\neve two\n");
    EXPECT_TRUE(contains(sandbox_log(), "openvpn_userpass entry 7 left out"));
    for (const auth_case &c : auth_cases) {
        run_result r = run_capture({"/tmp/openvpn/quickAuth.sh"},
                                   {{"username", c.user}, {"password", c.password}});
        // Exact text decides: x*y does not match xay, 0 is not 00, and the name "alice s3cret"
        // with no password does not match the stored line "alice s3cret". bob is turned away
        // although his stored password is empty too.
        EXPECT_EQ(r.status, c.status) << c.user << " / " << c.password << " " << r.err;
    }
}

// ---- Launch --------------------------------------------------------------------------

TEST(Launch, LoadsTheModulesAndUsesTheCryptoEngineWhenAsked) {
    dnsmasq_test::factory_settings({{"openvpncl_enable", "1"}, {"use_crypto", "1"}});
    clear_trace();
    start_openvpn();
    const std::vector<std::string> trace = sandbox_trace();
    // Stops the test before the fixed positions up to 16 are read from a shorter trace.
    ASSERT_GE(trace.size(), 17u);
    EXPECT_EQ(trace.front(), "modprobe geniv");
    // geniv comes first and ovpn-dco-v2 fifteenth, then tun and cryptodev. A module added in
    // between shifts these positions.
    EXPECT_EQ(trace[14], "modprobe ovpn-dco-v2");
    EXPECT_EQ(trace[15], "insmod tun");
    EXPECT_EQ(trace[16], "insmod cryptodev");
    EXPECT_TRUE(contains(
        sandbox_log(), "openvpn --config /tmp/openvpncl/openvpn.conf --daemon --engine devcrypto"));

    nvram_set("use_crypto", "0");
    // Cleared before the stop, so the trace covers stop and start; rmmod is searched for anywhere
    // in it because its place does not matter.
    clear_trace();
    stop_openvpn();
    start_openvpn();
    const std::vector<std::string> again = sandbox_trace();
    EXPECT_NE(std::find(again.begin(), again.end(), "rmmod cryptodev"), again.end());
}

} // namespace
