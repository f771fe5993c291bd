// wan_done, called in this process as the protocols call it once the WAN has
// an address: routes, resolver files, IPv6, the fixed order of restarts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/user_scripts.h"

using namespace wan_test;

namespace {

// Calls wan_done directly and checks what it leaves behind: routes, nvram keys, files, log lines
// and the order of the steps in the trace. The fixture prepares a WAN link that already has its
// address, with matching nvram values as a DHCP client would have stored them, IPv6 off and wanup
// at 0. A test then switches protocol, IPv6 or addresses before the call. Because wan_done runs in
// the test's own process, its stderr can be captured and it can be called repeatedly on the same
// state, which several tests rely on.
class WanDone : public ::testing::Test {
  protected:
    void SetUp() override {
        make_wan_link();
        run_capture({"ip", "addr", "add", "10.20.0.5/24", "dev", "ixp0"});
        nvram_set("wan_proto", "dhcp");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("wan_ipaddr", "10.20.0.5");
        nvram_set("wan_netmask", "255.255.255.0");
        nvram_set("wan_gateway", "10.20.0.1");
        nvram_set("wan_get_dns", "10.20.0.53");
        nvram_set("lan_ifname", "br0");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("ipv6_enable", "0");
        // Starting from 0 lets a later 1 prove that this call set it.
        nvram_set("wanup", "0");
    }
};

} // namespace

TEST_F(WanDone, TestModeOnlySaysSo) {
    nvram_set("wan_testmode", "1");
    testing::internal::CaptureStderr();
    wan_done("ixp0");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[WAN IF] testmode: skipping wan_done\n");
    // Test mode has to return before any effect, so the flag, the route and both files are checked
    // for being untouched.
    EXPECT_EQ(nvram_safe_get("wanup"), "0");
    EXPECT_EQ(default_route(), "");
    EXPECT_FALSE(f_exists("/tmp/.wanuptime"));
    EXPECT_FALSE(f_exists("/tmp/resolv.dnsmasq"));
}

TEST_F(WanDone, ReplacesTheDefaultRouteAndRestartsInOrder) {
    // An older route through .254 is already there, so the expected result can come about only by
    // replacing it.
    run_capture({"ip", "route", "add", "default", "via", "10.20.0.254", "dev", "ixp0"});
    // A user script for the WAN-up moment.
    mkdir("/tmp/etc", 0755);
    // mkdir creates a single level, so the parent directory has to be made first.
    mkdir("/tmp/etc/config", 0755);
    // The script writes into the same trace file as the recorded steps, which allows its place
    // among them to be compared.
    write_text("/tmp/etc/config/mark.ipup", "#!/bin/sh\necho ipup-ran >>/qz/trace\n", 0755);

    wan_done("ixp0");

    EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    EXPECT_EQ(nvram_safe_get("wan_iface"), "ixp0");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.20.0.53\n");
    std::string uptime = read_text("/tmp/.wanuptime");
    EXPECT_FALSE(uptime.empty());
    // The file must hold digits only; even a trailing newline would fail here.
    EXPECT_EQ(uptime.find_first_not_of("0123456789"), std::string::npos) << uptime;
    EXPECT_TRUE(wait_log_contains("WAN is up. IP: 10.20.0.5"));
    expect_restarts_in_order();
    // The WAN-up scripts run between the daemons' restarts and the DNS server's.
    expect_trace_order({"step start_wland", "ipup-ran", "step restart_dnsmasq"});
}

TEST_F(WanDone, DisabledWanStillRestartsEverything) {
    nvram_set("wan_proto", "disabled");
    nvram_unset("ipv6_enable"); // unset counts as enabled here
    nvram_set("ipv6_typ", "ipv6native");
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    // The IPv6 default route is expected on br0 in this case, and the kernel takes a route only on
    // a link that is up.
    run_capture({"ip", "link", "set", "br0", "up"});

    wan_done("ixp0");

    // A disabled WAN gets no IPv4 default route and no log line, yet wanup still becomes 1 and the
    // restarts still run.
    EXPECT_EQ(default_route(), "");
    EXPECT_EQ(count_in_log("WAN is up"), 0u);
    std::string v6 = run_capture({"ip", "-6", "route", "show", "default"}).out;
    EXPECT_NE(v6.find("dev br0"), std::string::npos) << v6;
    EXPECT_NE(v6.find("metric 2048"), std::string::npos) << v6;
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    expect_restarts_in_order();
}

