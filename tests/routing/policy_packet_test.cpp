// Real packets through the router's tables: two upstream links serve the
// same address, the main table routes it by the first and table 20 by the
// second; a policy rule sends one LAN source through table 20, the other
// source keeps the main table. Without the rule both take the first link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "routing/routing_support.h"
#include "support/packets.h"

using namespace routing_test;

namespace {

constexpr char target[] = "10.99.0.1";
constexpr int port = 7000;

void ip_ok(const std::vector<std::string> &words) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), words.begin(), words.end());
    run_result r = run_capture(argv);
    ASSERT_EQ(r.status, 0) << testing::PrintToString(words) << ": " << r.err;
}

// The router (this namespace) between a LAN host with two addresses and the
// upstream namespaces upa (10.1.0.2) and upb (10.2.0.2), each holding the
// target address.
void build_network() {
    for (const char *ns : {"lanhost", "upa", "upb"})
        ip_ok({"netns", "add", ns});
    ip_ok({"link", "add", "lan1", "type", "veth", "peer", "name", "lanp"});
    ip_ok({"link", "set", "lanp", "netns", "lanhost"});
    ip_ok({"addr", "add", "192.168.50.1/24", "dev", "lan1"});
    ip_ok({"link", "set", "lan1", "up"});
    ip_ok({"-n", "lanhost", "addr", "add", "192.168.50.10/24", "dev", "lanp"});
    ip_ok({"-n", "lanhost", "addr", "add", "192.168.50.11/24", "dev", "lanp"});
    ip_ok({"-n", "lanhost", "link", "set", "lanp", "up"});
    ip_ok({"-n", "lanhost", "route", "add", "default", "via", "192.168.50.1"});
    for (const char *side : {"a", "b"}) {
        const std::string ns = std::string("up") + side, link = std::string("up") + side + "r";
        const std::string net = side[0] == 'a' ? "10.1.0." : "10.2.0.";
        ip_ok({"link", "add", link, "type", "veth", "peer", "name", "upl"});
        ip_ok({"link", "set", "upl", "netns", ns});
        ip_ok({"addr", "add", net + "1/24", "dev", link});
        ip_ok({"link", "set", link, "up"});
        ip_ok({"-n", ns, "addr", "add", net + "2/24", "dev", "upl"});
        ip_ok({"-n", ns, "addr", "add", std::string(target) + "/32", "dev", "lo"});
        ip_ok({"-n", ns, "link", "set", "upl", "up"});
        ip_ok({"-n", ns, "link", "set", "lo", "up"});
        ip_ok({"-n", ns, "route", "add", "default", "via", net + "1"});
    }
    write_text("/proc/sys/net/ipv4/ip_forward", "1\n");
}

// Which upstream link answered the LAN host's connection from `source`.
std::string link_taken_from(const std::string &source) {
    return fetch_text("lanhost", target, port, source);
}

} // namespace

TEST(PolicyPackets, RuleSendsItsSourceThroughItsTable) {
    build_network();
    nvram_set("lan_gateway", "0.0.0.0");
    nvram_set("wan_proto", "disabled");
    nvram_set("static_route", "10.99.0.0:255.255.255.0:10.1.0.2:0:any "
                              "10.99.0.0:255.255.255.0:10.2.0.2:0:any::4:::20");
    const std::string rule = "82:192.168.50.11::::::20";
    nvram_set("pbr_rule", rule);
    pid_t a = serve_text("upa", target, port, "a"), b = serve_text("upb", target, port, "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    service("set_routes", "start");
    EXPECT_EQ(link_taken_from("192.168.50.10"), "a");
    EXPECT_EQ(link_taken_from("192.168.50.11"), "b");

    // The control: with the rule gone, the second source takes the main table.
    write_text("/tmp/pbr_old", rule);
    nvram_set("pbr_rule", "");
    service("set_routes", "start");
    EXPECT_EQ(link_taken_from("192.168.50.10"), "a");
    EXPECT_EQ(link_taken_from("192.168.50.11"), "a");

    end_process(a);
    end_process(b);
}
