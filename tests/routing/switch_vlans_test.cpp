// Switch VLANs: the switch driver's control files stand in a directory of
// their own (QZ_PROC_SWITCH); vconfig's calls come from the trace, and a veth
// named like the VLAN interface stands for the one vconfig would make.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

const std::string switch_root = "/tmp/switch";
const std::map<std::string, std::string> switch_env = {{"QZ_PROC_SWITCH", switch_root}};

// The driver's files of switch `name`, each holding "-".
void make_switch(const std::string &name) {
    const std::string dir = switch_root + "/" + name;
    for (const char *file : {"enable", "reset", "enable_vlan"})
        write_text(dir + "/" + file, "-");
    for (int n = 0; n <= 20; n++)
        write_text(dir + "/vlan/" + std::to_string(n) + "/ports", "-");
    for (int q = 0; q <= 8; q++) {
        write_text(dir + "/port/" + std::to_string(q) + "/enable", "-");
        write_text(dir + "/port/" + std::to_string(q) + "/media", "-");
    }
}

std::string switch_file(const std::string &name, const std::string &file) {
    return read_text(switch_root + "/" + name + "/" + file);
}

} // namespace

// The way from a VLAN to its interface has three steps: vlan1hwname names et0, et0macaddr gives
// the address, and ixp1 is the interface that has it. VLANs 2 and 3 have no hwname, so vconfig
// adds nothing for them and their port lists matter to the switch alone.
TEST(SwitchVlans, ConfigVlanWritesPortListsAndAddsTheVlansOfTheMacsInterface) {
    make_switch("eth1"); // the first of eth0-eth2 the driver offers
    add_veth("ixp1");
    // Down first, so the UP flag checked at the end has to come from the service.
    run_capture({"ip", "link", "set", "ixp1", "down"});
    set_hwaddr("ixp1", "02:00:00:00:0A:01");
    nvram_set("vlan1ports", "1 2 3 4 5*");
    nvram_set("vlan2ports", "0 5u");
    nvram_set("vlan3ports", "1;reboot");
    nvram_set("vlan1hwname", "et0");
    nvram_set("et0macaddr", "02:00:00:00:0a:01");
    clear_trace();

    EXPECT_EQ(service("config_vlan", "start", {}, switch_env).status, 0);
    EXPECT_EQ(switch_file("eth1", "reset"), "1");
    EXPECT_EQ(switch_file("eth1", "enable_vlan"), "1");
    EXPECT_EQ(switch_file("eth1", "vlan/1/ports"), "1 2 3 4 5*");
    EXPECT_EQ(switch_file("eth1", "vlan/2/ports"), "0 5u");
    // The one entry is refused, which leaves nothing of the list, and the file is not written at
    // all.
    EXPECT_EQ(switch_file("eth1", "vlan/3/ports"), "-");
    EXPECT_TRUE(wait_log_contains("vlan3ports: entry \"1;reboot\" left out"));
    EXPECT_EQ(calls_of("vconfig"),
              (std::vector<std::string>{"vconfig set_name_type VLAN_PLUS_VID_NO_PAD",
                                        "vconfig add ixp1 1"}));
    EXPECT_TRUE(has_flag("ixp1", "UP"));
}