TEST_F(WanDone, Ipv6SwitchAndNativeLanAddress) {
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    run_capture({"ip", "link", "set", "br0", "up"});
    auto global_on_wan = [] {
        return run_capture({"ip", "-6", "-o", "addr", "show", "dev", "ixp0", "scope", "global"})
            .out;
    };
    // With nodad the address is usable at once, without waiting for duplicate address detection.
    run_capture({"ip", "-6", "addr", "add", "2001:db8:5::5/64", "dev", "ixp0", "nodad"});

    nvram_set("ipv6_enable", "0");
    wan_done("ixp0");
    EXPECT_NE(global_on_wan().find("2001:db8:5::5"), std::string::npos); // no flush

    nvram_set("ipv6_enable", "1");
    nvram_set("ipv6_typ", "ipv6native");
    nvram_set("ipv6_prefix", "2001:db8:1:0::");
    // With the length unset, the LAN address is expected to come out as a /64.
    nvram_unset("ipv6_pf_len");
    wan_done("ixp0");
    EXPECT_EQ(global_on_wan().find("2001:db8:5::5"), std::string::npos); // flushed
    std::string lan = run_capture({"ip", "-6", "-o", "addr", "show", "dev", "br0"}).out;
    // The LAN side takes host 1 in the prefix: 2001:db8:1:0:: becomes 2001:db8:1:0::1, which ip
    // prints shortened as 2001:db8:1::1.
    EXPECT_NE(lan.find("2001:db8:1::1/64"), std::string::npos) << lan;
    std::string v6 = run_capture({"ip", "-6", "route", "show", "default"}).out;
    EXPECT_NE(v6.find("dev ixp0"), std::string::npos) << v6;
    // The value 2 makes Linux accept router advertisements even while forwarding is on; with 1 a
    // forwarding host ignores them.
    EXPECT_EQ(read_text("/proc/sys/net/ipv6/conf/ixp0/accept_ra"), "2\n");
}

TEST_F(WanDone, AddressConflictWithTheLan) {
    struct row {
        const char *wan_ip, *wan_mask;
        bool conflict;
    };
    const row rows[] = {
        {"192.168.1.50", "255.255.255.0", true},
        {"192.168.0.50", "255.255.0.0", true}, // the LAN inside the WAN's subnet
        {"10.20.0.5", "255.255.255.0", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.wan_ip);
        nvram_set("wan_ipaddr", r.wan_ip);
        nvram_set("wan_netmask", r.wan_mask);
        // The WAN address is the one the interface holds.
        run_capture({"ip", "addr", "flush", "dev", "ixp0"});
        // The link gets a /16 in every row; the mask that varies is the one in nvram.
        run_capture({"ip", "addr", "add", std::string(r.wan_ip) + "/16", "dev", "ixp0"});
        // The conflict rows come first, so without this their "ledtool 5" would still be found in
        // the last row.
        clear_trace();
        wan_done("ixp0");
        bool led = false;
        for (const std::string &line : sandbox_trace())
            led |= line == "ledtool 5";
        EXPECT_EQ(led, r.conflict);
    }
}

TEST_F(WanDone, PptpRunsTheUsersIpUpScript) {
    nvram_set("wan_proto", "pptp");
    nvram_set("pptp_get_ip", "10.20.0.1");
    nvram_set("pptp_customipup", "#!/bin/sh\ntouch /tmp/custom-ran\n");
    wan_done("ixp0");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/ppp/sh_pptp_customipup", &st), 0);
    // The mask drops the file type and keeps the permission bits. Mode 0744 lets the owner execute
    // the script and others only read it.
    EXPECT_EQ(st.st_mode & 07777, 0744u);
    EXPECT_EQ(read_text("/tmp/ppp/sh_pptp_customipup"), "#!/bin/sh\ntouch /tmp/custom-ran\n");
    // There is no wait here, so the script has to have finished by the time wan_done returns.
    EXPECT_TRUE(f_exists("/tmp/custom-ran"));
    EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
}

