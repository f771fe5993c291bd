// The DHCP client's hooks as udhcpc calls them (`service dhcpc main <event>`
// with the lease in the environment), the udhcpc command line, and the stop.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/services.h"
#include "network/network.h"
#include "network/wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

using namespace wan_test;

namespace {

const std::vector<std::string> good_lease = {"interface=ixp0",
                                             "ip=10.20.0.5",
                                             "subnet=255.255.255.0",
                                             "router=10.20.0.1",
                                             "dns=10.20.0.53 10.20.0.54",
                                             "domain=isp.example",
                                             "lease=3600"};

// `base` with some variables replaced (name=value) or added.
std::vector<std::string> with(std::vector<std::string> base,
                              const std::vector<std::string> &changes) {
    for (const std::string &change : changes) {
        // The name keeps its '=', so "ip=" matches only the variable ip and no longer name that
        // begins the same way. Each change must contain a '=': without one, npos + 1 wraps to 0,
        // the name is empty, and the empty prefix matches every entry.
        std::string name = change.substr(0, change.find('=') + 1);
        bool replaced = false;
        for (std::string &v : base)
            if (v.rfind(name, 0) == 0) {
                v = change;
                replaced = true;
            }
        // A name the base lacks goes to the end. There is no way to remove a variable here, which
        // is why a lease without an address is spelled out separately as no_ip.
        if (!replaced) base.push_back(change);
    }
    return base;
}

// Whole seconds since boot, the scale /tmp/udhcpc.expires is compared on. Setting the wall clock
// does not move it. As the value can tick over while a hook runs, tests accept a range between two
// readings instead of one exact number.
uint64_t uptime_now() {
    struct sysinfo info {};
    sysinfo(&info);
    return static_cast<uint64_t>(info.uptime);
}

// Gives each hook test a WAN link, DHCP settings and no lease. The LAN side exists only as
// settings; a test that needs br0 itself creates it. Tests outside this fixture make their own
// link and settings.
class DhcpcHook : public ::testing::Test {
  protected:
    void SetUp() override {
        make_wan_link();
        nvram_set("wan_proto", "dhcp");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("lan_ifname", "br0");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("ipv6_enable", "0");
        nvram_set("dnsmasq_enable", "1");
        // Empty strings mark "nothing stored yet": a test that expects an event to be refused
        // checks that they are still empty. wan_lease is not in this list, so the test that looks
        // for an untouched one clears it itself.
        for (const char *key :
             {"wan_ipaddr", "wan_netmask", "wan_gateway", "wan_get_dns", "wan_get_domain"})
            nvram_set(key, "");
    }
};

} // namespace

TEST_F(DhcpcHook, BoundConfiguresTheWan) {
    // The two readings bracket the hook. With 100 before and 102 after, a 3600 second lease must
    // expire between 3700 and 3702.
    uint64_t before = uptime_now();
    run_result r = dhcpc_event("bound", good_lease);
    uint64_t after = uptime_now();
    EXPECT_EQ(r.status, 0) << r.err;

    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.20.0.5");
    EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.0");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.20.0.1");
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "10.20.0.53 10.20.0.54");
    EXPECT_EQ(nvram_safe_get("wan_get_domain"), "isp.example");
    EXPECT_EQ(nvram_safe_get("wan_lease"), "3600");
    EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
    EXPECT_EQ(nvram_safe_get("wanup"), "1");

    // The whole list is compared, so a second address left on the interface would fail too. The
    // /24 is the prefix length of 255.255.255.0.
    EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{"10.20.0.5/24"});
    EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.20.0.53\nnameserver 10.20.0.54\n");
    EXPECT_NE(read_text("/tmp/resolv.conf").find("nameserver 10.20.0.53\n"), std::string::npos);

    // std::stoull throws when the text does not begin with a number, so an empty file fails the
    // test here instead of counting as 0.
    uint64_t expires = std::stoull(read_text("/tmp/udhcpc.expires"));
    EXPECT_GE(expires, 3600 + before);
    EXPECT_LE(expires, 3600 + after);
    EXPECT_TRUE(wait_log_contains("WAN is up. IP: 10.20.0.5"));
    // The lease does not flush the firewall ahead of wan_done.
    EXPECT_EQ(sandbox_log().find("stop_firewall"), std::string::npos);
}