// The small numbers in the port variables are places in portvlanlist, counted from 0, not VLAN
// IDs: with "0 10 20", 1 is VLAN 10 and 2 is VLAN 20. Port 1 lists 2 and so is a member of VLAN
// 20. The service turns these lists by port into lists by VLAN, written in rising port order.
TEST(SwitchVlans, SetupVlansFromThePortsLists) {
    make_switch("eth0");
    add_veth("vlan10"); // what vconfig would make of VLAN 10
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    nvram_set("vlans", "1");
    nvram_set("lan_ifname", "br0");
    nvram_set("lan_ifnames", "vlan1 ixp1");
    nvram_set("vlan1ports", "0 5*");
    nvram_set("portvlan_count", "3");
    nvram_set("portvlanlist", "0 10 20");
    nvram_set("wan_ifname", "vlan20");
    // The processor's port in VLANs 1 and 2, tagged.
    nvram_set("port5vlans", "1 2 16000");
    nvram_set("port0vlans", "1 17000 18000 19000 20000"); // 10 Mbit/s, half duplex
    nvram_set("port1vlans", "2 21000");                   // disabled
    nvram_set("port2vlans", "1 17000");                   // 1000 Mbit/s, fixed
    // The bad word is left out by itself: the 2 after it still puts port 3 into VLAN 20.
    nvram_set("port3vlans", "x 2");
    clear_trace();

    run_result r = service("setup_vlans", "start", {}, switch_env);
    EXPECT_EQ(r.status, 0);
    // Place 0 gets no interface, and the name type is set again before each add.
    EXPECT_EQ(calls_of("vconfig"),
              (std::vector<std::string>{
                  "vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 10",
                  "vconfig set_name_type VLAN_PLUS_VID_NO_PAD", "vconfig add eth0 20"}));
    // VLAN 10's interface is bridged; VLAN 20 is the WAN, left alone.
    EXPECT_TRUE(is_bridged_in("vlan10", "br0"));
    EXPECT_TRUE(has_flag("vlan10", "UP"));
    // Index 1 is VLAN 10: ports 0 and 2, and the processor's port marked.
    EXPECT_EQ(switch_file("eth0", "vlan/10/ports"), "0 2 5*");
    EXPECT_EQ(switch_file("eth0", "vlan/20/ports"), "1 3 5*");
    // Empty rather than "-": the file is written although no port lists place 0.
    EXPECT_EQ(switch_file("eth0", "vlan/0/ports"), "");
    EXPECT_EQ(switch_file("eth0", "port/0/media"), "10HD");
    EXPECT_EQ(switch_file("eth0", "port/0/enable"), "1");
    EXPECT_EQ(switch_file("eth0", "port/1/media"), "AUTO");
    // A disabled port keeps its place in the VLAN's list above; it is switched off through its
    // enable file.
    EXPECT_EQ(switch_file("eth0", "port/1/enable"), "0");
    EXPECT_EQ(switch_file("eth0", "port/2/media"), "1000FD");
    EXPECT_EQ(switch_file("eth0", "port/5/enable"), "1");
    EXPECT_EQ(switch_file("eth0", "port/5/media"), "-");
    EXPECT_NE(r.err.find("set port 1 to AUTO\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("configure vlan ports to 0 2 5*\n"), std::string::npos) << r.err;
    EXPECT_TRUE(wait_log_contains("port3vlans: entry \"x\" left out (no number)"));
}

// Each row has one reason for setup_vlans to stop early. The switch files are made once and shared
// by the rows, so "-" at the end of a row also says that no earlier one wrote to them.
TEST(SwitchVlans, NothingWithoutSwitchVlansOrWhileTheVdslLineWaits) {
    make_switch("eth0");
    struct row {
        const char *what;
        std::map<std::string, std::string> settings;
        const char *vdsl_state;
    };
    const row rows[] = {
        {"no port5vlans", {{"vlans", "1"}}, ""},
        {"vlans 0", {{"vlans", "0"}, {"port5vlans", "1"}}, ""},
        {"VDSL", {{"vlans", "1"}, {"port5vlans", "1"}, {"wan_vdsl", "1"}, {"fromvdsl", "0"}}, "0"},
    };
    for (const row &c : rows) {
        // vdsl_state is removed as well, so the 0 expected in the VDSL row has to come from that
        // run.
        for (const char *key : {"vlans", "port5vlans", "wan_vdsl", "fromvdsl", "vdsl_state"})
            nvram_unset(key);
        for (const auto &[key, value] : c.settings)
            nvram_set(key, value);
        nvram_set("portvlan_count", "2");
        clear_trace();
        service("setup_vlans", "start", {}, switch_env);
        EXPECT_TRUE(calls_of("vconfig").empty()) << c.what;
        EXPECT_EQ(switch_file("eth0", "vlan/1/ports"), "-") << c.what;
        EXPECT_EQ(switch_file("eth0", "port/5/enable"), "-") << c.what;
        EXPECT_EQ(nvram_safe_get("vdsl_state"), c.vdsl_state) << c.what;
    }
}
