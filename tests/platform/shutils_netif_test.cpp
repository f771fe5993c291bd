// Interfaces, addresses, MAC addresses, routes and bridges on real devices of
// the sandbox's own network namespace (veth pairs and bridges).
#include <gtest/gtest.h>

#include <net/if.h>
#include <set>

#include "platform/shutils.h"
#include "platform/wlutils.h"
#include "support/sandbox.h"

namespace {

// The names come from libc. The list ends at an entry whose if_index is 0, and it must go back
// through if_freenameindex. If the call fails the set is empty, which does not equal {"lo"} and so
// does not count as a fresh namespace.
std::set<std::string> namespace_interfaces() {
    std::set<std::string> names;
    if (struct if_nameindex *list = if_nameindex()) {
        for (auto *i = list; i->if_index; ++i)
            names.insert(i->if_name);
        if_freenameindex(list);
    }
    return names;
}

// These tests create and change interfaces: only inside the sandbox, or in a
// network namespace that held nothing but lo when the program started.
bool isolated() {
    // Worked out once, on the first call, which SetUp makes before it adds the veth pair. Without
    // the static, TearDown would see qzv0 and qzv1, answer false outside the sandbox and leave the
    // devices behind.
    static const bool fresh = namespace_interfaces() == std::set<std::string>{"lo"};
    return inside_sandbox() || fresh;
}

// A failing command is recorded with its error text, but the test goes on and gets whatever was
// printed. The expectation is non-fatal because a function that returns a value cannot use
// ASSERT_EQ.
std::string ip(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    run_result r = run_capture(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

bool contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Drops the newline that ends a sysfs attribute, so that callers can compare with plain text such
// as "0".
std::string sys(const std::string &path) {
    std::string v = read_text("/sys/class/net/" + path);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

// Gives every test a new veth pair, qzv0 and qzv1, with no address and both ends down. The bridge
// qzbr0 is left to the tests that need one, but is cleaned up here.
class Netif : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip leaves SetUp at once and the test body does not run. GoogleTest still calls
        // TearDown, which is why that repeats the check.
        if (!isolated()) GTEST_SKIP() << "not in an isolated network namespace";
        ip({"link", "add", "qzv0", "type", "veth", "peer", "name", "qzv1"});
    }
    void TearDown() override {
        if (!isolated()) return;
        // Uses run_capture rather than ip(), since qzbr0 is often absent and a failed delete must
        // not fail the test. Deleting one end of a veth pair removes the other with it.
        run_capture({"ip", "link", "del", "qzv0"});
        run_capture({"ip", "link", "del", "qzbr0"});
    }
};

} // namespace

TEST_F(Netif, UpDownAndAddress) {
    ASSERT_EQ(ifconfig("qzv0", IFUP, "192.0.2.1", "255.255.255.0"), 0);
    std::string addr = ip({"-4", "addr", "show", "dev", "qzv0"});
    EXPECT_TRUE(contains(addr, "inet 192.0.2.1/24 brd 192.0.2.255")) << addr;
    // The comma ties the match to the flag list, as in <BROADCAST,MULTICAST,UP>. A bare "UP" would
    // also match LOWER_UP or the state field.
    EXPECT_TRUE(contains(ip({"link", "show", "qzv0"}), ",UP")) << ip({"link", "show", "qzv0"});

    // Down keeps the address; a null address leaves it alone.
    ASSERT_EQ(ifconfig("qzv0", 0, nullptr, nullptr), 0);
    EXPECT_FALSE(contains(ip({"link", "show", "qzv0"}), ",UP"));
    ASSERT_EQ(ifconfig("qzv0", IFUP, nullptr, nullptr), 0);
    EXPECT_TRUE(contains(ip({"-4", "addr", "show", "dev", "qzv0"}), "inet 192.0.2.1/24"));

    // A new address replaces the old; a new mask alone moves the broadcast.
    ASSERT_EQ(ifconfig("qzv0", IFUP, "198.51.100.5", "255.255.255.252"), 0);
    addr = ip({"-4", "addr", "show", "dev", "qzv0"});
    // A mask ending in 252 leaves two host bits, so .5 lies in the block .4 to .7 and the
    // broadcast is .7.
    EXPECT_TRUE(contains(addr, "inet 198.51.100.5/30 brd 198.51.100.7")) << addr;
    EXPECT_FALSE(contains(addr, "192.0.2.1"));
    ASSERT_EQ(ifconfig("qzv0", IFUP, "198.51.100.5", "255.255.0.0"), 0);
    addr = ip({"-4", "addr", "show", "dev", "qzv0"});
    EXPECT_TRUE(contains(addr, "inet 198.51.100.5/16 brd 198.51.255.255")) << addr;

    // 0.0.0.0 removes the address, as the LAN bring-up relies on.
    ASSERT_EQ(ifconfig("qzv0", IFUP, "0.0.0.0", nullptr), 0);
    // With -4 there are no inet6 lines, so the absence of "inet " means that no IPv4 address is
    // left at all.
    EXPECT_FALSE(contains(ip({"-4", "addr", "show", "dev", "qzv0"}), "inet "));
}

TEST_F(Netif, UpKeepsTheInterfacesOwnFlags) {
    // The flag is set before the call. Bringing the interface up has to add IFUP to the flags
    // already there; writing IFUP alone would clear PROMISC.
    ip({"link", "set", "qzv0", "promisc", "on"});
    ASSERT_EQ(ifconfig("qzv0", IFUP, "192.0.2.1", "255.255.255.0"), 0);
    EXPECT_TRUE(contains(ip({"link", "show", "qzv0"}), "PROMISC"));
}

TEST_F(Netif, LoopbackAsTheLanStartSetsIt) {
    ASSERT_EQ(ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0"), 0);
    EXPECT_TRUE(contains(ip({"-4", "addr", "show", "dev", "lo"}), "inet 127.0.0.1/8"));
    EXPECT_EQ(route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0"), 0);
    EXPECT_TRUE(contains(ip({"route", "show", "table", "main"}), "127.0.0.0/8 dev lo"));
}

// An interface name holds at most 15 characters plus the NUL, so the sixteen-character one is
// refused rather than cut. Rows with null addresses fail on the name alone.
TEST_F(Netif, BadArgumentsAreRefused) {
    struct Case {
        const char *name, *addr, *mask;
    } cases[] = {
        {"qzv0", "192.0.2.300", "255.255.255.0"},
        {"qzv0", "192.0.2.1", "not-a-mask"},
        {"qzv0", "192.0.2.1", "255.0.255.0"}, // not contiguous
        {"qz-no-such-if", nullptr, nullptr},
        {"qz-sixteen-chars", nullptr, nullptr},
        {"", nullptr, nullptr},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ifconfig(c.name, IFUP, c.addr, c.mask), -1)
            << c.name << " " << (c.addr ? c.addr : "") << " " << (c.mask ? c.mask : "");
    // Two rows pair a good address with a bad mask. Nothing may be left on the device from them,
    // so the arguments must be checked before the first change.
    EXPECT_FALSE(contains(ip({"-4", "addr", "show", "dev", "qzv0"}), "192.0.2"));
}

TEST_F(Netif, HardwareAddress) {
    // Either case is accepted. get_hwaddr reports upper case, while ip prints lower case, hence
    // the two spellings below.
    ASSERT_EQ(set_hwaddr("qzv0", "02:aa:Bb:0c:DD:e1"), 0);
    std::string mac;
    // The return values run the other way round from set_hwaddr: here 0 means failure and anything
    // else success.
    ASSERT_NE(get_hwaddr("qzv0", mac), 0);
    EXPECT_EQ(mac, "02:AA:BB:0C:DD:E1");
    EXPECT_TRUE(contains(ip({"link", "show", "qzv0"}), "link/ether 02:aa:bb:0c:dd:e1"));

    // The row starting "2:" is 17 characters long, like a good address, so a check of length alone
    // would let it through. The others have a wrong count of octets, a wrong separator, a digit
    // that is not hex, or a trailing space.
    for (const char *bad : {"", "02:aa:bb:0c:dd", "02:aa:bb:0c:dd:e1:00", "02-aa-bb-0c-dd-e1",
                            "02:aa:bb:0c:dd:g1", "2:aa:bb:0c:dd:e1:", "02:aa:bb:0c:dd:e1 "})
        EXPECT_EQ(set_hwaddr("qzv0", bad), -1) << bad;
    // Reads the address back to show that the refused texts changed nothing.
    ASSERT_NE(get_hwaddr("qzv0", mac), 0);
    EXPECT_EQ(mac, "02:AA:BB:0C:DD:E1");

    EXPECT_EQ(get_hwaddr("qz-no-such-if", mac), 0);
    EXPECT_EQ(set_hwaddr("qz-sixteen-chars", "02:00:00:00:00:01"), -1);
}

TEST_F(Netif, Routes) {
    ASSERT_EQ(ifconfig("qzv0", IFUP, "192.0.2.1", "255.255.255.0"), 0);
    ASSERT_EQ(route_add("qzv0", 0, "198.51.100.0", "192.0.2.254", "255.255.255.0"), 0);
    ASSERT_EQ(route_add("qzv0", 5, "203.0.113.9", "192.0.2.254", "255.255.255.255"), 0);
    ASSERT_EQ(route_add("qzv0", 0, "203.0.113.64", "0.0.0.0", "255.255.255.192"), 0);
    std::string routes = ip({"route", "show"});
    EXPECT_TRUE(contains(routes, "198.51.100.0/24 via 192.0.2.254 dev qzv0")) << routes;
    // The second argument is the metric. ip leaves out the prefix length for a single host, so the
    // /32 shows as a bare address.
    EXPECT_TRUE(contains(routes, "203.0.113.9 via 192.0.2.254 dev qzv0 metric 5")) << routes;
    EXPECT_TRUE(contains(routes, "203.0.113.64/26 dev qzv0")) << routes;

    EXPECT_EQ(route_del("qzv0", 0, "198.51.100.0", "192.0.2.254", "255.255.255.0"), 0);
    EXPECT_EQ(route_del("qzv0", 5, "203.0.113.9", "192.0.2.254", "255.255.255.255"), 0);
    routes = ip({"route", "show"});
    EXPECT_FALSE(contains(routes, "198.51.100.0")) << routes;
    EXPECT_FALSE(contains(routes, "203.0.113.9")) << routes;
    // The same route was deleted above, so a second delete has nothing to match and reports
    // failure.
    EXPECT_EQ(route_del("qzv0", 0, "198.51.100.0", "192.0.2.254", "255.255.255.0"), -1);

    // A default route, then garbage.
    ASSERT_EQ(route_add("qzv0", 0, "0.0.0.0", "192.0.2.254", "0.0.0.0"), 0);
    EXPECT_TRUE(contains(ip({"route", "show"}), "default via 192.0.2.254 dev qzv0"));
    EXPECT_EQ(route_add("qzv0", 0, "198.51.100.x", "192.0.2.254", "255.255.255.0"), -1);
    EXPECT_EQ(route_add("qzv0", 0, "198.51.100.1", "192.0.2.254", "255.255.255.0"),
              -1); // host bits
    EXPECT_EQ(route_add("qz-sixteen-chars", 0, "198.51.100.0", "", "255.255.255.0"), -1);
}

TEST_F(Netif, BridgeWithAPort) {
    ASSERT_EQ(br_add_bridge("qzbr0"), 0);
    EXPECT_TRUE(contains(ip({"-d", "link", "show", "qzbr0"}), "bridge"));
    ASSERT_EQ(br_add_interface("qzbr0", "qzv0"), 0);
    EXPECT_TRUE(contains(ip({"link", "show", "master", "qzbr0"}), "qzv0"));

    EXPECT_EQ(br_set_stp_state("qzbr0", 1), 0);
    EXPECT_EQ(br_set_bridge_forward_delay("qzbr0", 15), 0);
    EXPECT_EQ(br_set_bridge_max_age("qzbr0", 20), 0);
    EXPECT_EQ(br_set_bridge_prio("qzbr0", 4096), 0);
    EXPECT_EQ(br_set_port_prio("qzbr0", "qzv0", 3), 0);
    EXPECT_EQ(br_set_path_cost("qzbr0", "qzv0", 42), 0);
    EXPECT_EQ(br_set_port_hairpin("qzbr0", "qzv0", 1), 0);
    EXPECT_EQ(br_set_port_stp("qzbr0", "qzv0", 1), 0);
    std::string details = ip({"-d", "link", "show", "qzbr0"});
    EXPECT_TRUE(contains(details, "stp_state 1")) << details;
    // The delays are given in seconds but shown in hundredths of a second: 15 becomes 1500, and
    // the maximum age of 20 becomes 2000.
    EXPECT_TRUE(contains(details, "forward_delay 1500")) << details;
    EXPECT_TRUE(contains(details, "max_age 2000")) << details;
    EXPECT_TRUE(contains(details, "priority 4096")) << details;
    std::string port = ip({"-d", "link", "show", "qzv0"});
    // ip prints these three settings side by side, so one match covers the priority, cost and
    // hairpin calls.
    EXPECT_TRUE(contains(port, "priority 3 cost 42 hairpin on")) << port;

    EXPECT_EQ(br_set_stp_state("qzbr0", 0), 0);
    EXPECT_TRUE(contains(ip({"-d", "link", "show", "qzbr0"}), "stp_state 0"));

    ASSERT_EQ(br_del_interface("qzbr0", "qzv0"), 0);
    EXPECT_FALSE(contains(ip({"link", "show", "master", "qzbr0"}), "qzv0"));
    // The kernel's bridge ioctl refuses to delete a bridge that is up, so it is taken down first.
    ip({"link", "set", "qzbr0", "down"});
    ASSERT_EQ(br_del_bridge("qzbr0"), 0);
    EXPECT_EQ(namespace_interfaces().count("qzbr0"), 0u);
}

TEST_F(Netif, BridgeErrors) {
    EXPECT_EQ(br_add_bridge("qz-sixteen-chars"), -1);
    EXPECT_EQ(br_add_bridge(""), -1);
    EXPECT_EQ(br_del_bridge("qz-no-such-br"), -1);
    ASSERT_EQ(br_add_bridge("qzbr0"), 0);
    EXPECT_EQ(br_add_interface("qzbr0", "qz-no-such-if"), -1);
    EXPECT_EQ(br_add_interface("qz-no-such-br", "qzv0"), -1);
    // qzv0 exists but joins the bridge further down, so these two calls must fail on membership
    // and not on a missing device.
    EXPECT_EQ(br_set_port_prio("qzbr0", "qzv0", 3), -1); // not a port of it
    EXPECT_EQ(br_set_port_stp("qzbr0", "qzv0", 1), -1);
    EXPECT_EQ(br_set_stp_state("qz-no-such-br", 1), -1);
    ASSERT_EQ(br_add_interface("qzbr0", "qzv0"), 0);
    EXPECT_EQ(br_set_port_stp("qzbr0", "qzv0", 0), -1); // the kernel has no such switch
    // The refused call must not have touched the port's neighbouring settings either.
    EXPECT_EQ(sys("qzbr0/brif/qzv0/hairpin_mode"), "0");
}

TEST_F(Netif, RadiosFollowTheKernelsCount) {
    EXPECT_EQ(getdevicecount(), 0); // no radios here
    // A veth end that merely bears the name wlan0. It lets radio_on(0) find an interface while the
    // count of radios stays 0.
    ip({"link", "add", "wlan0", "type", "veth", "peer", "name", "qzwpeer"});
    // -1 goes by the count of radios, so wlan0 stays down although its name fits; index 0 below
    // acts on the name.
    radio_on(-1); // every radio: none
    EXPECT_FALSE(contains(ip({"link", "show", "wlan0"}), ",UP"));
    radio_on(0);
    EXPECT_TRUE(contains(ip({"link", "show", "wlan0"}), ",UP"));
    radio_off(0);
    EXPECT_FALSE(contains(ip({"link", "show", "wlan0"}), ",UP"));
    radio_on(1); // no wlan1: nothing happens
    // TearDown does not know this pair, so the test removes it itself; qzwpeer goes with it.
    run_capture({"ip", "link", "del", "wlan0"});
}