TEST_F(DhcpcHook, BoundThroughTheHookLink) {
    // As udhcpc runs it: the script path is a link to /sbin/rc.
    ASSERT_EQ(symlink("/sbin/rc", "/tmp/dhcpc"), 0);
    // env takes the leading name=value words as variables and the first other word as the program,
    // so the lease has to come before /tmp/dhcpc.
    std::vector<std::string> argv = {"env"};
    argv.insert(argv.end(), good_lease.begin(), good_lease.end());
    argv.insert(argv.end(), {"/tmp/dhcpc", "bound"});
    EXPECT_EQ(run_capture(argv).status, 0);
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.20.0.5");
    EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
}

TEST_F(DhcpcHook, RenewUnchangedTouchesNothing) {
    ASSERT_EQ(dhcpc_event("bound", good_lease).status, 0);
    ASSERT_TRUE(wait_log_contains("WAN is up. IP: 10.20.0.5"));
    // Anything the renewal reconfigured would show: the route and address go.
    run_capture({"ip", "route", "del", "default"});
    // This second address is a marker, like the deleted route: setting the interface up again
    // would leave a different list than the two addresses counted below.
    run_capture({"ip", "addr", "add", "10.20.0.77/24", "dev", "ixp0"});

    // Only the lease time differs from the bound event. Address, mask, router and DNS servers
    // equal what is stored, and that makes this an unchanged renewal.
    run_result r = dhcpc_event("renew", with(good_lease, {"lease=7200"}));
    EXPECT_EQ(r.status, 0);
    // The bound event had set this to 1, so its absence shows that the renewal removed it and,
    // with nothing to configure, did not set it again.
    EXPECT_FALSE(nvram_exists("dhcpc_done"));
    EXPECT_EQ(nvram_safe_get("wan_lease"), "7200");
    EXPECT_EQ(default_route(), "");
    EXPECT_EQ(ipv4_addresses("ixp0").size(), 2u);
    // The one line is from the bound event; a second would mean the renewal went through the full
    // WAN-up.
    EXPECT_EQ(count_in_log("WAN is up"), 1u);
}

