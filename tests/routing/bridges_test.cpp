// The user's bridges on veth ports: spanning tree, priority, timers, MAC and
// port settings as the kernel shows them, their addresses after the firewall
// build, the stops, and the commands getbridge and setportprio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "platform/utils.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

// Sets up user bridges from nvram strings through the bridging and bridgesif services and reads
// the result back from the kernel. The fixture makes three unattached veth ports and a
// configuration with the WAN disabled; each test stores its own lists, starts the services and
// checks bridge, port and log state. Bridges have to exist before ports can join them, so bridging
// is started before bridgesif, or the test adds the bridge itself with ip. The last test runs the
// two commands directly and compares status and output.
class Bridges : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *port : {"p1", "p2", "p3"})
            add_veth(port);
        nvram_set("lan_hwaddr", "02:00:00:00:01:01");
        nvram_set("lan_gateway", "0.0.0.0");
        nvram_set("wan_proto", "disabled");
        clear_trace();
    }
};

} // namespace

TEST_F(Bridges, BridgesAndPortsComeUpWithTheirSettings) {
    // Both entries carry name, spanning tree, priority and MTU, one separated by colons and the
    // other by '>'. In br2's entry the MTU is empty, and the last two fields, 4 and 10, are the
    // forward delay and the maximum age in seconds.
    nvram_set("bridges", "br1:On:32768:1400 br2>Off>4096>>4>10");
    nvram_set("br2_hwaddr", "02:00:00:00:02:02");
    // After the bridge and port come the priority and the hairpin mode, and the last of the six
    // fields is the path cost: p1 gets 10, 1 and 50. p3 names no settings, so the kernel's
    // defaults stay.
    nvram_set("bridgesif", "br1>p1>10>1>1>50 br2>p2>20>0>1>200 br2>p3");
    nvram_set("br1_ipaddr", "10.11.0.1");
    nvram_set("br1_netmask", "255.255.255.0");

    EXPECT_EQ(service("bridging", "start").status, 0);
    EXPECT_EQ(service("bridgesif", "start").status, 0);
    expect_trace_order({"step start_bridging", "step start_set_routes", "step start_bridgesif"});

    EXPECT_TRUE(has_flag("br1", "UP"));
    EXPECT_EQ(bridge_value("br1", "stp_state"), "1");
    EXPECT_EQ(bridge_value("br1", "priority"), "32768");
    EXPECT_EQ(bridge_value("br1", "max_age"), "2000"); // 20 s
    EXPECT_EQ(bridge_value("br1", "forward_delay"), "1500");
    // No br1_hwaddr is set, so the LAN address is used; br2 shows its own br2_hwaddr instead.
    EXPECT_EQ(mac_of("br1"), "02:00:00:00:01:01"); // lan_hwaddr
    EXPECT_EQ(nvram_safe_get("br1_mtu"), "1400");

    EXPECT_TRUE(has_flag("br2", "UP"));
    EXPECT_EQ(bridge_value("br2", "stp_state"), "0");
    EXPECT_EQ(bridge_value("br2", "priority"), "4096");
    // The kernel shows bridge timers in hundredths of a second, so 4 seconds read as 400 and 10
    // seconds as 1000.
    EXPECT_EQ(bridge_value("br2", "forward_delay"), "400");
    EXPECT_EQ(bridge_value("br2", "max_age"), "1000");
    EXPECT_EQ(mac_of("br2"), "02:00:00:00:02:02");
    // An empty MTU field must leave the variable absent, not stored as an empty or zero value.
    EXPECT_FALSE(nvram_exists("br2_mtu"));

    EXPECT_TRUE(is_port_of("p1", "br1"));
    EXPECT_EQ(port_value("p1", "priority"), "10");
    EXPECT_EQ(port_value("p1", "hairpin_mode"), "1");
    EXPECT_EQ(port_value("p1", "path_cost"), "50");
    EXPECT_TRUE(is_port_of("p2", "br2"));
    EXPECT_EQ(port_value("p2", "priority"), "20");
    EXPECT_EQ(port_value("p2", "hairpin_mode"), "0");
    EXPECT_EQ(port_value("p2", "path_cost"), "200");
    EXPECT_TRUE(is_port_of("p3", "br2"));
    EXPECT_EQ(port_value("p3", "priority"), "32"); // the kernel's own

    // The firewall build with the WAN up gives the bridges their addresses.
    add_veth("ixp0");
    run_capture({"ip", "addr", "add", "198.51.100.5/24", "dev", "ixp0"});
    nvram_set("wan_proto", "static");
    nvram_set("wan_ifname", "ixp0");
    nvram_set("wk_mode", "gateway");
    service("firewall", "start");
    EXPECT_NE(addr_line("br1").find("inet 10.11.0.1/24 "), std::string::npos) << addr_line("br1");

    // The ports are released first and the bridges removed second; a port without a bridge has no
    // " master " word in its link line.
    EXPECT_EQ(service("bridgesif", "stop").status, 0);
    for (const char *port : {"p1", "p2", "p3"})
        EXPECT_EQ(link_line(port).find(" master "), std::string::npos) << port;
    EXPECT_EQ(service("bridging", "stop").status, 0);
    EXPECT_FALSE(ifexists("br1"));
    EXPECT_FALSE(ifexists("br2"));
}

