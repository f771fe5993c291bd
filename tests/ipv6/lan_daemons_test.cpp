// The LAN's DHCPv6 server and router advertisements: their files as text
// and as the real dhcp6s and radvd read them, when they start, and radvd's
// reload of a running daemon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "ipv6/ipv6_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace ipv6_test;

namespace {

// dnsmasq is off, so the files name the upstream servers. wan_get_dns holds an IPv4 server on
// purpose: it must not turn up in either file.
const settings base = {{"ipv6_enable", "1"},
                       {"ipv6_typ", "ipv6pd"},
                       {"wan_proto", "dhcp"},
                       {"wan_ifname", "ixp0"},
                       {"lan_ifname", "br0"},
                       {"lan_hwaddr", "02:00:00:00:00:01"},
                       {"dhcp6s_enable", "1"},
                       {"dhcp6s_custom", "0"},
                       {"dhcp6s_seq_ips", "0"},
                       {"dhcp6s_hosts", ""},
                       {"dnsmasq_enable", "0"},
                       {"radvd_enable", "1"},
                       {"radvd_custom", "0"},
                       {"ipv6_prefix", "2001:db8:1::"},
                       {"ipv6_mtu", ""},
                       {"wan_mtu", "1500"},
                       {"wan_dns", ""},
                       {"wan_get_dns", "198.51.100.53"},
                       {"ipv6_get_dns", "2001:db8::53"}};

// Used for both daemons: changes go on top of base, and expected is the whole file.
struct file_case {
    const char *name;
    settings changes;
    std::string expected;
};

// Also the expected text of the cases whose bad or incomplete setting is left out: their file must
// be the same as if it had not been set.
const std::string dhcp6s_plain = "option refreshtime 900;\n"
                                 "option domain-name-servers 2001:db8::53;\n"
                                 "\ninterface br0 {\n\tallow rapid-commit;\n};\n";

// With no servers the option line stays, with an empty list. The pool's range is built from
// ipv6_prefix, 2001:db8:1::1000 to 2001:db8:1::ffff, and the text of dhcp6s_hosts follows at the
// end unchanged. A domain with a quote in it is dropped whole.
const file_case dhcp6s_cases[] = {
    // Only the IPv6 servers: an IPv4 one would make the server refuse the file.
    {"upstream_servers", {}, dhcp6s_plain},
    {"no_servers",
     {{"ipv6_get_dns", ""}},
     "option refreshtime 900;\noption domain-name-servers;\n"
     "\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
    {"router_is_dns",
     {{"dnsmasq_enable", "1"}, {"ipv6_get_domain", "isp.test"}},
     "option refreshtime 900;\noption domain-name-servers 2001:db8:1::1;\n"
     "option domain-name \"isp.test\";\n\ninterface br0 {\n\tallow rapid-commit;\n};\n"},
    {"pool_and_hosts",
     {{"dhcp6s_seq_ips", "1"}, {"dhcp6s_hosts", "host pc {\n\tduid 00:01:02;\n};"}},
     "option refreshtime 900;\noption domain-name-servers 2001:db8::53;\n"
     "\ninterface br0 {\n\tallow rapid-commit;\n\taddress-pool pool1 30 86400;\n};\n"
     "pool pool1 {\n \t range 2001:db8:1::1000 to 2001:db8:1::ffff;\n};\n"
     "\nhost pc {\n\tduid 00:01:02;\n};\n"},
    // A pool without a prefix would be refused whole: the pool is left out.
    {"pool_without_prefix", {{"dhcp6s_seq_ips", "1"}, {"ipv6_prefix", ""}}, dhcp6s_plain},
    {"bad_domain_left_out", {{"ipv6_get_domain", "a\";b"}}, dhcp6s_plain},
};

class Dhcp6sFile : public ::testing::TestWithParam<file_case> {};

// The part that is the same in all generated cases. The interface block stays open, and radvd_file
// closes it.
const std::string radvd_head = "interface br0\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n"
                               " MinRtrAdvInterval 3;\n MaxRtrAdvInterval 10;\n"
                               " AdvHomeAgentFlag off;\n";
// The order of the pieces matters, as the file is compared as text: base_line goes inside the
// prefix block and rdnss after it. mtu_line, base_line and rdnss are whole lines with their
// newline, or empty when the line is to be missing.
std::string radvd_file(const char *managed, const char *mtu_line, const char *prefix,
                       const char *autonomous, const char *base_line = "",
                       const char *rdnss = " RDNSS 2001:db8::53{};\n") {
    return radvd_head + " AdvManagedFlag " + managed + ";\n AdvOtherConfigFlag on;\n" + mtu_line +
           " prefix " + prefix + "/64 \n {\n  AdvOnLink on;\n  AdvAutonomous " + autonomous +
           ";\n  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n" + base_line + " };\n" + rdnss +
           "};\n";
}

// Without ipv6_mtu the link MTU is the WAN's, less 20 bytes for an IPv4 header unless the type is
// native: 1500 gives 1480 or 1500. A WAN MTU of 1000 would give 980, below the 1280 that IPv6
// requires, so the line is left out. An address pool turns the managed flag on and autonomous
// addresses off. For 6to4 the prefix holds only the subnet, and radvd fills in the front from the
// IPv4 address of ixp0. An unusable prefix becomes "::".
const file_case radvd_cases[] = {
    {"delegated", {}, radvd_file("off", " AdvLinkMTU 1480;\n", "2001:db8:1::", "on")},
    {"native_link_mtu",
     {{"ipv6_typ", "ipv6native"}},
     radvd_file("off", " AdvLinkMTU 1500;\n", "2001:db8:1::", "on")},
    {"own_mtu",
     {{"ipv6_mtu", "1400"}},
     radvd_file("off", " AdvLinkMTU 1400;\n", "2001:db8:1::", "on")},
    // An unset WAN MTU is the usual 1500, never a negative MTU.
    {"wan_mtu_unset",
     {{"wan_mtu", "<unset>"}},
     radvd_file("off", " AdvLinkMTU 1480;\n", "2001:db8:1::", "on")},
    {"mtu_below_minimum", {{"wan_mtu", "1000"}}, radvd_file("off", "", "2001:db8:1::", "on")},
    {"managed_by_dhcpv6",
     {{"dhcp6s_seq_ips", "1"}},
     radvd_file("on", " AdvLinkMTU 1480;\n", "2001:db8:1::", "off")},
    {"server_without_pool_or_hosts",
     {{"dhcp6s_seq_ips", "0"}, {"dhcp6s_hosts", ""}},
     radvd_file("off", " AdvLinkMTU 1480;\n", "2001:db8:1::", "on")},
    {"no_prefix_no_servers",
     {{"ipv6_prefix", ""}, {"ipv6_get_dns", ""}},
     radvd_file("off", " AdvLinkMTU 1480;\n", "::", "on", "", "")},
    {"sixto4",
     {{"ipv6_typ", "ipv6to4"}},
     radvd_file("off", " AdvLinkMTU 1480;\n", "0:0:0:1::", "on", "  Base6to4Interface ixp0;\n")},
    {"bad_prefix",
     {{"ipv6_prefix", "2001:db8::/64\n};"}},
     radvd_file("off", " AdvLinkMTU 1480;\n", "::", "on")},
};

class RadvdFile : public ::testing::TestWithParam<file_case> {};

} // namespace

TEST_P(Dhcp6sFile, WrittenAndAccepted) {
    make_links();
    // This is the address that the router_is_dns case expects as the DNS server in the file.
    run_capture({"ip", "-6", "addr", "add", "2001:db8:1::1/64", "dev", "br0", "nodad"});
    stand_in("dhcp6s");
    apply(base);
    apply(GetParam().changes);
    start_dhcp6s();
    EXPECT_EQ(read_text("/tmp/dhcp6s.conf"), GetParam().expected);
    // Waits for the background launch, and fails if the server was started twice.
    EXPECT_EQ(call_args_of("dhcp6s", 1), std::vector<std::string>{"-c /tmp/dhcp6s.conf br0"});
    EXPECT_EQ(dhcp6s_refuses("/tmp/dhcp6s.conf"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Dhcp6sFile, ::testing::ValuesIn(dhcp6s_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Dhcp6s, DuidCustomAndOff) {
    make_links();
    stand_in("dhcp6s");
    apply(base);
    start_dhcp6s();
    // The same layout as the client's DUID file, here with the MAC from lan_hwaddr. The length of
    // 12 is given because of the zero bytes.
    EXPECT_EQ(read_text("/var/dhcp6s_duid"),
              std::string("\x0a\x00\x00\x03\x00\x01\x02\x00\x00\x00\x00\x01", 12));
    // Only these keys change; the rest of base still holds from the first start.
    apply({{"dhcp6s_custom", "1"}, {"dhcp6s_conf", "interface br0 { };\n"}});
    start_dhcp6s();
    EXPECT_EQ(read_text("/tmp/dhcp6s.conf"), "interface br0 { };\n");
    // Both starts have to be in the trace before it is cleared, or a late line would look like a
    // launch with the server switched off.
    call_args_of("dhcp6s", 2);

    clear_trace();
    for (const settings &off : {settings{{"ipv6_enable", "0"}}, settings{{"dhcp6s_enable", "0"}}}) {
        // Puts back what the custom part and the round before changed, so that one setting alone
        // keeps the server off.
        apply(base);
        apply(off);
        start_dhcp6s();
        EXPECT_TRUE(call_args_of("dhcp6s").empty()) << off[0].first;
    }
}

TEST_P(RadvdFile, WrittenAndAccepted) {
    make_links();
    stand_in("radvd");
    apply(base);
    apply(GetParam().changes);
    start_radvd();
    EXPECT_EQ(read_text("/tmp/radvd.conf"), GetParam().expected);
    EXPECT_EQ(call_args_of("radvd", 1), std::vector<std::string>{"-C /tmp/radvd.conf"});
    // The start is expected to turn IPv6 forwarding on as well, since a router that advertises
    // itself has to forward.
    EXPECT_EQ(read_text("/proc/sys/net/ipv6/conf/all/forwarding"), "1\n");
    EXPECT_EQ(radvd_refuses("/tmp/radvd.conf"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RadvdFile, ::testing::ValuesIn(radvd_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// The real radvd: started once, then made to reread its file; switched off,
// stopped and its pid file gone.
TEST(Radvd, RunsReloadsAndStops) {
    make_links();
    apply(base);
    start_radvd();
    // The daemon's own pid, once it has settled in the background.
    std::string pid;
    // Tries for up to 5 s, 50 times 100 ms, as the pid file is written only after the daemon has
    // gone to the background.
    for (int i = 0; i < 50 && pid.empty(); ++i) {
        pid = read_text("/var/run/radvd.pid");
        if (pid.empty()) usleep(100000);
    }
    // The checks below compare with this pid, so there is no point in going on without one.
    ASSERT_FALSE(pid.empty()) << sandbox_log();
    // A new prefix, so that the rewritten file can be told from the first.
    nvram_set("ipv6_prefix", "2001:db8:2::");
    restart_radvd();
    EXPECT_TRUE(wait_log_contains("reread")) << sandbox_log();
    EXPECT_EQ(read_text("/var/run/radvd.pid"), pid); // reread, not replaced
    EXPECT_NE(read_text("/tmp/radvd.conf").find("prefix 2001:db8:2::/64"), std::string::npos);

    // start_radvd itself has to stop the running daemon when the setting is off; no separate stop
    // is called.
    nvram_set("radvd_enable", "0");
    start_radvd();
    // Checked without waiting, so the process has to be gone by the time start_radvd returns.
    EXPECT_EQ(pidof("radvd"), -1);
    EXPECT_FALSE(f_exists("/var/run/radvd.pid"));
}

TEST(Radvd, CustomFile) {
    make_links();
    stand_in("radvd");
    apply(base);
    // The stored text replaces the generated file completely, and none of the radvd settings in
    // base show in it.
    apply({{"radvd_custom", "1"}, {"radvd_conf", "interface br0 { AdvSendAdvert on; };\n"}});
    start_radvd();
    EXPECT_EQ(read_text("/tmp/radvd.conf"), "interface br0 { AdvSendAdvert on; };\n");
    EXPECT_EQ(radvd_refuses("/tmp/radvd.conf"), "");
}