TEST_F(DhcpcHook, RenewWithNewDnsServersOnly) {
    ASSERT_EQ(dhcpc_event("bound", good_lease).status, 0);
    // Has to happen between the two events: the bound event may have written the file already, and
    // only a file that reappears after this point is evidence of a restart by the renewal. The
    // count below is taken here for the same reason.
    unlink("/tmp/dnsmasq.conf");
    size_t dnsmasq_starts = count_in_log("start_dnsmasq");

    run_result r = dhcpc_event("renew", with(good_lease, {"dns=10.20.0.99"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "10.20.0.99");
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.20.0.99\n");
    EXPECT_NE(read_text("/tmp/resolv.conf").find("nameserver 10.20.0.99\n"), std::string::npos);
    // dnsmasq was restarted: its start rewrote its configuration, or (while
    // it is not built) its placeholder ran again.
    EXPECT_TRUE(f_exists("/tmp/dnsmasq.conf") || count_in_log("start_dnsmasq") > dnsmasq_starts);
    EXPECT_EQ(count_in_log("WAN is up"), 1u); // no full WAN-up
}

TEST_F(DhcpcHook, DeconfigClearsTheLease) {
    ASSERT_EQ(dhcpc_event("bound", good_lease).status, 0);
    // Both files are planted so that their absence after the event proves they were removed, not
    // that they were never there.
    write_text("/tmp/get_lease_time", "1");
    write_text("/tmp/lease_time", "1");
    uint64_t before = uptime_now();
    run_result r = dhcpc_event("deconfig", {"interface=ixp0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{});
    // Losing the lease takes the address but not the link, which the client still needs to ask for
    // a new one.
    EXPECT_TRUE(interface_up("ixp0"));
    for (const char *key : {"wan_ipaddr", "wan_netmask", "wan_gateway"})
        EXPECT_EQ(nvram_safe_get(key), "0.0.0.0") << key;
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
    EXPECT_EQ(nvram_safe_get("wan_lease"), "0");
    EXPECT_FALSE(f_exists("/tmp/get_lease_time"));
    EXPECT_FALSE(f_exists("/tmp/lease_time"));
    uint64_t expires = std::stoull(read_text("/tmp/udhcpc.expires"));
    // A lease of 0 seconds expires at the moment of the event, so the value lies between the
    // uptime before it and the uptime now.
    EXPECT_GE(expires, before);
    EXPECT_LE(expires, uptime_now());
}

TEST_F(DhcpcHook, UpdateStoresWithoutReconfiguring) {
    ASSERT_EQ(dhcpc_event("bound", good_lease).status, 0);
    // Unlike the other events, update is accepted here without an interface. Neither word of "bad
    // router" is an address, so the stored gateway stays while the valid values beside it are
    // taken.
    run_result r = dhcpc_event(
        "update", {"ip=10.20.0.9", "domain=other.example", "lease=60", "router=bad router"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.20.0.9");
    EXPECT_EQ(nvram_safe_get("wan_get_domain"), "other.example");
    EXPECT_EQ(nvram_safe_get("wan_lease"), "60");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.20.0.1");             // the invalid one is skipped
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "10.20.0.53 10.20.0.54"); // absent: kept
    EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{"10.20.0.5/24"});
    EXPECT_EQ(count_in_log("WAN is up"), 1u);
}

TEST_F(DhcpcHook, OtherEventsAndBusySystem) {
    struct row {
        std::vector<std::string> args;
        int status;
    };
    // The last row passes no event name at all. Each call carries the complete good lease, so the
    // status can only be due to the event.
    const row rows[] = {
        {{"leasefail"}, 22},
        {{"nak"}, 22},
        {{"whatever"}, 22},
        {{}, 22},
    };
    for (const row &r : rows) {
        std::vector<std::string> argv = {"env"};
        argv.insert(argv.end(), good_lease.begin(), good_lease.end());
        argv.insert(argv.end(), {"/sbin/service", "dhcpc", "main"});
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        EXPECT_EQ(run_capture(argv).status, r.status) << (r.args.empty() ? "" : r.args[0]);
    }
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "");
    EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{});

    // While a configuration change is applied the hooks do nothing.
    write_text("/tmp/action", "1");
    // A status other than the 22 above tells a hook that was held back from an event that is not
    // known.
    EXPECT_EQ(dhcpc_event("bound", good_lease).status, 255);
    EXPECT_EQ(dhcpc_event("deconfig", good_lease).status, 255);
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "");
    // Both events write this file when they run, as the tests above show, so its absence covers
    // the two of them at once.
    EXPECT_FALSE(f_exists("/tmp/udhcpc.expires"));
}

// Whoever answers DHCP on the WAN writes the hook's environment.
TEST_F(DhcpcHook, HostileEnvironments) {
    // One bound event with a single variable of the good lease replaced. An unusable domain, DNS
    // list, router or lease time is dropped and the WAN comes up from the rest; an unusable
    // address, mask or interface refuses the whole event.
    struct row {
        const char *what;
        std::vector<std::string> changes;
        const char *key;                  // the setting that shows the outcome
        std::optional<std::string> value; // nullopt: left as it was ("")
        const char *logged;               // variable reported as invalid, or null
        bool configured; // the WAN came up from the rest; else the event was refused
    };
    const row rows[] = {
        {"newline and dnsmasq option in the domain",
         {"domain=isp.example\ndhcp-script=/tmp/x"},
         "wan_get_domain",
         std::nullopt,
         "domain",
         true},
        {"command in the domain",
         {"domain=$(touch /tmp/pwned)"},
         "wan_get_domain",
         std::nullopt,
         "domain",
         true},
        {"shell separator in the DNS list",
         {"dns=10.20.0.53; reboot"},
         "wan_get_dns",
         std::nullopt,
         "dns",
         true},
        {"words mixed into the DNS list",
         {"dns=10.20.0.53 ; reboot `reboot` 10.20.0.54"},
         "wan_get_dns",
         "10.20.0.53 10.20.0.54",
         "dns",
         true},
        {"newline in the DNS list",
         {"dns=10.20.0.53\nnameserver 6.6.6.6x"},
         "wan_get_dns",
         "10.20.0.53",
         "dns",
         true},
        {"two routers", {"router=10.20.0.1 10.20.0.2"}, "wan_gateway", "10.20.0.1", nullptr, true},
        {"router list with garbage first",
         {"router=$(reboot) 10.20.0.1"},
         "wan_gateway",
         "10.20.0.1",
         "router",
         true},
        {"infinite lease", {"lease=4294967295"}, "wan_lease", "4294967295", nullptr, true},
        {"negative lease", {"lease=-1"}, "wan_lease", std::nullopt, "lease", true},
        {"lease with a command", {"lease=60;reboot"}, "wan_lease", std::nullopt, "lease", true},
        {"address with a command",
         {"ip=10.20.0.5;reboot"},
         "wan_ipaddr",
         std::nullopt,
         "ip",
         false},
        {"octal-looking address", {"ip=010.020.000.005"}, "wan_ipaddr", std::nullopt, "ip", false},
        {"non-contiguous mask",
         {"subnet=255.0.255.0"},
         "wan_netmask",
         std::nullopt,
         "subnet",
         false},
        {"interface with a command",
         {"interface=ixp0;reboot"},
         "wan_ipaddr",
         std::nullopt,
         "interface",
         false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // The rows share one system. Without this reset and the emptied settings, the address or
        // value of an earlier row could pass for the result of this one.
        reset_wan_link();
        for (const char *key : {"wan_ipaddr", "wan_netmask", "wan_gateway", "wan_get_dns",
                                "wan_get_domain", "wan_lease"})
            nvram_set(key, "");
        // Several rows report the same variable, the first two both "domain", so finding the
        // message in the log is not enough. The count taken here must have grown after the event.
        size_t reports = r.logged ? count_in_log(std::string("invalid ") + r.logged) : 0;
        clear_trace();

        run_result result = dhcpc_event("bound", with(good_lease, r.changes));
        EXPECT_EQ(result.status, r.configured ? 0 : 1);
        // Where no value is expected the setting must still be the empty string stored above.
        EXPECT_EQ(nvram_safe_get(r.key), r.value.value_or(""));
        if (r.logged) {
            EXPECT_TRUE(wait_log_contains(std::string("invalid ") + r.logged +
                                          " from the DHCP server ignored"));
            EXPECT_GT(count_in_log(std::string("invalid ") + r.logged), reports);
        }
        // The valid parts configured the WAN.
        if (r.configured) {
            EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{"10.20.0.5/24"});
            EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
            EXPECT_EQ(nvram_safe_get("wanup"), "1");
        }

        // Nothing ran, nothing reached a file or a setting.
        for (const std::string &line : sandbox_trace())
            EXPECT_EQ(line.rfind("reboot", 0), std::string::npos) << line;
        // The file that the command in the domain row would create if a shell ever expanded the
        // value.
        EXPECT_FALSE(f_exists("/tmp/pwned"));
        // The files are searched for ";" and the settings for a line break, not the other way
        // round: each line of a resolver file ends in a line break anyway.
        std::string files = read_text("/tmp/resolv.conf") + read_text("/tmp/resolv.dnsmasq");
        for (const char *bad : {"dhcp-script", "reboot", "$(", "6.6.6.6", ";"})
            EXPECT_EQ(files.find(bad), std::string::npos) << bad;
        // Goes through all settings, not just the one named in the row, so text that ended up
        // under another name is found too.
        for (const auto &[key, value] : nvram_getall_pairs())
            for (const char *bad : {"dhcp-script", "reboot", "$(", "\n"})
                EXPECT_EQ(value.find(bad), std::string::npos) << key << "=" << value;
    }
}

// An event the WAN cannot use is refused and logged, and the previous lease
// stays in force: its settings, address, routes and firewall rules.
TEST_F(DhcpcHook, UnusableEventsAreRefusedAndChangeNothing) {
    // The lease that must survive every row below. Nothing is reset between rows, so a change made
    // by one event would also show in the rows after it.
    ASSERT_EQ(dhcpc_event("bound", good_lease).status, 0);
    ASSERT_TRUE(wait_log_contains("WAN is up. IP: 10.20.0.5"));
    auto kernel_rules = [] { // without iptables-save's dated comments
        std::string out;
        for (const std::string &line : split_words(run_capture({"iptables-save"}).out, '\n'))
            if (line.rfind('#', 0) != 0) out += line + "\n";
        return out;
    };
    const std::string rules = kernel_rules();
    // Guards the comparison below: had iptables-save printed nothing, two empty texts would be
    // equal and prove nothing.
    ASSERT_NE(rules.find("-A INPUT"), std::string::npos);
    struct row {
        const char *event;
        std::vector<std::string> env;
    };
    // Written out because with() can replace or add a variable but not leave one out.
    const std::vector<std::string> no_ip = {"interface=ixp0", "subnet=255.255.255.0",
                                            "router=10.20.0.1", "lease=3600"};
    const row rows[] = {
        {"renew", with(good_lease, {"ip=224.0.0.1"})},   // multicast
        {"renew", with(good_lease, {"ip=0.0.0.0"})},     // no address: the firewall would open
        {"renew", with(good_lease, {"ip=10.20.0.255"})}, // the network's broadcast
        {"renew", with(good_lease, {"ip=10.20.0.0"})},   // the network itself
        {"renew", with(good_lease, {"ip=127.0.0.1", "subnet=255.0.0.0"})},
        {"renew", with(good_lease, {"ip=255.255.255.255", "subnet=255.255.255.255"})},
        {"renew", with(good_lease, {"subnet=0.0.0.0"})}, // /0
        {"renew", no_ip},
        {"bound", with(good_lease, {"interface="})},
        {"bound", with(good_lease, {"interface=ixp0;reboot"})},
        {"deconfig", {"interface=ixp0 x"}},
        {"deconfig", {}},
        {"update", {"ip=224.0.0.1"}},
        {"update", {"ip=10.20.0.5.1"}},
        {"update", {"subnet=0.0.0.0"}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.event) + (r.env.empty() ? "" : " " + r.env[0]));
        // Many rows use the same event, so its refusal is in the log already from the second one
        // on. Only a higher count shows that this event was refused as well.
        const size_t refusals = count_in_log(std::string(r.event) + " refused: ");
        EXPECT_EQ(dhcpc_event(r.event, r.env).status, 1);
        EXPECT_TRUE(wait_log_contains(std::string(r.event) + " refused: "));
        EXPECT_GT(count_in_log(std::string(r.event) + " refused: "), refusals);
        EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.20.0.5");
        EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.0");
        EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.20.0.1");
        EXPECT_EQ(nvram_safe_get("wanup"), "1");
        // An accepted renewal without changes removes this setting, so its staying at 1 shows that
        // the refusal comes before that step.
        EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
        EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{"10.20.0.5/24"});
        EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
        EXPECT_EQ(kernel_rules(), rules);
    }
    EXPECT_EQ(count_in_log("WAN is up"), 1u);
}