TEST_F(Bridges, TunnelBridgesAndEntriesAfterAnIncompleteOneAreLeftAlone) {
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "link", "add", "EOP1", "type", "bridge"});
    // The third entry names a bridge but no port, and it ends the list: p2 before it is attached,
    // p3 after it is not. EOP1 was created above, so p1 staying free is not due to a missing
    // bridge.
    nvram_set("bridgesif", "EOP1>p1 br1>p2 br1 br1>p3");
    service("bridgesif", "start");
    EXPECT_FALSE(is_port_of("p1", "EOP1"));
    EXPECT_TRUE(is_port_of("p2", "br1"));
    EXPECT_FALSE(is_port_of("p3", "br1"));
}

TEST_F(Bridges, UnusableValuesAreLeftOutAndLogged) {
    // Each bad number gives way on its own: 0x10 leaves the priority at 32768, 14x0 stores no MTU,
    // 99999999 leaves the forward delay at 15 seconds and -1 the maximum age at 20.
    nvram_set("bridges", "br;x:On br1:On:0x10:14x0:99999999:-1 br2:Off");
    nvram_set("br1_hwaddr", "02:00:00:00:01");
    // p1 still joins br1 although its numbers are bad: 0x1 is not decimal and 2 is past the
    // hairpin limit of 1, so the port keeps priority 32 and hairpin 0.
    nvram_set("bridgesif", "br1>p1>0x1>2>1>-5 br1>p/2");
    service("bridging", "start");
    service("bridgesif", "start");
    EXPECT_TRUE(wait_log_contains("bridges: entry \"br;x:On\" left out (no interface name)"));
    EXPECT_TRUE(ifexists("br1"));
    EXPECT_TRUE(ifexists("br2")); // the entries after a bad one are kept
    EXPECT_EQ(bridge_value("br1", "priority"), "32768");
    EXPECT_EQ(bridge_value("br1", "forward_delay"), "1500");
    EXPECT_EQ(bridge_value("br1", "max_age"), "2000");
    EXPECT_FALSE(nvram_exists("br1_mtu"));
    // br1_hwaddr is no MAC, but it is set: br1 keeps its own.
    EXPECT_NE(mac_of("br1"), "02:00:00:00:01:01");
    EXPECT_TRUE(wait_log_contains("priority is no number"));
    EXPECT_TRUE(wait_log_contains("the MTU is no number, not stored"));
    EXPECT_TRUE(is_port_of("p1", "br1"));
    EXPECT_EQ(port_value("p1", "priority"), "32");
    EXPECT_EQ(port_value("p1", "hairpin_mode"), "0");
    EXPECT_TRUE(wait_log_contains("port priority is no number"));
    EXPECT_TRUE(wait_log_contains("hairpin mode is no number up to 1"));
    EXPECT_TRUE(wait_log_contains("bridgesif: entry \"br1>p/2\" left out (no interface name)"));
}

TEST_F(Bridges, GetbridgeAndSetportprio) {
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "link", "set", "p1", "master", "br1"});
    // This is the answer expected for p9, which neither exists here nor appears in bridgesif.
    nvram_set("lan_ifname", "br0");
    nvram_set("bridgesif", "br1>p1>12>1");

    struct row {
        std::vector<std::string> args;
        int status;
        const char *out, *err;
    };
    const row getbridge[] = {
        {{}, 255, "", "syntax: getbridge [ifname]\n"},
        {{"p1"}, 0, "br1\n", ""},
        {{"p9"}, 0, "br0\n", ""},
    };
    for (const row &c : getbridge) {
        run_result r = service("getbridge", "main", c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    }
    const row setportprio[] = {
        {{}, 255, "", "syntax: setportprio [bridge] [ifname]\n"},
        {{"br1"}, 255, "", "syntax: setportprio [bridge] [ifname]\n"},
        {{"br1", "../p1"}, 255, "", "setportprio: no interface name\n"},
        {{"br1", "p1"}, 0, "", ""},
    };
    for (const row &c : setportprio) {
        run_result r = service("setportprio", "main", c.args);
        EXPECT_EQ(r.status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    }
    // The command line carries no numbers: 12 and 1 come from the bridgesif entry for p1, which
    // was put into br1 by hand above.
    EXPECT_EQ(port_value("p1", "priority"), "12");
    EXPECT_EQ(port_value("p1", "hairpin_mode"), "1");
}
