// The DHCP forwarder's configuration (/tmp/dhcp-fwd/dhcp-fwd.conf) for the
// LAN and the forwarding extra pools, its server side by WAN protocol, and
// the values that would add lines of their own. Debian has no dhcp-fwd:
// the file is compared as text and the command line taken from the trace.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

constexpr char head[] =
    "user\t\troot\ngroup\t\troot\nchroot\t\t/var/run/dhcp-fwd\n"
    "logfile\t\t/tmp/dhcp-fwd.log\nloglevel\t1\npidfile\t\t/var/run/dhcp-fwd.pid\n"
    "ulimit core\t0\nulimit stack\t64K\nulimit data\t32K\nulimit rss\t200K\n"
    "ulimit nproc\t0\nulimit nofile\t0\nulimit as\t0\n";

struct fwd_case {
    const char *name;
    settings values;  // on top of the factory configuration
    std::string body; // the file after its fixed head
};

const fwd_case fwd_cases[] = {
    {"lan",
     {{"dhcpfwd_enable", "1"}, {"dhcpfwd_ip", "198.51.100.67"}},
     "if\tbr0\ttrue\tfalse\ttrue\nif\teth1\tfalse\ttrue\ttrue\nname\tbr0\tws-c\n"
     "server\tip\t198.51.100.67\n"},
    // Off for the LAN, one extra pool forwards: only that pool is served.
    {"pool_only",
     {{"dhcpfwd_enable", "0"},
      {"dhcpfwd_ip", "198.51.100.67"},
      {"mdhcpd_count", "2"},
      {"mdhcpd", "br1>On>100>50>60 br2>fwd>10>20>30"}},
     "if\tbr2\ttrue\tfalse\ttrue\nif\teth1\tfalse\ttrue\ttrue\nname\tbr2\tws-c\n"
     "server\tip\t198.51.100.67\n"},
    {"lan_and_pool_over_pppoe",
     {{"dhcpfwd_enable", "1"},
      {"wan_proto", "pppoe"},
      {"dhcpfwd_ip", "10.0.0.2"},
      {"mdhcpd_count", "1"},
      {"mdhcpd", "br2>fwd>10>20>30"}},
     "if\tbr0\ttrue\tfalse\ttrue\nif\tbr2\ttrue\tfalse\ttrue\nif\tppp0\tfalse\ttrue\ttrue\n"
     "name\tbr0\tws-c\nname\tbr2\tws-c\nserver\tip\t10.0.0.2\n"},
    {"own_server_interface",
     {{"dhcpfwd_enable", "1"}, {"dhcpfwd_ifname", "vlan7"}, {"dhcpfwd_ip", "10.7.0.1"}},
     "if\tbr0\ttrue\tfalse\ttrue\nif\tvlan7\tfalse\ttrue\ttrue\nname\tbr0\tws-c\n"
     "server\tip\t10.7.0.1\n"},
    // Entries past mdhcpd_count are not read.
    {"count_bounds_the_list",
     {{"dhcpfwd_enable", "1"},
      {"dhcpfwd_ip", "10.0.0.2"},
      {"mdhcpd_count", "1"},
      {"mdhcpd", "br1>On>100>50>60 br2>fwd>10>20>30"}},
     "if\tbr0\ttrue\tfalse\ttrue\nif\teth1\tfalse\ttrue\ttrue\nname\tbr0\tws-c\n"
     "server\tip\t10.0.0.2\n"},
    // Values that would break a line or add one are left out, the rest kept.
    {"hostile_values",
     {{"dhcpfwd_enable", "1"},
      {"dhcpfwd_ip", "10.0.0.2\nserver\tip\t203.0.113.66"},
      {"mdhcpd_count", "2"},
      {"mdhcpd", "br2\ttrue>fwd>1>2>3 br3>fwd>1>2>3"}},
     "if\tbr0\ttrue\tfalse\ttrue\nif\tbr3\ttrue\tfalse\ttrue\nif\teth1\tfalse\ttrue\ttrue\n"
     "name\tbr0\tws-c\nname\tbr3\tws-c\n"},
    {"hostile_server_interface",
     {{"dhcpfwd_enable", "1"}, {"dhcpfwd_ifname", "eth1\tfalse"}, {"dhcpfwd_ip", "10.0.0.2"}},
     "if\tbr0\ttrue\tfalse\ttrue\nname\tbr0\tws-c\nserver\tip\t10.0.0.2\n"},
};

void PrintTo(const fwd_case &c, std::ostream *os) {
    *os << c.name;
}

class DhcpFwdConf : public testing::TestWithParam<fwd_case> {};

TEST_P(DhcpFwdConf, WrittenAndStarted) {
    const fwd_case &c = GetParam();
    factory_settings({{"wan_ifname", "eth1"}});
    set_all(c.values);
    start_dhcpfwd();
    EXPECT_EQ(read_text("/tmp/dhcp-fwd/dhcp-fwd.conf"), head + c.body);
    EXPECT_EQ(wait_calls_of("dhcpfwd", 1),
              std::vector<std::string>{"dhcpfwd -c /tmp/dhcp-fwd/dhcp-fwd.conf"});
    EXPECT_EQ(nvram_safe_get("lan_proto"), "static") << "dnsmasq must not serve it as well";
    for (const char *dir : {"/tmp/dhcp-fwd", "/var/run/dhcp-fwd"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir, &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DhcpFwdConf, testing::ValuesIn(fwd_cases),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(DhcpFwd, NothingForwardsNothingChanges) {
    factory_settings(
        {{"wan_ifname", "eth1"}, {"mdhcpd_count", "1"}, {"mdhcpd", "br1>On>100>50>60"}});
    start_dhcpfwd();
    EXPECT_FALSE(f_exists("/tmp/dhcp-fwd/dhcp-fwd.conf"));
    EXPECT_EQ(nvram_safe_get("lan_proto"), "dhcp");
    EXPECT_TRUE(calls_of("dhcpfwd").empty());
}

// A client bridge leaves DHCP to the network it bridges to.
TEST(DhcpFwd, ClientBridgeOnlyStopsServingTheLan) {
    sys_overlay radios("/sys/class", radio_files(1));
    factory_settings({{"wan_ifname", "eth1"},
                      {"dhcpfwd_enable", "1"},
                      {"wlan0_net_mode", "mixed"},
                      {"wlan0_mode", "wet"}});
    start_dhcpfwd();
    EXPECT_EQ(nvram_safe_get("lan_proto"), "static");
    EXPECT_FALSE(f_exists("/tmp/dhcp-fwd/dhcp-fwd.conf"));
    EXPECT_TRUE(calls_of("dhcpfwd").empty());
}

TEST(DhcpFwd, StationInterfaceIsTheServerSide) {
    sys_overlay radios("/sys/class", radio_files(1));
    factory_settings({{"wan_ifname", "eth1"},
                      {"dhcpfwd_enable", "1"},
                      {"dhcpfwd_ip", "10.0.0.2"},
                      {"wlan0_net_mode", "mixed"},
                      {"wlan0_mode", "sta"}});
    start_dhcpfwd();
    EXPECT_NE(read_text("/tmp/dhcp-fwd/dhcp-fwd.conf").find("if\twlan0\tfalse\ttrue\ttrue\n"),
              std::string::npos);
}

TEST(DhcpFwd, StopEndsTheForwarder) {
    factory_settings();
    fake_daemon("dhcpfwd");
    stop_dhcpfwd();
    EXPECT_TRUE(wait_gone("dhcpfwd"));
    EXPECT_TRUE(wait_log_contains("dhcp forwarder successfully stopped"));
}

} // namespace
