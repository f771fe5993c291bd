// The value checks every rule builder relies on.
#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "platform/validate.h"

TEST(Validate, Table) {
    using check = bool (*)(std::string_view);
    struct row {
        const char *name;
        check fn;
        std::vector<const char *> good, bad;
    };
    const row rows[] = {
        {"ipv4",
         valid_ipv4,
         {"0.0.0.0", "192.168.1.1", "255.255.255.255", "10.0.0.10"},
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "01.2.3.4", "1.2.3.4 ", " 1.2.3.4", "1..3.4",
          "1.2.3.4\n", "a.b.c.d", "1.2.3.-4"}},
        {"netmask",
         valid_netmask,
         {"255.255.255.0", "255.255.255.255", "0.0.0.0", "255.128.0.0"},
         {"255.0.255.0", "255.255.255.1", "0.255.255.255", "255.255.255", "24"}},
        {"port",
         valid_port,
         {"1", "80", "65535"},
         {"", "0", "65536", "8o", "-1", "+80", "80 ", "1:2", "123456"}},
        {"port range",
         valid_port_range,
         {"80", "1000:2000", "5:5"},
         {"2000:1000", "1000:", ":2000", "0:10", "1:65536", "1-2", "1:2:3"}},
        {"ifname",
         valid_ifname,
         {"eth0", "br0", "wlan0.1", "vlan-2_x", "abcdefghijklmno"},
         {"", "abcdefghijklmnop", "eth0:1", "eth 0", "eth0\n", "!eth0", "et/h"}},
        {"hostname",
         valid_hostname_text,
         {"router", "my-host.example", "a_b"},
         {"", "a b", "a;b", "host\n"}},
        {"unsigned", valid_unsigned, {"0", "42", "4294967295"}, {"", "-1", "4294967296", "1a"}},
        {"mac",
         valid_mac,
         {"00:11:22:aa:BB:cc"},
         {"", "00:11:22:aa:bb", "00-11-22-aa-bb-cc", "00:11:22:aa:bb:cg"}},
        {"ipv4 net",
         valid_ipv4_net,
         {"10.0.0.0/8", "192.168.1.5", "10.0.0.0/255.0.0.0", "1.2.3.4/32"},
         {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/255.0.255.0", "10.0.0/8", "10.0.0.0/-1"}},
    };
    for (const row &r : rows) {
        for (const char *g : r.good)
            EXPECT_TRUE(r.fn(g)) << r.name << ": " << g;
        for (const char *b : r.bad)
            EXPECT_FALSE(r.fn(b)) << r.name << ": " << b;
    }
    EXPECT_TRUE(has_control_chars("a\nb"));
    EXPECT_TRUE(has_control_chars("a\tb"));
    EXPECT_TRUE(has_control_chars(std::string_view("a\0b", 3)));
    EXPECT_FALSE(has_control_chars("plain text: -A INPUT"));
}
