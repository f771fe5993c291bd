// The platform's DNS pieces the server relies on: the server lists by use,
// the resolver files, the configuration path, addresses by family and the
// time zone handed to daemons.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

void servers_configured() {
    nvram_set("wan_dns", "9.9.9.9 2620:fe::fe 9.9.9.9\nnameserver${IFS}6.6.6.6 0.0.0.300");
    nvram_set("wan_get_dns", "10.20.0.53 9.9.9.9");
    nvram_set("wan_get_dns_1", "10.30.0.53");
    nvram_set("ipv6_get_dns", "2001:db8::53 10.40.0.53");
}

} // namespace

TEST(DnsList, EachUseGetsItsServers) {
    servers_configured();
    struct row {
        const char *ipv6_enable;
        int which;
        dns_list servers;
    } rows[] = {
        {"0", 0, {"9.9.9.9", "10.20.0.53", "10.30.0.53"}},
        {"1", 0, {"9.9.9.9", "10.20.0.53", "10.30.0.53"}},
        {"0", 1, {"9.9.9.9", "2620:fe::fe", "10.20.0.53", "10.30.0.53"}},
        {"1",
         1,
         {"9.9.9.9", "2620:fe::fe", "10.20.0.53", "10.30.0.53", "2001:db8::53", "10.40.0.53"}},
        {"0", 2, {"2620:fe::fe"}},
        {"1", 2, {"2620:fe::fe", "2001:db8::53"}},
    };
    for (const row &r : rows) {
        nvram_set("ipv6_enable", r.ipv6_enable);
        dns_list list = get_dns_list(r.which);
        EXPECT_EQ(list, r.servers) << "ipv6_enable " << r.ipv6_enable << ", which " << r.which;
        // Compare before this call, since it leaves the list empty.
        free_dns_list(list);
        EXPECT_TRUE(list.empty());
    }
}

TEST(DnsToResolv, WritesBothFilesFromTheServers) {
    servers_configured();
    nvram_set("ipv6_enable", "1");
    nvram_set("wan_domain", "");
    nvram_set("wan_get_domain", "isp.example");
    nvram_set("ipv6_get_domain", "v6.example");
    dns_to_resolv();
    const std::string servers = "nameserver 9.9.9.9\nnameserver 2620:fe::fe\n"
                                "nameserver 10.20.0.53\nnameserver 10.30.0.53\n"
                                "nameserver 2001:db8::53\nnameserver 10.40.0.53\n";
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), servers);
    // Both files carry the same servers in the same order; only resolv.conf gets the search line.
    EXPECT_EQ(read_text("/tmp/resolv.conf"), "search isp.example v6.example\n" + servers);

    // The user's domain comes first; a domain with a newline is left out.
    nvram_set("ipv6_enable", "0");
    nvram_set("wan_domain", "home.example\nnameserver 6.6.6.6");
    dns_to_resolv();
    EXPECT_EQ(read_text("/tmp/resolv.conf").find("6.6.6.6"), std::string::npos);
    // rfind with position 0 is a starts-with test. wan_get_domain still holds isp.example, so a
    // file that opens with a nameserver shows that a refused wan_domain does not fall back to the
    // ISP's domain.
    EXPECT_EQ(read_text("/tmp/resolv.conf").rfind("nameserver 9.9.9.9\n", 0), 0u);
    nvram_set("wan_domain", "home.example");
    dns_to_resolv();
    EXPECT_EQ(read_text("/tmp/resolv.conf").rfind("search home.example\n", 0), 0u);
}

TEST(DnsToResolv, VpnServersStayWhileTheTunnelHasThem) {
    servers_configured();
    nvram_set("ipv6_enable", "0");
    nvram_set("openvpn_get_dns", "10.8.0.1 10.8.0.2");
    dns_to_resolv();
    // The exact match matters: the VPN servers replace the WAN's in this file instead of joining
    // them.
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.8.0.1\nnameserver 10.8.0.2\n");
    // The router itself still asks the WAN's servers.
    EXPECT_NE(read_text("/tmp/resolv.conf").find("nameserver 10.20.0.53\n"), std::string::npos);
    nvram_unset("openvpn_get_dns");
    dns_to_resolv();
    EXPECT_NE(read_text("/tmp/resolv.dnsmasq").find("nameserver 10.20.0.53\n"), std::string::npos);
}

TEST(GetDefaultConfig, GeneratedFileUnlessTheUserKeepsOne) {
    EXPECT_EQ(getdefaultconfig("dnsmasq", "dnsmasq.conf"), "/tmp/dnsmasq.conf");
    EXPECT_EQ(getdefaultconfig("snmp", "snmpd.conf"), "/tmp/snmpd.conf");
    ASSERT_TRUE(jffs_mounted()) << "the sandbox mounts /jffs";
    // The user's file is looked up at each call under a directory named for the service, so this
    // one changes the snmp answer and leaves dnsmasq's alone.
    write_text("/jffs/etc/snmp/snmpd.conf", "rocommunity public\n");
    EXPECT_EQ(getdefaultconfig("snmp", "snmpd.conf"), "/jffs/etc/snmp/snmpd.conf");
    EXPECT_EQ(getdefaultconfig("dnsmasq", "dnsmasq.conf"), "/tmp/dnsmasq.conf");
}

TEST(GetIfAddrAny, GlobalBeforeLinkLocal) {
    ASSERT_EQ(
        run_capture({"ip", "link", "add", "qz0", "type", "veth", "peer", "name", "qz1"}).status, 0);
    EXPECT_EQ(getifaddr_any("qz0", AF_INET6), "");
    EXPECT_EQ(getifaddr_any("qz0", AF_INET), "");
    // nodad skips duplicate address detection, so the address is usable at once and not tentative.
    run_capture({"ip", "addr", "add", "fe80::1/64", "dev", "qz0", "nodad"});
    run_capture({"ip", "addr", "add", "192.168.7.1/24", "dev", "qz0"});
    run_capture({"ip", "link", "set", "qz0", "up"});
    EXPECT_EQ(getifaddr_any("qz0", AF_INET6), "fe80::1");
    // With both scopes present the global address wins, although the link-local one was there
    // first.
    run_capture({"ip", "addr", "add", "2001:db8:7::1/64", "dev", "qz0", "nodad"});
    EXPECT_EQ(getifaddr_any("qz0", AF_INET6), "2001:db8:7::1");
    EXPECT_EQ(getifaddr_any("qz0", AF_INET), "192.168.7.1");
    EXPECT_EQ(getifaddr_any("nothere", AF_INET6), "");
    EXPECT_EQ(getifaddr_any("qz0", AF_PACKET), "");
}

TEST(UpdateTimezone, DaemonsInheritTheZone) {
    // A TZ inherited from the shell running the tests would make the null check below fail.
    unsetenv("TZ");
    nvram_set("time_zone", "");
    update_timezone();
    EXPECT_EQ(getenv("TZ"), nullptr);
    // POSIX offsets count westward, so CET-1 is one hour ahead of UTC; summer time runs from the
    // last Sunday of March to that of October.
    nvram_set("time_zone", "CET-1CEST,M3.5.0,M10.5.0/3");
    update_timezone();
    ASSERT_NE(getenv("TZ"), nullptr);
    EXPECT_STREQ(getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
    // A value with a newline is refused and the zone set before it stays in force, so this step
    // has to follow the valid one.
    nvram_set("time_zone", "UTC\nX");
    update_timezone();
    EXPECT_STREQ(getenv("TZ"), "CET-1CEST,M3.5.0,M10.5.0/3");
}
