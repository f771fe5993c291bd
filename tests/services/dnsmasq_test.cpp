// The generated /tmp/dnsmasq.conf: golden files for the main configurations,
// each accepted by the real dnsmasq, and the lines that outside values must
// not break (pools, the listening line, static leases, upstream lists, values
// holding newlines).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dnsmasq_support.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/dnsmasq.h"
#include "support/golden.h"

using namespace dnsmasq_test;

namespace {

// ---- Golden files ------------------------------------------------------------

struct golden_case {
    // Becomes part of both the test's name and the golden file's name, so it has to be unique and
    // hold only letters, digits and underscores, as gtest demands.
    const char *name;
    settings values; // on top of the factory configuration
};

// Each row runs as a test of its own and is compared with dnsmasq_<name>.conf among the "services"
// golden files, so a new row needs a new golden file too.
const golden_case golden_cases[] = {
    {"main_lan", {}},
    // Off, but the LAN is served by DHCP: switched on again.
    {"forced_enable",
     {{"dnsmasq_enable", "0"},
      {"dhcp_domain", "lan"},
      {"lan_domain", "home"},
      {"wan_wins", "192.168.1.9"},
      {"dnsmasq_strict", "1"}}},
    // br1 "On" (its range runs past the subnet), br2 relayed, br3 off, br4
    // with a field that is no number, br5 without a lease time.
    {"extra_pool",
     {{"mdhcpd_count", "5"},
      {"mdhcpd", "br1>On>100>200>60 br2>fwd>10>20>30 br3>Off>10>20>30 br4>On>1x0>20>30 "
                 "br5>On>50>10"},
      {"br1_ipaddr", "192.168.2.1"},
      {"br1_netmask", "255.255.255.0"},
      {"br2_ipaddr", "192.168.3.1"},
      {"br2_netmask", "255.255.255.0"},
      {"br3_ipaddr", "192.168.4.1"},
      {"br3_netmask", "255.255.255.0"},
      {"br4_ipaddr", "192.168.5.1"},
      {"br4_netmask", "255.255.255.0"},
      {"br5_ipaddr", "10.5.0.1"},
      {"br5_netmask", "255.255.0.0"}}},
    {"static_leases",
     {{"static_leasenum", "3"},
      {"static_leases", "00:11:22:33:44:55=nas=192.168.1.5=1440 "
                        "00:11:22:33:44:66=printer=192.168.1.6= "
                        "00:11:22:33:44:77=tv=192.168.1.7"}}},
    // The free text overrides the cache size and adds lines of its own.
    {"options_override",
     {{"dnsmasq_options", "cache-size=5000\nlog-queries\nlocal=/lan/"},
      {"dnssec_proxy", "1"},
      {"dnsmasq_rc", "1"},
      {"dnsmasq_add_mac", "1"}}},
    // The DHCP forwarder serves the LAN: only the extra pool is left here.
    {"forwarder",
     {{"dhcpfwd_enable", "1"},
      {"dns_crypt", "0"},
      {"mdhcpd_count", "1"},
      {"mdhcpd", "br1>On>100>50>60"},
      {"br1_ipaddr", "192.168.2.1"},
      {"br1_netmask", "255.255.255.0"}}},
    // The DNS side off: the clients get the upstream servers directly.
    {"upstream_ipv4",
     {{"dns_dnsmasq", "0"},
      {"wan_dns", "9.9.9.9 2620:fe::fe"},
      {"wan_get_dns", "10.20.0.53 9.9.9.9"}}},
    {"upstream_ipv6",
     {{"dns_dnsmasq", "0"},
      {"wan_dns", "9.9.9.9 2620:fe::fe"},
      {"wan_get_dns", "10.20.0.53"},
      {"ipv6_enable", "1"},
      {"ipv6_get_dns", "2001:db8::53"},
      {"dnsipv6_enable", "1"},
      {"dnsipv6_rastate", "1"},
      {"dnsipv6_interfaces", "br0 br1"}}},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// golden_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const golden_case &c, std::ostream *os) {
    *os << c.name;
}

class DnsmasqGolden : public testing::TestWithParam<golden_case> {};

// Two checks that cover each other: the golden file pins the exact text, and dnsmasq's own parser
// shows that the pinned text is valid. A golden file recorded from a broken configuration would
// still match itself, but the second check would fail.
TEST_P(DnsmasqGolden, MatchesAndDnsmasqAcceptsIt) {
    factory_settings(GetParam().values);
    start_dnsmasq();
    expect_golden("services", std::string("dnsmasq_") + GetParam().name + ".conf", conf());
    run_result check = dnsmasq_check();
    EXPECT_EQ(check.status, 0) << check.err << conf();
}

// The lambda puts the row's name into the test name; by default gtest would number the cases, and
// a number changes its meaning when a row is inserted.
INSTANTIATE_TEST_SUITE_P(Configurations, DnsmasqGolden, testing::ValuesIn(golden_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- The start's decisions ------------------------------------------------------

TEST(DnsmasqStart, DhcpLanSwitchesTheServerOnAndStoresIt) {
    // Only the switch is turned off. lan_proto keeps its factory value, and that is what makes the
    // start turn the server on again; the next test sets lan_proto to static and the 0 stays.
    factory_settings({{"dnsmasq_enable", "0"}});
    start_dnsmasq();
    EXPECT_EQ(nvram_safe_get("dnsmasq_enable"), "1");
    const std::string committed = read_text("/jffs/nvram/nvram.committed");
    // The committed store is searched for the name and the value, each ended by a zero byte. The
    // length is given because a plain literal would end at the first zero: 14 for the name, 1 for
    // its zero, 1 for the digit and 1 for the last zero make 17. The literal is split so that the
    // digit is not read as part of the octal escape before it.
    EXPECT_NE(committed.find(std::string("dnsmasq_enable\0"
                                         "1\0",
                                         17)),
              std::string::npos)
        << "the change is committed";
    EXPECT_TRUE(f_exists("/tmp/dnsmasq.conf"));
}

TEST(DnsmasqStart, DisabledIsAStop) {
    // With a static LAN nothing forces the server on, so the 0 is taken at its word.
    factory_settings({{"dnsmasq_enable", "0"}, {"lan_proto", "static"}});
    // Written before the start, so that its survival shows that the stop path did not remove it.
    write_text("/tmp/resolv.dnsmasq", "nameserver 10.0.0.1\n");
    start_dnsmasq();
    EXPECT_FALSE(f_exists("/tmp/dnsmasq.conf"));
    EXPECT_EQ(pidof("dnsmasq"), -1);
    // The disabled state must not be rewritten either, unlike in the DHCP case above.
    EXPECT_EQ(nvram_safe_get("dnsmasq_enable"), "0");
    // Nothing was running, so the upstream list stays.
    EXPECT_TRUE(f_exists("/tmp/resolv.dnsmasq"));
}

TEST(DnsmasqStart, ConfigurationThatCannotBeCreatedStartsNothing) {
    factory_settings();
    // Opening a directory for writing fails even for root, whereas taking away write permission
    // would not stop a root process.
    mkdir("/tmp/dnsmasq.conf", 0755); // a directory where the file goes
    // Capturing has to begin before the start, because the error is written to stderr while it
    // runs.
    testing::internal::CaptureStderr();
    start_dnsmasq();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/tmp/dnsmasq.conf: "),
              std::string::npos);
    EXPECT_EQ(pidof("dnsmasq"), -1);
    // A process that started and exited at once would escape the pidof check, so the log is
    // searched for the command line as well.
    EXPECT_EQ(count_in_log("dnsmasq -u root"), 0);
}

// The three places a lease can be kept: a file in /tmp by default, a file on /jffs, or the store.
// In the last case dnsmasq is told not to write a lease file and reports changes to a script
// instead.
TEST(DnsmasqStart, LeaseStorage) {
    struct row {
        settings values;
        std::vector<std::string> lines;
    } rows[] = {
        {{}, {"dhcp-leasefile=/tmp/dnsmasq.leases"}},
        // /jffs is mounted in the sandbox.
        {{{"dhcpd_usejffs", "1"}}, {"dhcp-leasefile=/jffs/dnsmasq.leases"}},
        {{{"dhcpd_usenvram", "1"}}, {"leasefile-ro", "dhcp-script=/etc/lease_update.sh"}},
    };
    for (const row &r : rows) {
        factory_settings(r.values);
        start_dnsmasq();
        for (const std::string &line : r.lines)
            EXPECT_TRUE(has_line(line)) << line << "\n" << conf();
        // Each row ends its own server, so the next one starts with none running.
        stop_dnsmasq();
    }
    // Checked after the last row, so the file from the /jffs row must still be there after its own
    // stop and after the following start that keeps leases in the store.
    EXPECT_TRUE(f_exists("/jffs/dnsmasq.leases"));
}

// dhcp_domain picks the source. With "wan" the configured wan_domain wins over the received
// wan_get_domain, which is used only when the first is empty; with "lan" the WAN names play no
// part, even when set.
TEST(DnsmasqStart, DomainHandedOut) {
    struct row {
        settings values;
        std::string line; // "" for none
    } rows[] = {
        {{{"dhcp_domain", "wan"}, {"wan_domain", "w.example"}, {"wan_get_domain", "isp.example"}},
         "domain=w.example"},
        {{{"dhcp_domain", "wan"}, {"wan_domain", ""}, {"wan_get_domain", "isp.example"}},
         "domain=isp.example"},
        {{{"dhcp_domain", "wan"}, {"wan_domain", ""}, {"wan_get_domain", ""}}, ""},
        {{{"dhcp_domain", "lan"}, {"lan_domain", "home"}, {"wan_domain", "w.example"}},
         "domain=home"},
    };
    for (const row &r : rows) {
        factory_settings(r.values);
        start_dnsmasq();
        std::vector<std::string> lines = lines_starting("domain=");
        // The whole list is compared, so a second domain line fails the row as well as a wrong
        // one, and an empty expectation means that no such line may exist.
        EXPECT_EQ(lines,
                  r.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{r.line});
        stop_dnsmasq();
    }
}

TEST(DnsmasqStart, BlockingSwitches) {
    factory_settings(
        {{"dnsmasq_ms_telemetry", "1"}, {"dnsmasq_ubnt_telemetry", "1"}, {"dns_redirectdot", "1"}});
    start_dnsmasq();
    // Each domain of both lists gets one line of its own, so the count is the sum of the list
    // sizes. Any other feature that wrote a "server=/" line under these settings would upset it.
    EXPECT_EQ(lines_starting("server=/").size(),
              ms_telemetry_domains.size() + ubnt_telemetry_domains.size());
    EXPECT_TRUE(has_line("server=/vortex.data.microsoft.com/"));
    // The three names share one address line with nothing after the last slash, so this is
    // compared as a whole line and is not part of the count above.
    EXPECT_TRUE(has_line("address=/use-application-dns.net/mask.icloud.com/mask-h2.icloud.com/"));
    // The free text still comes last.
    factory_settings({{"dnsmasq_ms_telemetry", "1"}, {"dnsmasq_options", "log-queries"}});
    start_dnsmasq();
    // dnsmasq_options has to end the file even when the blocking lists are written too, so the
    // last line must be the free text.
    EXPECT_EQ(conf_lines().back(), "log-queries");
    run_result check = dnsmasq_check();
    EXPECT_EQ(check.status, 0) << check.err;
}

// ---- Pools ---------------------------------------------------------------------------

struct pool_row {
    // The entry reads interface>mode>first host>number of addresses>lease minutes; the address and
    // the netmask are stored for br1 under keys of their own.
    const char *address, *netmask, *entry;
    const char *range; // the expected dhcp-range line, or null when it is left out
    // What the log must say when the range is left out. It is null exactly in the rows that expect
    // a range.
    const char *logged;
};

TEST(DnsmasqPools, RangesStayInsideTheirSubnet) {
    // The counts 155 and 154 sit on either side of the limit: 100 + 155 - 1 is 254, the last host,
    // and 100 + 154 - 1 is 253, so neither may be cut. A missing lease time becomes 3660 minutes.
    // A first host above 255, an incomplete address and a netmask with a gap are all logged as
    // "not a number", like fields with letters in them.
    const pool_row rows[] = {
        // The last address is clamped to the subnet's last host.
        {"192.168.2.1", "255.255.255.0", "br1>On>100>200>60",
         "dhcp-range=br1,192.168.2.100,192.168.2.254,255.255.255.0,60m", nullptr},
        {"192.168.2.1", "255.255.255.0", "br1>On>100>155>60",
         "dhcp-range=br1,192.168.2.100,192.168.2.254,255.255.255.0,60m", nullptr},
        {"192.168.2.1", "255.255.255.0", "br1>On>100>154>60",
         "dhcp-range=br1,192.168.2.100,192.168.2.253,255.255.255.0,60m", nullptr},
        // A wider subnet carries into the third octet.
        {"10.1.0.1", "255.255.0.0", "br1>On>100>200>60",
         "dhcp-range=br1,10.1.0.100,10.1.1.43,255.255.0.0,60m", nullptr},
        {"192.168.2.1", "255.255.255.0", "br1>On>20>10",
         "dhcp-range=br1,192.168.2.20,192.168.2.29,255.255.255.0,3660m", nullptr},
        // Outside the subnet: .100 is not in 192.168.2.128/25; .0 is the network.
        {"192.168.2.129", "255.255.255.128", "br1>On>100>10>60", nullptr, "outside its subnet"},
        {"192.168.2.1", "255.255.255.0", "br1>On>0>10>60", nullptr, "outside its subnet"},
        {"192.168.2.1", "255.255.255.0", "br1>On>100>0>60", nullptr, "outside its subnet"},
        // Fields that are no numbers.
        {"192.168.2.1", "255.255.255.0", "br1>On>1x0>10>60", nullptr, "not a number"},
        {"192.168.2.1", "255.255.255.0", "br1>On>300>10>60", nullptr, "not a number"},
        {"192.168.2.1", "255.255.255.0", "br1>On>100>ten>60", nullptr, "not a number"},
        {"192.168.2.1", "255.255.255.0", "br1>On>100>10>6o", nullptr, "not a number"},
        {"192.168.2", "255.255.255.0", "br1>On>100>10>60", nullptr, "not a number"},
        {"192.168.2.1", "255.0.255.0", "br1>On>100>10>60", nullptr, "not a number"},
    };
    for (const pool_row &r : rows) {
        SCOPED_TRACE(r.entry + std::string(" on ") + r.address + "/" + r.netmask);
        factory_settings({{"mdhcpd_count", "1"},
                          {"mdhcpd", r.entry},
                          {"br1_ipaddr", r.address},
                          {"br1_netmask", r.netmask}});
        // Several rows expect the same message and the log is not emptied in between, so a message
        // from an earlier row could pass for this one. The count is taken before the start and has
        // to grow afterwards.
        const int logged = r.logged ? count_in_log(r.logged) : 0;
        start_dnsmasq();
        std::vector<std::string> ranges = lines_starting("dhcp-range=br1,");
        // A pool is written whole or not at all: the range and the router option for br1 appear
        // together or are both missing.
        if (r.range) {
            EXPECT_EQ(ranges, std::vector<std::string>{r.range});
            EXPECT_TRUE(has_line(std::string("dhcp-option=br1,3,") + r.address));
        } else {
            // The text after << is evaluated only when the check fails, and then the list has at
            // least one element, so reading the first one is within bounds.
            EXPECT_TRUE(ranges.empty()) << ranges[0];
            EXPECT_TRUE(lines_starting("dhcp-option=br1,").empty());
            EXPECT_TRUE(wait_log_contains("mdhcpd entry br1"));
            // The message may reach the log after start_dnsmasq has returned, so this polls for it
            // instead of looking once.
            EXPECT_TRUE(wait_for([&] { return count_in_log(r.logged) > logged; }, 3000));
        }
        // The LAN is still served, and dnsmasq takes the file.
        EXPECT_EQ(lines_starting("dhcp-range=br0,").size(), 1u);
        // Holds for rejected pools too. A bad range costs br1 its DHCP service, but the server
        // goes on listening there.
        EXPECT_EQ(lines_starting("interface=")[0], "interface=br0,br1");
        run_result check = dnsmasq_check();
        EXPECT_EQ(check.status, 0) << check.err << conf();
        stop_dnsmasq();
    }
}

// The LAN pool gives its start as a full address, yet the same limit applies: 200 + 100 - 1 is
// 299, cut to 254. Only 55 addresses are left, but dhcp-lease-max keeps the configured 100.
TEST(DnsmasqPools, LanPoolIsClampedToo) {
    factory_settings({{"dhcp_start", "192.168.1.200"}, {"dhcp_num", "100"}});
    start_dnsmasq();
    EXPECT_EQ(
        lines_starting("dhcp-range=br0,"),
        std::vector<std::string>{"dhcp-range=br0,192.168.1.200,192.168.1.254,255.255.255.0,1440m"});
    EXPECT_TRUE(has_line("dhcp-lease-max=100"));
    EXPECT_EQ(dnsmasq_check().status, 0);
}

// Only pools that are really served add to the limit. br2 is relayed and the start of br3 is no
// number, so their 30 and 40 stay out; counting them would give 142 instead of 72.
TEST(DnsmasqPools, LeaseMaxCountsTheServedPools) {
    factory_settings({{"static_leasenum", "2"},
                      {"static_leases", "00:11:22:33:44:55=a=192.168.1.5= "
                                        "00:11:22:33:44:66=b=192.168.1.6="},
                      {"mdhcpd_count", "3"},
                      {"mdhcpd", "br1>On>100>20>60 br2>fwd>10>30>60 br3>On>x>40>60"},
                      {"br1_ipaddr", "192.168.2.1"},
                      {"br1_netmask", "255.255.255.0"},
                      {"br2_ipaddr", "192.168.3.1"},
                      {"br2_netmask", "255.255.255.0"},
                      {"br3_ipaddr", "192.168.4.1"},
                      {"br3_netmask", "255.255.255.0"}});
    start_dnsmasq();
    EXPECT_TRUE(has_line("dhcp-lease-max=72")) << conf(); // 50 + 2 + 20
}

// ---- The listening line ----------------------------------------------------------------

TEST(DnsmasqListen, NamesAreNeverGluedTogether) {
    // Addresses for both extra bridges, which every row shares. Whether a bridge is listened on
    // depends on the row's own mdhcpd entries.
    const settings br1 = {{"br1_ipaddr", "192.168.2.1"},
                          {"br1_netmask", "255.255.255.0"},
                          {"br2_ipaddr", "192.168.3.1"},
                          {"br2_netmask", "255.255.255.0"}};
    // The rows vary which name comes first, since the first must follow the "=" directly and each
    // later one needs a comma. A relayed pool is listened on like a served one, a pool that is Off
    // is not. A portal interface equal to the LAN's is named once, and chilli_interface is ignored
    // when only hotss_enable is set. With pptpd_enable the line lists addresses instead of names
    // and begins with the loopback address.
    struct row {
        settings values;
        const char *line;
    } rows[] = {
        {{}, "interface=br0"},
        // An extra interface key that exists but is empty adds nothing.
        {{{"dnsmasq_addif", ""}, {"dnsmasq_addifvpn", "tun1"}}, "interface=br0,tun1"},
        // The forwarder hides the LAN: the first name follows the "=".
        {{{"dhcpfwd_enable", "1"}, {"mdhcpd_count", "1"}, {"mdhcpd", "br1>On>100>50>60"}},
         "interface=br1"},
        {{{"dhcpfwd_enable", "1"},
          {"dnsmasq_addif", "eth5"},
          {"mdhcpd_count", "2"},
          {"mdhcpd", "br1>On>100>50>60 br2>fwd>10>5>60"}},
         "interface=eth5,br1,br2"},
        // DNSCrypt keeps the LAN in.
        {{{"dhcpfwd_enable", "1"}, {"dns_crypt", "1"}, {"dnsmasq_addif", "eth5"}},
         "interface=br0,eth5"},
        {{{"mdhcpd_count", "2"}, {"mdhcpd", "br1>Off>100>50>60 br2>On>10>5>60"}},
         "interface=br0,br2"},
        // Listening by address.
        {{{"pptpd_enable", "1"}}, "listen-address=127.0.0.1,192.168.1.1"},
        {{{"pptpd_enable", "1"}, {"dnsmasq_addlisten", ""}},
         "listen-address=127.0.0.1,192.168.1.1"},
        {{{"pptpd_enable", "1"},
          {"dnsmasq_addlisten", "10.8.0.1"},
          {"mdhcpd_count", "1"},
          {"mdhcpd", "br1>On>100>50>60"}},
         "listen-address=127.0.0.1,192.168.1.1,10.8.0.1,192.168.2.1"},
        {{{"pptpd_enable", "1"},
          {"dhcpfwd_enable", "1"},
          {"mdhcpd_count", "1"},
          {"mdhcpd", "br1>On>100>50>60"}},
         "listen-address=127.0.0.1,192.168.2.1"},
        // The captive portal's interface comes first.
        {{{"chilli_enable", "1"}, {"chilli_interface", "tun0"}}, "interface=tun0,br0"},
        {{{"chilli_enable", "1"}, {"chilli_interface", "br0"}}, "interface=br0"},
        {{{"hotss_enable", "1"}, {"hotss_interface", "tun2"}, {"chilli_interface", "tun0"}},
         "interface=tun2,br0"},
        {{{"chilli_enable", "1"},
          {"chilli_interface", "tun0"},
          {"dhcpfwd_enable", "1"},
          {"mdhcpd_count", "1"},
          {"mdhcpd", "br1>On>100>50>60"}},
         "interface=tun0,br1"},
    };
    for (const row &r : rows) {
        factory_settings(br1);
        // Laid over the shared addresses, so a row needs to name only what it changes.
        set_all(r.values);
        start_dnsmasq();
        // The listening line has to be the very first line of the file. at() throws on an empty
        // file, where plain indexing would be undefined.
        EXPECT_EQ(conf_lines().at(0), r.line);
        run_result check = dnsmasq_check();
        EXPECT_EQ(check.status, 0) << r.line << ": " << check.err;
        stop_dnsmasq();
    }
}

TEST(DnsmasqListen, OtherInterfacesWithAnAddressOfTheirOwn) {
    // The interfaces have to exist in the kernel, and bridges can be created without any hardware.
    // If one fails, the expectations below mean nothing, so the test ends there.
    for (const char *ifname : {"br0", "ixp0", "eth5", "eth6", "eth7"})
        ASSERT_EQ(run_capture({"ip", "link", "add", ifname, "type", "bridge"}).status, 0) << ifname;
    const settings interfaces = {{"wan_proto", "dhcp"},        {"wan_ifname", "ixp0"},
                                 {"ixp0_ipaddr", "10.20.0.5"}, {"eth5_ipaddr", "10.5.5.1"},
                                 {"eth6_ipaddr", "0.0.0.0"},   {"br0_ipaddr", "192.168.1.1"}};
    factory_settings(interfaces);
    start_dnsmasq();
    EXPECT_EQ(conf_lines().at(0), "interface=br0,eth5");
    // The store is filled anew, so nothing the first start may have written there affects the
    // second case.
    factory_settings(interfaces);
    nvram_set("pptpd_enable", "1");
    start_dnsmasq();
    EXPECT_EQ(conf_lines().at(0), "listen-address=127.0.0.1,192.168.1.1,10.5.5.1");
    EXPECT_EQ(dnsmasq_check().status, 0);
    // With IPv6 the LAN's own IPv6 address is listened on too.
    run_capture({"ip", "addr", "add", "2001:db8:1::1/64", "dev", "br0", "nodad"});
    // Set on top of the current store, so pptpd_enable still holds and the line stays a list of
    // addresses.
    nvram_set("ipv6_enable", "1");
    start_dnsmasq();
    // The IPv6 address follows the LAN's IPv4 address and comes before those of other interfaces.
    // It is usable at once because nodad skips duplicate address detection.
    EXPECT_EQ(conf_lines().at(0), "listen-address=127.0.0.1,192.168.1.1,2001:db8:1::1,10.5.5.1");
    EXPECT_EQ(dnsmasq_check().status, 0);
}

// ---- Static leases ---------------------------------------------------------------------

TEST(DnsmasqStaticLeases, WalkEndsWithTheListAndSkipsShortEntries) {
    // An entry reads MAC=name=address=minutes. The last field may be empty or missing, and the
    // lease is then infinite; 60 becomes 60m.
    struct row {
        // The count and the list are separate settings and can disagree, so the walk has to end at
        // whichever runs out first: a count of 5 with two entries gives two lines, a count of 1
        // with two entries gives one.
        const char *count, *list;
        std::vector<std::string> hosts;
    } rows[] = {
        // Five announced, two there.
        {"5",
         "00:11:22:33:44:55=nas=192.168.1.5=60 00:11:22:33:44:66=tv=192.168.1.6",
         {"dhcp-host=00:11:22:33:44:55,nas,192.168.1.5,60m",
          "dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"}},
        // Fewer than three fields, or an empty one: left out, the next still counts.
        {"4",
         "00:11:22:33:44:55=nas 00:11:22:33:44:66==192.168.1.6= =x=192.168.1.8= "
         "00:11:22:33:44:77=pc=192.168.1.7=",
         {"dhcp-host=00:11:22:33:44:77,pc,192.168.1.7,infinite"}},
        // The count limits the walk.
        {"1",
         "00:11:22:33:44:55=nas=192.168.1.5= 00:11:22:33:44:66=tv=192.168.1.6=",
         {"dhcp-host=00:11:22:33:44:55,nas,192.168.1.5,infinite"}},
        {"0", "00:11:22:33:44:55=nas=192.168.1.5=", {}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.list);
        factory_settings({{"static_leasenum", r.count}, {"static_leases", r.list}});
        start_dnsmasq();
        // Compares the complete list in order, so an extra or half-written host line fails as well
        // as a missing one.
        EXPECT_EQ(lines_starting("dhcp-host="), r.hosts);
        EXPECT_EQ(dnsmasq_check().status, 0);
        stop_dnsmasq();
    }
}

TEST(DnsmasqStaticLeases, ChangedListDropsStoredLeasesOfItsAddresses) {
    factory_settings({{"static_leasenum", "1"},
                      {"static_leases", "00:11:22:33:44:55=nas=192.168.1.5="},
                      {"dnsmasq_lease_192.168.1.5", "0 aa:bb:cc:dd:ee:ff 192.168.1.5 old *"},
                      {"dnsmasq_lease_192.168.1.120", "0 aa:bb:cc:dd:ee:01 192.168.1.120 x *"}});
    start_dnsmasq();
    EXPECT_FALSE(nvram_exists("dnsmasq_lease_192.168.1.5"));
    EXPECT_TRUE(nvram_exists("dnsmasq_lease_192.168.1.120"));
    // Unchanged since: a lease stored meanwhile stays.
    nvram_set("dnsmasq_lease_192.168.1.5", "0 00:11:22:33:44:55 192.168.1.5 nas *");
    // The store is not refilled before this, so the restart meets the same list as the start
    // before it and has no reason to drop anything.
    restart_dnsmasq();
    EXPECT_TRUE(nvram_exists("dnsmasq_lease_192.168.1.5"));
}

// ---- Upstream servers handed out -------------------------------------------------------

TEST(DnsmasqUpstream, LongListKeepsWholeAddresses) {
    // Both families are given more than fits. An IPv4 item takes 13 characters and a comma, so 30
    // need 420 and at most 18 fit into 255. An IPv6 item takes 35, two brackets and a comma, so 12
    // need 456 and at most 6 fit, which is 228.
    std::string servers;
    for (int i = 1; i <= 30; i++)
        servers += strprintf("203.0.113.%d ", 100 + i);
    for (int i = 1; i <= 12; i++)
        servers += strprintf("2001:db8:1234:5678:9abc:def0:1234:%x ", i);
    factory_settings({{"dns_dnsmasq", "0"},
                      {"wan_dns", servers},
                      {"ipv6_enable", "1"},
                      {"dnsipv6_enable", "1"}});
    start_dnsmasq();
    const std::vector<std::string> words = split_words(servers);
    // The two families go out as separate options, and each has its own length limit to keep.
    for (const char *prefix : {"dhcp-option=option:dns-server", "dhcp-option=option6:dns-server"}) {
        std::vector<std::string> lines = lines_starting(prefix);
        ASSERT_EQ(lines.size(), 1u) << prefix;
        // What is left still begins with the comma after the option name, so the sizes checked
        // below include it.
        const std::string list = lines[0].substr(std::string(prefix).size());
        EXPECT_LE(list.size(), 255u);
        // The lower bound catches a list that is cut far too early, which the upper bound alone
        // would accept.
        EXPECT_GT(list.size(), 200u) << "as many as fit";
        // Each item is one of the servers, whole, in their order.
        size_t next = 0;
        for (std::string item : split_words(list, ',')) {
            // IPv6 addresses stand in brackets in the option but not in the setting, so the
            // brackets come off before the comparison.
            if (item.front() == '[') item = item.substr(1, item.size() - 2);
            auto it = std::find(words.begin() + next, words.end(), item);
            // Has to end the test: going on from the end position would put the next search beyond
            // the end of the vector.
            ASSERT_NE(it, words.end()) << item;
            next = it - words.begin() + 1;
        }
    }
    EXPECT_EQ(dnsmasq_check().status, 0);
}

TEST(DnsmasqUpstream, NoServersNoHandOut) {
    // Both the configured and the received server list are emptied, since either one alone would
    // supply something to hand out.
    factory_settings({{"dns_dnsmasq", "0"}, {"wan_dns", ""}, {"wan_get_dns", ""}});
    start_dnsmasq();
    // Port 0 turns off dnsmasq's DNS side, so the server is left with DHCP only.
    EXPECT_TRUE(has_line("port=0"));
    // The short prefix covers the option: and the option6: form at once.
    EXPECT_TRUE(lines_starting("dhcp-option=option").empty());
}

// ---- Values that would add lines ---------------------------------------------------------

TEST(DnsmasqValues, NewlinesNeverReachTheFile) {
    // Each row hides a complete server= line behind a newline inside a value. If the newline got
    // through, dnsmasq would read that line as a setting of its own and send queries for every
    // domain to 6.6.6.6. The keys cover single values, items of a list, and even an interface name
    // that is used to build further keys.
    struct row {
        settings values;
        const char *logged; // the log names what was left out
    } rows[] = {
        {{{"dhcp_domain", "lan"}, {"lan_domain", "home\nserver=/#/6.6.6.6"}}, "lan_domain"},
        {{{"wan_domain", "isp\nserver=/#/6.6.6.6"}}, "wan_domain"},
        {{{"wan_wins", "192.168.1.9\nserver=/#/6.6.6.6"}}, "wan_wins"},
        {{{"dnsmasq_addif", "eth1\nserver=/#/6.6.6.6"}}, "dnsmasq_addif"},
        {{{"static_leasenum", "2"},
          {"static_leases", "00:11:22:33:44:55=nas\nserver=/#/6.6.6.6=192.168.1.5= "
                            "00:11:22:33:44:66=tv=192.168.1.6="}},
         "static lease 1"},
        {{{"mdhcpd_count", "1"},
          {"mdhcpd", "br1>On>100>50>60\nserver=/#/6.6.6.6"},
          {"br1_ipaddr", "192.168.2.1"},
          {"br1_netmask", "255.255.255.0"}},
         "mdhcpd entry br1"},
        {{{"mdhcpd_count", "1"},
          {"mdhcpd", "br1\nserver=/#/6.6.6.6>On>100>50>60"},
          {"br1\nserver=/#/6.6.6.6_ipaddr", "192.168.2.1"},
          {"br1\nserver=/#/6.6.6.6_netmask", "255.255.255.0"}},
         "mdhcpd entry 1"},
        {{{"ipv6_enable", "1"},
          {"dnsipv6_enable", "1"},
          {"dnsipv6_interfaces", "br0\nserver=/#/6.6.6.6"}},
         "dnsipv6_interfaces"},
        {{{"ipv6_enable", "1"},
          {"dnsipv6_enable", "1"},
          {"dnsipv6_ralifetime", "30\nserver=/#/6.6.6.6"}},
         "dnsipv6_ralifetime"},
        {{{"dhcp_lease", "1440\nserver=/#/6.6.6.6"}}, "LAN pool"},
        {{{"dns_dnsmasq", "0"}, {"wan_dns", "9.9.9.9\nserver=/#/6.6.6.6 1.1.1.1"}}, nullptr},
    };
    for (const row &r : rows) {
        // Rows are told apart by the key of their last setting, because the values contain
        // newlines and would make the trace hard to read.
        SCOPED_TRACE(r.values.back().first);
        factory_settings(r.values);
        start_dnsmasq();
        // Looks for the address anywhere in a line, so a value that is joined to its line without
        // the newline fails too.
        for (const std::string &line : conf_lines())
            EXPECT_EQ(line.find("6.6.6.6"), std::string::npos) << line;
        // The row with wan_dns names no message, so for it only the contents of the file are
        // checked.
        if (r.logged) {
            EXPECT_TRUE(wait_log_contains(std::string(r.logged)));
        }
        run_result check = dnsmasq_check();
        EXPECT_EQ(check.status, 0) << check.err << conf();
        stop_dnsmasq();
    }
}

// One value dnsmasq cannot read would stop it, and the LAN would lose DNS and
// DHCP: each is checked for what its line needs, and a bad one costs only its
// line (or its item of a list), logged by name.
TEST(DnsmasqValues, EachValueCheckedForWhatItsLineNeeds) {
    // The base for the lease rows: it announces two entries, the bad one and the good one behind
    // it.
    const settings two_leases = {{"static_leasenum", "2"}};
    // Begins with the space that separates entries, so it can be appended directly to a bad lease.
    // Its line has to survive in each of those rows.
    const std::string good_lease = " 00:11:22:33:44:66=tv=192.168.1.6=";
    // Not every odd value is dropped. A lease time of 01440 is written as 1440m without a message,
    // and a static lease count of -3 counts as none, so the limit stays at 50 and does not fall to
    // 47. A dhcp_num of -5, in contrast, costs the LAN its range. The name of 64 letters is one
    // longer than a DNS label may be. In comma lists such as dnsmasq_addif only the bad item goes,
    // and its neighbours stay.
    struct row {
        settings values;
        const char *absent;            // no line holds this
        // An empty string means that the row expects no particular message.
        const char *logged;            // the log names the value
        std::vector<std::string> kept; // lines still there
        bool leases = false;           // the values are two static leases
    } rows[] = {
        {{{"lan_ipaddr", ""}}, "dhcp-option=br0,3", "lan_ipaddr left out", {"interface=br0"}},
        {{{"wan_wins", "notanip"}},
         "dhcp-option=44",
         "wan_wins left out: not an IPv4 address",
         {"dhcp-option=br0,3,192.168.1.1"}},
        {{{"dhcp_domain", "lan"}, {"lan_domain", "ho\"me"}},
         "domain=",
         "lan_domain left out: not a domain name",
         {"dhcp-option=br0,3,192.168.1.1"}},
        {{{"static_leases", "00:11:22:33:44:55=n\"as=192.168.1.5=" + good_lease}},
         "192.168.1.5",
         "static lease 1 left out: not a host name",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        {{{"static_leases",
           "00:11:22:33:44:55=" + std::string(64, 'n') + "=192.168.1.5=" + good_lease}},
         "192.168.1.5",
         "static lease 1 left out: not a host name",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        // A comma in the name would have made "ignore" a keyword: no lease at all.
        {{{"static_leases", "00:11:22:33:44:55=x,ignore=192.168.1.5=" + good_lease}},
         "ignore",
         "static lease 1 left out: not a host name",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        {{{"static_leases", "00:11:22:\"3:44:55=nas=192.168.1.5=" + good_lease}},
         "nas",
         "static lease 1 left out: not a MAC",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        {{{"static_leases", "00:11:22:33:44:55=nas=192.168.1.500=" + good_lease}},
         "nas",
         "static lease 1 left out: not an IPv4 address",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        {{{"static_leases", "00:11:22:33:44:55=nas=192.168.1.5=6o" + good_lease}},
         "nas",
         "static lease 1 left out: not a lease time",
         {"dhcp-host=00:11:22:33:44:66,tv,192.168.1.6,infinite"},
         true},
        {{{"dhcp_num", "-5"}}, "dhcp-range=br0", "LAN pool", {"dhcp-lease-max=0"}},
        {{{"static_leasenum", "-3"}}, "dhcp-lease-max=-", "", {"dhcp-lease-max=50"}},
        {{{"dhcp_lease", "01440"}},
         "01440",
         "",
         {"dhcp-range=br0,192.168.1.100,192.168.1.149,255.255.255.0,1440m"}},
        {{{"dnsmasq_cachesize", "-1"}},
         "cache-size=",
         "dnsmasq_cachesize left out: not a number",
         {"dns-forward-max=150"}},
        {{{"dnsmasq_forward_max", "1e3"}},
         "dns-forward-max=",
         "dnsmasq_forward_max left out: not a number",
         {"cache-size=1500"}},
        {{{"lan_ifname", "br0,x"}}, "br0,x", "lan_ifname left out: not an interface name", {}},
        {{{"lan_ifname", "b\"r0"}}, "b\"r0", "lan_ifname left out: not an interface name", {}},
        {{{"dnsmasq_addif", "eth5,et\"h6,eth7"}},
         "et\"h6",
         "dnsmasq_addif left out: not an interface name",
         {"interface=br0,eth5,eth7"}},
        {{{"pptpd_enable", "1"}, {"dnsmasq_addlisten", "10.8.0.1,notanip"}},
         "notanip",
         "dnsmasq_addlisten left out: not an address",
         {"listen-address=127.0.0.1,192.168.1.1,10.8.0.1"}},
        {{{"mdhcpd_count", "1"},
          {"mdhcpd", "br1,x>On>100>50>60"},
          {"br1,x_ipaddr", "192.168.2.1"},
          {"br1,x_netmask", "255.255.255.0"}},
         "br1",
         "mdhcpd entry 1 left out: not an interface name",
         {"interface=br0"}},
        {{{"ipv6_enable", "1"}, {"dnsipv6_enable", "1"}, {"dnsipv6_range_start", "zz"}},
         "dhcp-range=::",
         "dnsipv6_range_start left out",
         {"enable-ra"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.values.back().first + "=" + r.values.back().second);
        // Lease rows take their count from the base settings, so their values hold only the list;
        // the other rows start from the plain factory configuration.
        factory_settings(r.leases ? two_leases : settings{});
        set_all(r.values);
        start_dnsmasq();
        // Searches inside the lines and not just at their start, since a bad value could end up in
        // the middle of a line that is otherwise right.
        for (const std::string &line : conf_lines())
            EXPECT_EQ(line.find(r.absent), std::string::npos) << line;
        // Shows that the damage stays local: lines next to the rejected value must be there word
        // for word.
        for (const std::string &line : r.kept)
            EXPECT_TRUE(has_line(line)) << line << "\n" << conf();
        // Tests the first character, so an empty string skips the log check; it does not demand
        // that the log stays silent.
        if (*r.logged) {
            EXPECT_TRUE(wait_log_contains(r.logged));
        }
        // The --test run only parses the file and exits, so the row also waits for a live process
        // before it stops the server.
        run_result check = dnsmasq_check();
        EXPECT_EQ(check.status, 0) << check.err << conf();
        // And the daemon itself runs on it.
        EXPECT_TRUE(wait_for([] { return pidof("dnsmasq") != -1; }, 3000));
        stop_dnsmasq();
    }
}

TEST(DnsmasqValues, FreeTextStaysAsItIs) {
    // The free text is the one setting that may hold newlines and lines of its own, including the
    // server= and address= forms.
    const std::string options = "server=/corp.example/10.9.9.9\naddress=/ads.example/\n";
    factory_settings({{"dnsmasq_options", options}});
    start_dnsmasq();
    const std::string text = conf();
    // Has to end the test if the file is shorter than the text, because the subtraction below is
    // unsigned and would wrap, and substr would then throw.
    ASSERT_GE(text.size(), options.size());
    // Compares the tail byte by byte, so the final newline must be kept and no second one added.
    EXPECT_EQ(text.substr(text.size() - options.size()), options);
}

} // namespace

// ---- Host entries ------------------------------------------------------------------------

TEST(DnsmasqHosts, StaticLeaseNamesGoToTheHostsFile) {
    // The middle entry has a name but no address, so it must give no hosts line, while the entry
    // after it still does. The names are written with the LAN domain, so nas with home becomes
    // nas.home.
    factory_settings({{"router_name", "gw"},
                      {"wan_hostname", ""},
                      {"lan_domain", "home"},
                      {"static_leasenum", "3"},
                      {"static_leases", "00:11:22:33:44:55=nas=192.168.1.5= 00:11:22:33:44:66=tv "
                                        "00:11:22:33:44:77=pc=192.168.1.7=60"}});
    start_dnsmasq();
    const std::string hosts = read_text("/tmp/hosts");
    EXPECT_NE(hosts.find("127.0.0.1\tlocalhost\n"), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("192.168.1.5\tnas.home\n"), std::string::npos) << hosts;
    EXPECT_NE(hosts.find("192.168.1.7\tpc.home\n"), std::string::npos) << hosts;
    // Searches the whole file for the bare name, which works because no other name or address in
    // it contains "tv".
    EXPECT_EQ(hosts.find("tv"), std::string::npos) << hosts;

    // Without static leases the file is left as it was.
    write_text("/tmp/hosts", "127.0.0.1\tlocalhost\n");
    // Filling the store again removes the leases set above. The file was just reduced to one line,
    // so any entry written by this start would show in the exact comparison.
    factory_settings();
    start_dnsmasq();
    EXPECT_EQ(read_text("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
}