// A lease of a single address names a gateway outside it: reached through a
// route to it on the device, the default route is there, as is the WAN.
TEST_F(DhcpcHook, SingleAddressLeasesReachTheirGateway) {
    struct row {
        const char *subnet, *ip, *router;
    };
    const row rows[] = {
        {"255.255.255.255", "203.0.113.7", "203.0.113.1"},
        {"255.255.255.254", "203.0.113.6", "203.0.113.1"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.subnet);
        reset_wan_link();
        // Forgets the address of the row before, so that each row is a new lease and not a
        // renewal.
        nvram_set("wan_ipaddr", "");
        ASSERT_EQ(dhcpc_event("bound", with(good_lease, {std::string("ip=") + r.ip,
                                                         std::string("subnet=") + r.subnet,
                                                         std::string("router=") + r.router}))
                      .status,
                  0);
        EXPECT_EQ(default_route(), std::string("default via ") + r.router + " dev ixp0");
        EXPECT_EQ(nvram_safe_get("wanup"), "1");
    }
}

// Lease events at once end as one of them: the settings name the
// address the interface has, and the DNS server runs.
TEST_F(DhcpcHook, SimultaneousEventsEndConsistent) {
    // The fixture only names br0 in the settings. Here it is created with the address from
    // lan_ipaddr, so the DNS server looked for at the end has its LAN interface.
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    run_capture({"ip", "addr", "add", "192.168.1.1/24", "dev", "br0"});
    run_capture({"ip", "link", "set", "br0", "up"});
    // The second round starts from the state the first one left, with an address on the interface
    // and a lease stored, and not from an empty WAN.
    for (int round = 0; round < 2; ++round) {
        std::vector<pid_t> hooks;
        for (const char *ip : {"10.20.0.5", "10.20.0.6", "10.20.0.7", "10.20.0.8", "10.20.0.9"}) {
            // env -i empties the environment, so the hook sees the lease and PATH and nothing
            // inherited from the test. PATH is handed on because programs could not be looked up
            // by name without it.
            std::vector<std::string> argv = {"env", "-i", "PATH=" + std::string(getenv("PATH"))};
            for (const std::string &v : with(good_lease, {std::string("ip=") + ip}))
                argv.push_back(v);
            argv.insert(argv.end(), {"/sbin/service", "dhcpc", "main", "renew"});
            pid_t pid = -1;
            ASSERT_EQ(_evalpid(argv, ">/dev/null", 0, &pid), 0);
            // The pids are only collected here. Waiting inside this loop would run the five hooks
            // one after the other and nothing would overlap.
            hooks.push_back(pid);
        }
        for (pid_t pid : hooks)
            waitpid(pid, nullptr, 0);
        const std::string stored = nvram_safe_get("wan_ipaddr");
        EXPECT_EQ(ipv4_addresses("ixp0"), std::vector<std::string>{stored + "/24"})
            << "round " << round;
        EXPECT_NE(pidof("dnsmasq"), -1) << "round " << round;
        EXPECT_EQ(nvram_safe_get("dhcpc_done"), "1");
        EXPECT_EQ(default_route(), "default via 10.20.0.1 dev ixp0");
    }
}

