// The VNC repeater: its two WAN ports in the INPUT chain, its configuration,
// and what its stop removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

// The expected file, compared as a whole. Its viewerport 5900 and serverport 5500 are the two
// ports that the firewall rules below have to open; a change to one side needs the other.
constexpr char repeater_ini[] = "[general]\nviewerport=5900\nserverport=5500\n"
                                "ownipaddress=0.0.0.0\nmaxsessions=100\nrunasuser=root\n"
                                "allowedmodes=3\nlogginglevel=1\n[mode1]\n"
                                "allowedmode1serverport=0\nrequirelistedserver=0\n"
                                "srvListAllow0=0.0.0.0\n[mode2]\nrequirelistedid=0\n"
                                "[eventinterface]\nuseeventinterface=false\n";

// Lists the rules of the INPUT chain in order. "iptables -S INPUT" prints the chain's policy as a
// "-P" line first, and the "-A INPUT" prefix test drops it, so a chain without rules gives an
// empty list.
std::vector<std::string> input_rules() {
    const run_result r = run_capture({"iptables", "-S", "INPUT"});
    // Records a failure if iptables itself fails. Otherwise the empty list it leads to could pass
    // for a chain with nothing open.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rules;
    for (const std::string &line : split_words(r.out, '\n'))
        if (line.rfind("-A INPUT", 0) == 0) rules.push_back(line);
    return rules;
}

// Written the way iptables prints rules back, including the "-m tcp" it adds. The order counts,
// because the lists are compared element by element.
const std::vector<std::string> open_ports = {
    "-A INPUT -i eth1 -p tcp -m tcp --dport 5500 -j ACCEPT",
    "-A INPUT -i eth1 -p tcp -m tcp --dport 5900 -j ACCEPT",
};

} // namespace

TEST(VncRepeater, OpensItsPortsOnceWritesItsFileAndStarts) {
    factory_settings({{"wan_ifname", "eth1"}, {"vncr_enable", "1"}});
    start_vncrepeater();
    start_vncrepeater(); // a start is also a restart: the rules are not doubled
    EXPECT_EQ(input_rules(), open_ports);
    EXPECT_EQ(read_text("/tmp/vncrepeater.ini"), repeater_ini);
    // Both starts launch the program, so two identical calls are expected although the rules
    // appear once.
    EXPECT_EQ(wait_calls_of("repeater", 2),
              std::vector<std::string>(2, "repeater /tmp/vncrepeater.ini"));
    EXPECT_TRUE(wait_log_contains("daemon successfully started"));
}

TEST(VncRepeater, StopClosesThePortsEndsItAndDropsTheSnapshot) {
    factory_settings({{"wan_ifname", "eth1"}, {"vncr_enable", "1"}});
    start_vncrepeater();
    // Takes the snapshot while the settings are unchanged, so the nonzero result at the end shows
    // that the stop dropped it.
    nvram_states(vncrepeater_deps_keys);
    fake_daemon("repeater");
    stop_vncrepeater();
    EXPECT_TRUE(input_rules().empty());
    EXPECT_TRUE(wait_gone("repeater"));
    EXPECT_NE(nvram_states(vncrepeater_deps_keys), 0) << "the snapshot survived the stop";
}

TEST(VncRepeater, OffMeansStoppedAndNothingOpen) {
    factory_settings({{"wan_ifname", "eth1"}, {"vncr_enable", "1"}});
    start_vncrepeater();
    // Waits until the first launch is recorded. Without this, its call could arrive after the
    // trace is cleared and look like a launch by the second start.
    wait_calls_of("repeater", 1);
    fake_daemon("repeater");
    nvram_set("vncr_enable", "0");
    clear_trace();
    start_vncrepeater();
    EXPECT_TRUE(input_rules().empty());
    EXPECT_TRUE(wait_gone("repeater"));
    EXPECT_TRUE(calls_of("repeater").empty());
}

// A WAN name that is no interface name opens nothing; the repeater still
// serves the LAN.
TEST(VncRepeater, NoUsableWanInterfaceOpensNothing) {
    // One name is empty, the other carries extra iptables words that would become part of a rule
    // if they were passed on.
    for (const char *wan : {"", "eth1 -j ACCEPT -I INPUT"}) {
        factory_settings({{"wan_ifname", wan}, {"vncr_enable", "1"}});
        // Drops the calls of the previous round, so that the count of one below belongs to this
        // WAN name.
        clear_trace();
        start_vncrepeater();
        EXPECT_TRUE(input_rules().empty()) << wan;
        EXPECT_EQ(wait_calls_of("repeater", 1).size(), 1u) << wan;
    }
    EXPECT_TRUE(wait_log_contains("wan interface: entry \"eth1 -j ACCEPT -I INPUT\" left out"));
}
