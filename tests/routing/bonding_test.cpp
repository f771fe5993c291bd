// Bonding: this kernel has no bonding driver, so the module and enslaving
// command lines are read from the trace; a veth named bond0 stands for the
// driver's interface, and its address, state and bridge are real.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

// Runs the bonding service's start and stop on a small veth topology and compares the module and
// enslaving commands left in the sandbox trace with an exact list. The fixture creates the links
// and br1 and stores the member list, wlan0's mode and the bridge assignment in nvram; a test adds
// driver options, calls the service and reads the trace through bonding_calls. The trace is shared
// state, so it is cleared after the setup and again before the stop.
class Bonding : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp1");
        add_veth("wlan0");
        add_veth("bond0");
        run_capture({"ip", "link", "add", "br1", "type", "bridge"});
        nvram_set("bondings", "bond0>ixp1 bond0>wlan0");
        nvram_set("wlan0_mode", "wdsap");
        nvram_set("bridgesif", "br1>bond0");
        clear_trace();
    }
};

// The calls of the programs bonding runs, in order.
std::vector<std::string> bonding_calls() {
    std::vector<std::string> out;
    // A match at position 0 means the line starts with the program, so the same word among another
    // command's arguments does not count.
    for (const std::string &line : sandbox_trace())
        for (const char *program : {"insmod ", "rmmod ", "ifenslave ", "iwpriv "})
            if (line.rfind(program, 0) == 0) out.push_back(line);
    return out;
}

} // namespace

TEST_F(Bonding, DriverMembersAndBridge) {
    nvram_set("bonding_type", "active-backup");
    nvram_set("bonding_number", "2");
    nvram_set("bonding_policy", "layer3+4");
    EXPECT_EQ(service("bonding", "start").status, 0);
    // The whole list is compared, so order, repeats and extra calls matter: qca-nss-vlan is
    // unloaded before the bonding module and loaded after it.
    EXPECT_EQ(bonding_calls(),
              (std::vector<std::string>{
                  "rmmod bonding", // the stop that comes first
                  "rmmod qca-nss-vlan", "rmmod bonding",
                  "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=active-backup "
                  "max_bonds=2 xmit_hash_policy=layer3+4",
                  "insmod qca-nss-vlan", "ifenslave bond0 ixp1", "iwpriv wlan0 wdssep 0",
                  "ifenslave bond0 wlan0"}));
    EXPECT_TRUE(has_flag("bond0", "UP"));
    EXPECT_TRUE(has_flag("wlan0", "UP"));
    EXPECT_TRUE(is_bridged_in("bond0", "br1"));

    // Without this the stop's list would still hold the eight calls of the start.
    clear_trace();
    EXPECT_EQ(service("bonding", "stop").status, 0);
    EXPECT_FALSE(is_bridged_in("bond0", "br1"));
    EXPECT_FALSE(has_flag("bond0", "UP"));
    EXPECT_EQ(bonding_calls(), std::vector<std::string>{"rmmod bonding"});
}

TEST_F(Bonding, UnknownDriverValuesGiveWayToTheDefaults) {
    nvram_set("bonding_type", "balance-rr;reboot");
    nvram_set("bonding_number", "99");
    nvram_set("bonding_policy", "layer2+3 x");
    // Two of the three entries are refused and the first still counts, hence the single ifenslave
    // below; wlan0 is no longer a member, so no iwpriv call is expected.
    nvram_set("bondings", "bond0>ixp1 bond10>ixp1 bond1>../x");
    service("bonding", "start");
    EXPECT_EQ(bonding_calls(),
              (std::vector<std::string>{
                  "rmmod bonding", "rmmod qca-nss-vlan", "rmmod bonding",
                  "insmod bonding miimon=1000 downdelay=200 updelay=200 mode=balance-rr "
                  "max_bonds=1 xmit_hash_policy=layer2+3",
                  "insmod qca-nss-vlan", "ifenslave bond0 ixp1"}));
    for (const char *text :
         {"bonding_type \"balance-rr;reboot\" is unknown to the driver, balance-rr taken",
          "bonding_number \"99\" is no number 1-10, 1 taken",
          "bonding_policy \"layer2+3 x\" is unknown to the driver, layer2+3 taken",
          "bondings: entry \"bond10>ixp1\" left out", "bondings: entry \"bond1>../x\" left out"})
        EXPECT_TRUE(wait_log_contains(text)) << text;
}
