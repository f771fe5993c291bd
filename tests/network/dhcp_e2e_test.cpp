// A real lease end to end: a second network namespace plays the ISP with
// busybox udhcpd; the router's LAN and WAN start as at boot, and the real
// udhcpc brings the lease in through /tmp/dhcpc -> /sbin/rc -> dhcpc main.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "framework/services.h"
#include "network/network.h"
#include "network/wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace wan_test;

namespace {

const char isp_config[] = "start 10.99.0.100\n"
                          "end 10.99.0.150\n"
                          "interface isp0\n"
                          "lease_file /tmp/isp/udhcpd.leases\n"
                          "pidfile /tmp/isp/udhcpd.pid\n"
                          "option subnet 255.255.255.0\n"
                          "option router 10.99.0.1\n"
                          "option dns 10.99.0.53 10.99.0.54\n"
                          "option domain isp.example\n"
                          "option lease 600\n";

// Runs a service operation with its output in a file: udhcpc, started by the
// WAN start, keeps the descriptors it was given.
int service_op(const std::string &service, const std::string &op) {
    std::string out = "/tmp/" + service + "." + op + ".out";
    return run_capture(
               {"sh", "-c",
                "exec /sbin/service " + service + " " + op + " >" + out + " 2>&1 </dev/null"})
        .status;
}

// The ISP: ixp0's far end in namespace "isp" with udhcpd on it; ixp1 is a
// LAN port.
void start_isp() {
    use_busybox_dhcp();
    // The board's ports: ixp0 is the WAN, its far end lives in the ISP's
    // namespace; ixp1 is a LAN port.
    ASSERT_EQ(run_capture({"ip", "netns", "add", "isp"}).status, 0);
    ASSERT_EQ(run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "isp0",
                           "netns", "isp"})
                  .status,
              0);
    ASSERT_EQ(
        run_capture({"ip", "link", "add", "ixp1", "type", "veth", "peer", "name", "lan0"}).status,
        0);
    auto isp = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"ip", "netns", "exec", "isp"});
        return run_capture(argv);
    };
    isp({"ip", "link", "set", "lo", "up"});
    isp({"ip", "addr", "add", "10.99.0.1/24", "dev", "isp0"});
    isp({"ip", "link", "set", "isp0", "up"});
    mkdir("/tmp/isp", 0755);
    write_text("/tmp/isp/udhcpd.conf", isp_config);
    write_text("/tmp/isp/udhcpd.leases", "");
    ASSERT_EQ(run_capture({"sh", "-c",
                           "ip netns exec isp busybox udhcpd /tmp/isp/udhcpd.conf "
                           ">/tmp/isp/udhcpd.out 2>&1 </dev/null"})
                  .status,
              0);
}

// The lease as it must look on the router.
void expect_leased_wan() {
    std::string address = nvram_safe_get("wan_ipaddr");
    EXPECT_EQ(address.rfind("10.99.0.", 0), 0u) << address;
    EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{address + "/24"});
    EXPECT_EQ(default_route(), "default via 10.99.0.1 dev ixp0");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.99.0.1");
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "10.99.0.53 10.99.0.54");
    EXPECT_EQ(nvram_safe_get("wan_get_domain"), "isp.example");
    EXPECT_EQ(nvram_safe_get("wan_lease"), "600");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.99.0.53\nnameserver 10.99.0.54\n");
    std::string resolv = read_text("/tmp/resolv.conf");
    EXPECT_NE(resolv.find("nameserver 10.99.0.53\n"), std::string::npos) << resolv;
    EXPECT_NE(resolv.find("nameserver 10.99.0.54\n"), std::string::npos) << resolv;
    EXPECT_TRUE(wait_log_contains("WAN is up. IP: " + address));
    expect_restarts_in_order();
}

void wan_settings() {
    nvram_set("wan_proto", "dhcp");
    nvram_set("wan_ifname2", "ixp0");
    nvram_set("wan_ifname", "ixp0");
    nvram_set("lan_ifname", "br0");
    nvram_set("lan_ipaddr", "192.168.1.1");
    nvram_set("lan_netmask", "255.255.255.0");
    nvram_set("ipv6_enable", "0");
}

} // namespace

TEST(DhcpEndToEnd, LeaseThroughTheHook) {
    start_isp();
    wan_settings();
    service_op("lan", "start");
    clear_trace(); // the LAN start has steps of its own (the routes)
    service_op("wan_boot", "start");

    ASSERT_TRUE(wait_for([] { return nvram_match("wanup", "1"); }, 30000))
        << read_text("/tmp/wan_boot.start.out") << sandbox_log();
    expect_leased_wan();
    // The client runs on with its pid file; the WAN stop ends it.
    EXPECT_TRUE(f_exists("/var/run/udhcpc.pid"));
    stop_dhcpc();
}

// The same lease with the client started as the WAN start starts it, in a
// process of its own, without the LAN and WAN starts around it.
TEST(DhcpEndToEnd, ClientStartedDirectly) {
    start_isp();
    wan_settings();
    run_capture({"ip", "link", "set", "ixp0", "up"});
    pid_t pid = fork();
    if (pid == 0) {
        // udhcpc inherits the descriptors: keep the test's pipes out of it.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        start_dhcpc("ixp0", nullptr, nullptr);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(wait_for([] { return nvram_match("wanup", "1"); }, 30000)) << sandbox_log();
    expect_leased_wan();
    EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
    int client = pidof("udhcpc");
    EXPECT_GT(client, 1);
    EXPECT_EQ(read_text("/var/run/udhcpc.pid"), std::to_string(client) + "\n");
    stop_dhcpc();
    EXPECT_TRUE(wait_for([] { return pidof("udhcpc") == -1; }, 5000));
}