// Values that would reach the kernel or a command line other than meant.
TEST_F(WanDone, RoutesAndCommandsTakeOnlyWhatIsMeant) {
    // Another interface's default route: a completion on no interface (the
    // kernel reads an unnamed device as any) leaves it alone.
    run_capture({"ip", "link", "add", "eth9", "type", "veth", "peer", "name", "eth9p"});
    // A veth has a carrier only while its peer is up.
    run_capture({"ip", "link", "set", "eth9p", "up"});
    run_capture({"ip", "link", "set", "eth9", "up"});
    run_capture({"ip", "addr", "add", "10.99.0.2/24", "dev", "eth9"});
    run_capture(
        {"ip", "route", "add", "default", "via", "10.99.0.1", "dev", "eth9", "metric", "100"});
    stand_in("wget");
    nvram_set("ipv6_enable", "1");
    nvram_set("ipv6_typ", "ipv6in4");
    struct row {
        const char *ifname;
        const char *url;
        const char *wget; // the trace line, or "" for no call
    };
    // A URL that begins with a dash would be read by wget as an option, for instance to write to
    // or send a file, so those rows expect no call. The first row also shows that an empty
    // interface name does not hold back the tunnel update.
    const row rows[] = {
        {"", "http://broker.example/update",
         "wget http://broker.example/update -O /tmp/tunnelstat"},
        {"ixp0", "-O/etc/shadow", ""},
        {"ixp0", "--post-file=/tmp/etc/passwd", ""},
        {"ixp0", "", ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.ifname) + " " + r.url);
        nvram_set("ipv6_tun_upd_url", r.url);
        clear_trace();
        wan_done(r.ifname);
        // The route on eth9 is checked in every row, not just in the one with the empty interface
        // name.
        EXPECT_NE(run_capture({"ip", "route", "show", "default"}).out.find("dev eth9"),
                  std::string::npos);
        std::vector<std::string> calls;
        // rfind with position 0 matches only at the start of the line, so it works as a prefix
        // test.
        for (const std::string &line : sandbox_trace())
            if (line.rfind("wget", 0) == 0) calls.push_back(line);
        // Comparing whole lists also catches a second call or an additional argument.
        EXPECT_EQ(calls, *r.wget ? std::vector<std::string>{r.wget} : std::vector<std::string>{});
    }
    EXPECT_TRUE(wait_log_contains("ipv6_tun_upd_url is no address"));
}

// A WAN-up that leaves dnsmasq's configuration and hosts as they were (a lease
// obtained again) keeps the running daemon; one that changes them (a new
// domain from the ISP, handed out to the LAN) replaces it.
TEST_F(WanDone, KeepsDnsmasqUnlessWhatItReadsChanged) {
    nvram_set("lan_proto", "dhcp");
    nvram_set("dnsmasq_enable", "1");
    // With this value the domain comes from the ISP, so wan_get_domain, set further down, ends up
    // in the configuration.
    nvram_set("dhcp_domain", "wan");
    // Polls for up to 3 s (300 times 10 ms) until the pid file and the running process agree, so a
    // pid file left by a daemon that is gone is not accepted. On a timeout it returns -1, which
    // callers have to rule out.
    auto daemon = [] {
        int pid = -1;
        for (int i = 0; i < 300; i++) {
            // atoi turns empty text into 0, which the test for a positive pid rejects, so polling
            // goes on.
            pid = atoi(read_text("/var/run/dnsmasq.pid").c_str());
            if (pid > 0 && pidof("dnsmasq") == pid) return pid;
            usleep(10000);
        }
        return -1;
    };
    wan_done("ixp0");
    const int first = daemon();
    // This has to stop the test: if no daemon came up, the next comparison would hold with -1 on
    // both sides.
    ASSERT_GT(first, 0);
    wan_done("ixp0");
    EXPECT_EQ(daemon(), first);
    nvram_set("wan_get_domain", "isp.example");
    wan_done("ixp0");
    const int second = daemon();
    // Needed besides the inequality, because a timeout's -1 would differ from the first pid as
    // well.
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_NE(read_text("/tmp/dnsmasq.conf").find("domain=isp.example\n"), std::string::npos);
}
