// The platform helpers behind the DHCP hooks and the WAN-up completion: DNS
// lists and resolver files, the WAN address, link and interface checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"

TEST(WanUtils, DnsListAndResolverFiles) {
    nvram_set("wan_dns", "9.9.9.9 10.20.0.53 not-an-address");
    nvram_set("wan_get_dns", "10.20.0.53 10.20.0.54");
    nvram_set("ipv6_get_dns", "2001:db8::53");
    nvram_set("ipv6_enable", "1");
    nvram_set("wan_get_domain", "isp.example");
    EXPECT_EQ(get_dns_list(0), (std::vector<std::string>{"9.9.9.9", "10.20.0.53", "10.20.0.54"}));
    // With 1 the IPv6 server is appended after the IPv4 ones.
    EXPECT_EQ(get_dns_list(1),
              (std::vector<std::string>{"9.9.9.9", "10.20.0.53", "10.20.0.54", "2001:db8::53"}));
    dns_to_resolv();
    const std::string servers = "nameserver 9.9.9.9\nnameserver 10.20.0.53\n"
                                "nameserver 10.20.0.54\nnameserver 2001:db8::53\n";
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), servers);
    EXPECT_EQ(read_text("/tmp/resolv.conf"), "search isp.example\n" + servers);

    // No server at all: the router asks itself; a bad domain is left out.
    nvram_set("ipv6_enable", "0");
    nvram_set("wan_dns", "");
    nvram_set("wan_get_dns", "");
    nvram_set("wan_get_domain", "bad domain");
    dns_to_resolv();
    // ipv6_get_dns still holds its address here, so the empty file also shows that ipv6_enable 0
    // keeps it out.
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "");
    EXPECT_EQ(read_text("/tmp/resolv.conf"), "nameserver 127.0.0.1\n");
}

TEST(WanUtils, LinksInterfacesAndAddresses) {
    EXPECT_FALSE(check_wan_link(1)); // no second link configured
    nvram_set("wan_ifname_1", "ppp1");
    EXPECT_FALSE(check_wan_link(1)); // no such interface
    ASSERT_EQ(
        run_capture({"ip", "link", "add", "ppp1", "type", "veth", "peer", "name", "x1"}).status, 0);
    EXPECT_FALSE(check_wan_link(1)); // down
    run_capture({"ip", "link", "set", "ppp1", "up"});
    EXPECT_TRUE(check_wan_link(1));
    nvram_set("wanup", "1");
    // The test makes no link for 0; it only sets wanup.
    EXPECT_TRUE(check_wan_link(0));

    EXPECT_FALSE(isvlan("ppp1"));
    EXPECT_FALSE(isvlan("../../self"));

    EXPECT_EQ(get_broadcast("10.30.0.7", "255.255.0.0"), "10.30.255.255");
    EXPECT_EQ(get_broadcast("192.168.1.1", "255.255.255.255"), "192.168.1.1");
    EXPECT_EQ(get_broadcast("10.30.0.7;x", "255.255.0.0"), "");
    EXPECT_EQ(get_broadcast("10.30.0.7", ""), "");

    EXPECT_EQ(getIPFromName("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(getIPFromName("localhost"), "127.0.0.1");
    EXPECT_EQ(getIPFromName(""), "0.0.0.0");
    // The top-level domain invalid is reserved and never resolves. A failed lookup and an empty
    // name give the same 0.0.0.0.
    EXPECT_EQ(getIPFromName("no.such.host.invalid"), "0.0.0.0");
}

TEST(WanUtils, ActionAndProcessChecks) {
    EXPECT_EQ(check_action(), 0);
    write_text("/tmp/action", "3\n");
    EXPECT_EQ(check_action(), 3);
    write_text("/tmp/action", "junk");
    EXPECT_EQ(check_action(), 0);

    std::string text = "value \t\r\n";
    chomp(text);
    EXPECT_EQ(text, "value");

    // This holds only while the test program itself is named platform_tests.
    EXPECT_TRUE(process_is(getpid(), "platform_tests"));
    EXPECT_FALSE(process_is(getpid(), "udhcpc"));
    EXPECT_FALSE(process_is(0, "platform_tests"));
    EXPECT_FALSE(process_is(999999, "platform_tests"));
}

TEST(WanUtils, ProtocolTextsParseOnceEachAndAnythingElseIsOther) {
    // The last five rows show that the match is exact: case, a trailing blank or a longer text all
    // lead to other.
    const std::pair<const char *, wan_protocol> rows[] = {
        {"disabled", wan_protocol::disabled},   {"dhcp", wan_protocol::dhcp},
        {"dhcp_auth", wan_protocol::dhcp_auth}, {"static", wan_protocol::static_ip},
        {"pppoe", wan_protocol::pppoe},         {"pppoe_dual", wan_protocol::pppoe_dual},
        {"pppoa", wan_protocol::pppoa},         {"pptp", wan_protocol::pptp},
        {"l2tp", wan_protocol::l2tp},           {"heartbeat", wan_protocol::heartbeat},
        {"3g", wan_protocol::mobile_3g},        {"iphone", wan_protocol::iphone},
        {"android", wan_protocol::android},     {"", wan_protocol::other},
        {"PPPoE", wan_protocol::other},         {"pppoe ", wan_protocol::other},
        {"pppoe_dual2", wan_protocol::other},   {"wireless", wan_protocol::other},
    };
    for (const auto &[text, proto] : rows) {
        EXPECT_EQ(parse_wan_proto(text), proto) << '"' << text << '"';
        nvram_set("wan_proto", text);
        // The key changes on every pass, so a value remembered from an earlier call would fail
        // here.
        EXPECT_EQ(get_wan_proto(), proto) << '"' << text << '"';
    }
    nvram_unset("wan_proto");
    EXPECT_EQ(get_wan_proto(), wan_protocol::other);
    // The protocols whose WAN face is a PPP interface.
    for (const auto &[text, proto] : rows) {
        const std::string t = text;
        EXPECT_EQ(is_ppp_wan(proto),
                  t == "pppoe" || t == "pppoe_dual" || t == "pptp" || t == "l2tp")
            << t;
    }
}
