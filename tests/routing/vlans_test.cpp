// Tagged VLANs: this kernel has no 802.1Q, so the command lines are read
// from the trace; a veth named like the VLAN stands for the interface the
// kernel would make, and what is done to it is real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "platform/utils.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

class VlanTags : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp0");
        nvram_set("lan_gateway", "0.0.0.0");
        nvram_set("wan_proto", "disabled");
        record_ip_calls();
        clear_trace();
    }
};

// The two programs' calls are gathered one after the other, not in the order they were made, which
// is enough to ask whether there were any.
std::vector<std::string> vlan_calls() {
    std::vector<std::string> out = calls_of("vconfig");
    for (const std::string &line : calls("ip", "link"))
        out.push_back(line);
    return out;
}

// One call for each of the eight priorities 0 to 7, all mapped to the same value.
std::vector<std::string> egress_maps(const std::string &name, const std::string &priority) {
    std::vector<std::string> out;
    for (int k = 0; k < 8; k++)
        out.push_back("vconfig set_egress_map " + name + " " + std::to_string(k) + " " + priority);
    return out;
}

} // namespace

// An entry is parent, ID, priority and type. Type 1 makes an 802.1ad VLAN through ip link in one
// command; type 0 or none goes through vconfig, with a further call for each priority. 030 is read
// as decimal 30, and its empty priority as 0.
TEST_F(VlanTags, CommandLinesOfBothKindsAndTheInterfacesComeUp) {
    // The 802.1Q VLANs as vconfig would leave them; the 802.1ad one cannot be had.
    add_veth("ixp0.20");
    add_veth("ixp0.30");
    nvram_set("ixp0.20_bridged", "0");
    nvram_set("ixp0.20_ipaddr", "10.20.0.1");
    nvram_set("ixp0.20_netmask", "255.255.255.0");
    // The address and the downed link are what the service has to undo for a bridged VLAN. Nothing
    // here sets ixp0.30_bridged, so bridged is the default.
    run_capture({"ip", "addr", "add", "10.30.0.9/24", "dev", "ixp0.30"});
    run_capture({"ip", "link", "set", "ixp0.30", "down"});
    nvram_set("vlan_tags", "ixp0:10:3:1 ixp0>20>5 ixp0:030::0");
    clear_trace();

    EXPECT_EQ(service("vlantagging", "start").status, 0);
    std::vector<std::string> expected = {
        "ip link add link ixp0 name ixp0.10 type vlan proto 802.1ad id 10 egress-qos-map 0:3 "
        "1:3 2:3 3:3 4:3 5:3 6:3 7:3",
        "vconfig set_name_type DEV_PLUS_VID_NO_PAD", "vconfig add ixp0 20"};
    for (const std::string &line : egress_maps("ixp0.20", "5"))
        expected.push_back(line);
    expected.insert(expected.end(),
                    {"vconfig set_name_type DEV_PLUS_VID_NO_PAD", "vconfig add ixp0 30"});
    for (const std::string &line : egress_maps("ixp0.30", "0"))
        expected.push_back(line);
    std::vector<std::string> made;
    // Read from the trace itself rather than through vlan_calls, because the order between vconfig
    // and ip is part of what is compared.
    for (const std::string &line : sandbox_trace())
        if (line.rfind("vconfig", 0) == 0 || line.rfind("ip link add", 0) == 0)
            made.push_back(line);
    EXPECT_EQ(made, expected);
    expect_trace_order({"step start_vlantagging", "step start_set_routes"});

    // Not bridged: its own address; bridged: up, without one.
    EXPECT_TRUE(has_flag("ixp0.20", "UP"));
    EXPECT_NE(addr_line("ixp0.20").find("inet 10.20.0.1/24 "), std::string::npos)
        << addr_line("ixp0.20");
    EXPECT_TRUE(has_flag("ixp0.30", "UP"));
    EXPECT_EQ(addr_line("ixp0.30"), "");
}

// The list names ixp0.10 first, but being 802.1ad it is removed after the vconfig ones. An entry
// whose interface is missing gets no command at all.
TEST_F(VlanTags, StopRemovesBothKinds) {
    add_veth("ixp0.10");
    add_veth("ixp0.20");
    nvram_set("vlan_tags", "ixp0:10:3:1 ixp0:20:5 ixp0:40:1:1");
    clear_trace();
    EXPECT_EQ(service("vlantagging", "stop").status, 0);
    std::vector<std::string> removed;
    for (const std::string &line : sandbox_trace())
        if (line.rfind("vconfig", 0) == 0 || line.rfind("ip link delete", 0) == 0)
            removed.push_back(line);
    // The 802.1Q ones first; ixp0.40 does not exist.
    EXPECT_EQ(removed, (std::vector<std::string>{"vconfig set_name_type DEV_PLUS_VID_NO_PAD",
                                                 "vconfig rem ixp0.20", "ip link delete ixp0.10"}));
    // ip link delete is recorded and then really done, so the veth is gone.
    EXPECT_FALSE(ifexists("ixp0.10"));
}

TEST_F(VlanTags, HostileEntriesRunNothing) {
    struct row {
        const char *what;
        const char *entry;
    };
    // The bounds are met one past the edge: IDs end at 4094 and priorities at 7. In the last row
    // the ID is in range, but abcdefghijklm.1000 has 13 + 1 + 4 = 18 characters and a Linux
    // interface name holds 15.
    const row rows[] = {
        {"command in the parent", "ixp0;reboot:10"},
        {"path as parent", "../ixp0:10"},
        {"id 4095", "ixp0:4095"},
        {"negative id", "ixp0:-1"},
        {"hexadecimal id", "ixp0:0x10"},
        {"option after the id", "ixp0:10;x"},
        {"priority 8", "ixp0:10:8"},
        {"negative priority", "ixp0:10:-1:1"},
        {"type 2", "ixp0:10:0:2"},
        {"name over 15 characters", "abcdefghijklm:1000"},
    };
    for (const row &c : rows) {
        nvram_set("vlan_tags", c.entry);
        clear_trace();
        const size_t seen = settled_log().size();
        service("vlantagging", "start");
        EXPECT_TRUE(vlan_calls().empty()) << c.what << testing::PrintToString(vlan_calls());
        EXPECT_NE(settled_log().find(std::string("vlan_tags: entry \"") + c.entry, seen),
                  std::string::npos)
            << c.what;
    }
}