TEST(DhcpcInfiniteLease, ExpiryDoesNotWrap) {
    make_wan_link();
    nvram_set("wan_proto", "dhcp");
    run_result r = dhcpc_event("renew", with(good_lease, {"lease=4294967295"}));
    EXPECT_EQ(r.status, 0);
    uint64_t expires = std::stoull(read_text("/tmp/udhcpc.expires"));
    // 4294967295 is the largest 32-bit value. Added up in 32 bits, an uptime of 100 would wrap the
    // expiry round to 99, a lease long over; the sum has to be made in 64 bits to reach this
    // bound.
    EXPECT_GE(expires, 4294967295ull);
    EXPECT_LE(expires, 4294967295ull + uptime_now());
}

TEST(DhcpcTv, AddressesTheIptvInterface) {
    make_wan_link();
    // No lease variables are needed for a deconfig, while an unknown event and a missing one end
    // with the same status as in the WAN hook.
    EXPECT_EQ(run_capture({"/sbin/service", "dhcpc_tv", "main", "deconfig"}).status, 0);
    EXPECT_EQ(run_capture({"/sbin/service", "dhcpc_tv", "main", "nak"}).status, 22);
    EXPECT_EQ(run_capture({"/sbin/service", "dhcpc_tv", "main"}).status, 22);
    run_result r = run_capture({"env", "interface=ixp0", "ip=10.30.0.7", "subnet=255.255.0.0",
                                "/sbin/service", "dhcpc_tv", "main", "bound"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram_safe_get("tvnicaddr"), "10.30.0.7");
    std::string shown = run_capture({"ip", "-4", "-o", "addr", "show", "dev", "ixp0"}).out;
    EXPECT_NE(shown.find("inet 10.30.0.7/16 brd 10.30.255.255"), std::string::npos) << shown;
    // A forged address goes nowhere.
    r = run_capture({"env", "interface=ixp0", "ip=10.30.0.8;reboot", "subnet=255.255.0.0",
                     "/sbin/service", "dhcpc_tv", "main", "renew"});
    EXPECT_EQ(nvram_safe_get("tvnicaddr"), "");
    for (const std::string &line : sandbox_trace())
        EXPECT_EQ(line.rfind("reboot", 0), std::string::npos) << line;
}

// ---- The udhcpc command line ------------------------------------------------

namespace {

// udhcpc as a stand-in that records its argument vector.
std::string client_command_line(const char *ifname, const char *pidfile, const char *script) {
    stub_command("udhcpc");
    clear_trace();
    start_dhcpc(ifname, pidfile, script);
    return wait_trace_line("udhcpc ");
}

} // namespace

TEST(StartDhcpc, CommandLines) {
    struct row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        const char *ifname, *pidfile, *script;
        const char *line;
    };
    // The part shared by the WAN rows; a row's line holds only what follows it. The pid file and
    // script paths are the defaults used when null is passed for them.
    const std::string base = "udhcpc -i ixp0 -p /var/run/udhcpc.pid -s /tmp/dhcpc -O routes";
    const std::string statics = " -O msstaticroutes -O staticroutes";
    // The user class goes out as the hexadecimal of its bytes: "ab" is 61 62, giving 0x4d:6162. In
    // "\xff\x80z" the first two bytes are negative where char is signed, so they must be converted
    // as unsigned to give FF and 80. The authentication and client id values are hexadecimal
    // already and are passed on as written, colons included.
    const row rows[] = {
        {"plain WAN client",
         {{"wan_proto", "dhcp"},
          {"dhcpc_vendorclass", "vc"},
          {"dhcpc_requestip", "10.0.0.7"},
          {"wan_hostname", "router1"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes -V vc -r 10.0.0.7 -x hostname:router1"},
        // udhcpc would print its usage and never start.
        {"requested address that is no address",
         {{"wan_proto", "dhcp"}, {"dhcpc_requestip", "abc"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes"},
        {"no static routes",
         {{"wan_proto", "dhcp"}, {"dhcpc_121", "0"}},
         "ixp0",
         nullptr,
         nullptr,
         ""},
        {"dhcp_auth with a user class",
         {{"wan_proto", "dhcp_auth"}, {"dhcp_userclass", "ab"}, {"dhcpc_vendorclass", "vc"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes -V vc -x 0x4d:6162"},
        {"dhcp_auth, hexadecimal options",
         {{"wan_proto", "dhcp_auth"},
          {"dhcp_authentication", "0a0b"},
          {"dhcp_clientid", "01:aa:bb"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes -x 0x5a:0a0b -x 0x3d:01:aa:bb"},
        {"dhcp_auth, options that are not hexadecimal",
         {{"wan_proto", "dhcp_auth"},
          {"dhcp_authentication", "secret!"},
          {"dhcp_clientid", "my id"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes"},
        {"user-class bytes above 127",
         {{"wan_proto", "dhcp_auth"}, {"dhcp_userclass", "\xff\x80z"}},
         "ixp0",
         nullptr,
         nullptr,
         " -O msstaticroutes -O staticroutes -x 0x4d:FF807A"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Unset, not emptied, so that a row meets the defaults: with dhcpc_121 missing the static
        // route options are requested. A value left from an earlier row would add options its own
        // line does not list.
        for (const char *key :
             {"wan_proto", "dhcpc_vendorclass", "dhcpc_requestip", "wan_hostname", "dhcpc_121",
              "dhcp_userclass", "dhcp_authentication", "dhcp_clientid"})
            nvram_unset(key);
        for (const auto &[key, value] : r.settings)
            nvram_set(key, value);
        EXPECT_EQ(client_command_line(r.ifname, r.pidfile, r.script), base + r.line);
    }
    EXPECT_TRUE(wait_log_contains("dhcp_authentication is not hexadecimal, option 0x5a left out"));
    EXPECT_TRUE(wait_log_contains("dhcp_clientid is not hexadecimal, option 0x3d left out"));
    EXPECT_TRUE(wait_log_contains("dhcpc_requestip \"abc\" is no address, left out"));

    // The IPTV client gets none of the WAN client's own options.
    nvram_set("wan_proto", "dhcp");
    // The same values as in the first row, so the missing -V, -r and -x can only come from the
    // interface, pid file and script passed in. The static route options remain.
    nvram_set("dhcpc_vendorclass", "vc");
    nvram_set("wan_hostname", "router1");
    nvram_set("dhcpc_requestip", "10.0.0.7");
    EXPECT_EQ(client_command_line("eth0.0008", "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv"),
              "udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/dhcpc_tv -O routes" + statics);
}

TEST(StartDhcpc, ClearsTheLeaseAndLinksTheHook) {
    stub_command("udhcpc");
    // A value that is not empty makes the clearing visible; settings that were never set would
    // read as empty anyway.
    for (const char *key :
         {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
        nvram_set(key, "old");
    start_dhcpc("ixp0", nullptr, nullptr);
    for (const char *key :
         {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
        EXPECT_EQ(nvram_safe_get(key), "") << key;
    // readlink does not terminate what it writes. The zeroed buffer and the byte held back from it
    // make the target a proper string.
    char target[64] = {};
    ASSERT_GT(readlink("/tmp/dhcpc", target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "/sbin/rc");
}

// What start_dhcpc leaves out would make the real client refuse to start.
TEST(StartDhcpc, RealClientAcceptsTheHexOptions) {
    make_wan_link();
    auto run_client = [](const std::string &option) {
        // With one discover, a one second wait and -n, the client gives up soon although no server
        // answers. Each option is an argument of its own with no shell between, so "0x3d:my id"
        // arrives as one word.
        return run_capture({"busybox", "udhcpc", "-i", "ixp0", "-n", "-q", "-t", "1", "-T", "1",
                            "-A", "1", "-s", "/bin/true", "-x", option});
    };
    run_result good = run_client("0x3d:01:aa:bb");
    EXPECT_EQ(good.err.find("malformed"), std::string::npos) << good.err;
    // The exit status says nothing here, since a client that gets no lease fails too. That it went
    // on to send a discover shows that the option was accepted.
    EXPECT_NE(good.err.find("broadcasting discover"), std::string::npos) << good.err;
    run_result bad = run_client("0x3d:my id");
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("malformed hex string"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("broadcasting discover"), std::string::npos) << bad.err;
}

// ---- stop_dhcpc ------------------------------------------------------------

namespace {

// Polls for up to 200 times 10 ms, about two seconds, without blocking if the process never ends.
// It must be a child of the test, since waitpid only knows those, and the call that succeeds also
// reaps it. An ordinary exit or another signal gives false.
bool ended_by_sigterm(pid_t pid) {
    for (int i = 0; i < 200; i++) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
        usleep(10000);
    }
    return false;
}

} // namespace

TEST(StopDhcpc, SignalsOnlyTheClient) {
    // A stranger's pid, init's, garbage: nobody is signalled.
    pid_t stranger = start_named_process("sleeper");
    // The first entry is a live process that is not called udhcpc, so a valid number alone is not
    // enough. 0 and -5 matter because kill() takes zero and negative numbers as process groups,
    // and "12abc" starts with digits but is no number.
    for (std::string content : {std::to_string(stranger), std::string("1"), std::string("0"),
                                std::string("-5"), std::string("12abc")}) {
        write_text("/var/run/udhcpc.pid", content + "\n");
        clear_trace();
        stop_dhcpc();
        EXPECT_EQ(kill(stranger, 0), 0) << content;
        EXPECT_TRUE(sandbox_trace().empty()) << content; // init records signals it gets
    }
    // Has to be checked before the real client is stopped below, because that stop logs this very
    // message.
    EXPECT_EQ(sandbox_log().find("udhcp client process successfully stopped"), std::string::npos);
    unlink("/var/run/udhcpc.pid");
    stop_dhcpc(); // no pid file at all

    pid_t client = start_named_process("udhcpc");
    // The same file format as in the loop, but the pid now belongs to a process named udhcpc,
    // which is what makes the difference.
    write_text("/var/run/udhcpc.pid", std::to_string(client) + "\n");
    stop_dhcpc();
    EXPECT_TRUE(ended_by_sigterm(client));
    EXPECT_TRUE(wait_log_contains("udhcp client process successfully stopped"));
    // The stranger was meant to survive, so the test ends and reaps it itself.
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}
