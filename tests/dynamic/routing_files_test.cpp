// The routing suite's files: what they say for the main settings, that the
// FRR daemon reading each takes every line, and that no setting can add a
// line of its own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/routing_conf.h"
#include "services/routing_daemons.h"

using namespace dynamic_test;

namespace {

// With these modes on, expect_frr_accepts_all can ask for the file of every daemon in the suite.
const char *const all_modes = "gateway ospf ospf6 bgp router";

// Settings are written in three layers, each over the one before: the router's base, the values
// that give RIP and BGP something to say, then the test's own. start_zebra comes last because it
// builds the files from what is stored at that moment.
void start_all_modes(const settings &extra) {
    router_settings({{"wk_mode", all_modes},
                     {"dr_lan_tx", "2"},
                     {"dr_wan_rx", "2"},
                     {"routing_bgp_as", "65001"},
                     {"routing_bgp_neighbor_ip", "198.51.100.1"},
                     {"routing_bgp_neighbor_as", "65002"}});
    set_all(extra);
    start_zebra();
}

// Every file the start wrote, as the daemon reading it finds it.
void expect_frr_accepts_all() {
    for (const routing_daemon &d : suite_daemons) {
        // A failed ASSERT here leaves only this function, not the test that called it, so the
        // daemons after the missing file go unchecked while the test runs on and is still reported
        // as failed.
        ASSERT_TRUE(f_exists(d.file)) << d.file;
        // The file's text is added to the message because the complaints alone may not show which
        // setting led to the line.
        EXPECT_EQ(frr_complaints(d.name, read_text(d.file)), "") << d.file << ":\n"
                                                                 << read_text(d.file);
    }
}

// ---- What the files say ------------------------------------------------------

TEST(RoutingFiles, OspfCoversTheWanAndTheLan) {
    router_links();
    start_all_modes({{"zebra_log", "1"}, {"ospfd_default_route", "1"}});
    EXPECT_EQ(read_text("/tmp/ospfd.conf"), "interface ixp0\n"
                                            "interface br0\n"
                                            "router ospf\n"
                                            " passive-interface lo\n"
                                            " passive-interface br0:0\n"
                                            " ospf router-id 192.168.1.1\n"
                                            " redistribute kernel metric-type 1\n"
                                            " redistribute connected metric-type 1\n"
                                            " redistribute static metric-type 1\n"
                                            " network 198.51.100.7/24 area 0.0.0.0\n"
                                            " network 192.168.1.1/24 area 0.0.0.0\n"
                                            " default-information originate\n"
                                            "hostname qzrouter\n"
                                            "!\n"
                                            "log file /var/log/ospf.log\n"
                                            "!\n"
                                            "line vty\n"
                                            "!\n");
    EXPECT_EQ(read_text("/tmp/ospf6d.conf"), "!\n!\n!\n!\n"
                                             "interface br0\n!\n"
                                             "interface ixp0\n"
                                             "router ospf6\n"
                                             " redistribute kernel\n"
                                             " redistribute connected\n"
                                             " redistribute static\n"
                                             "!\nlog file /var/log/ospf6.log\n"
                                             "!\nline vty\n!\n");
    expect_frr_accepts_all();
}

TEST(RoutingFiles, OspfTakesUnbridgedPortsAndOtherBridges) {
    router_links();
    run_ok({"ip", "link", "add", "br1", "type", "bridge"});
    // Both ends of the pair stay in this namespace, so eth2p is a real interface with an address
    // of its own. Its absence from the file then comes from the settings and not from a missing
    // link.
    run_ok({"ip", "link", "add", "eth2", "type", "veth", "peer", "name", "eth2p"});
    start_all_modes({{"eth2_bridged", "0"},
                     {"eth2_ipaddr", "10.2.0.1"},
                     {"eth2_netmask", "255.255.0.0"},
                     {"br1_ipaddr", "10.1.0.1"},
                     {"br1_netmask", "255.255.255.0"},
                     // Bridged: not an interface of its own.
                     {"eth2p_ipaddr", "10.3.0.1"},
                     {"eth2p_netmask", "255.255.255.0"}});
    const std::string conf = read_text("/tmp/ospfd.conf");
    for (const char *line : {"interface eth2", "interface br1", " network 10.2.0.1/16 area 0.0.0.0",
                             " network 10.1.0.1/24 area 0.0.0.0"})
        EXPECT_TRUE(has_line(conf, line)) << line << " in\n" << conf;
    // The search is for a part of the text, so it covers interface and network lines alike. The
    // wanted line "interface eth2" does not contain "eth2p" and cannot trip it.
    EXPECT_EQ(conf.find("eth2p"), std::string::npos) << conf;
    expect_frr_accepts_all();
}

// Sends version 2 on the LAN and nothing else: filters for everything "0".
TEST(RoutingFiles, RipSendsAndReceivesWhatTheVersionsSay) {
    router_links();
    router_settings({{"wk_mode", "router"}, {"dr_lan_tx", "2"}});
    start_zebra();
    // Of the four directions only sending on br0 has a version, so br0 gets a send line and no
    // "out" filter. The other three each get a distribute-list on "private", the list that denies
    // everything. The second "router rip" is needed because the interface blocks before it have
    // left the router's block.
    EXPECT_EQ(read_text("/tmp/ripd.conf"), "router rip\n"
                                           "  network br0\n"
                                           "  network ixp0\n"
                                           "redistribute connected\n"
                                           "interface br0\n"
                                           "  ip rip send version 2\n"
                                           "interface ixp0\n"
                                           "router rip\n"
                                           "  distribute-list private in  br0\n"
                                           "  distribute-list private out ixp0\n"
                                           "  distribute-list private in  ixp0\n"
                                           "access-list private deny any\n");
    EXPECT_EQ(frr_complaints("ripd", read_text("/tmp/ripd.conf")), "");
}

// No WAN interface: its version lines would land in the LAN's block.
TEST(RoutingFiles, RipWithoutWanInterfaceHasNoWanLines) {
    router_links();
    // wan_ifname still holds ixp0 from the base settings; it is the disabled protocol that takes
    // the WAN away. Both WAN versions are set on purpose, so that a line written for them would
    // show.
    router_settings({{"wk_mode", "router"},
                     {"wan_proto", "disabled"},
                     {"dr_lan_rx", "1 2"},
                     {"dr_wan_tx", "2"},
                     {"dr_wan_rx", "2"}});
    start_zebra();
    // Receiving has "1 2", which is copied into one line with both versions. Sending on the LAN
    // has no version set here, so br0 gets the "out" filter, and nothing names ixp0.
    EXPECT_EQ(read_text("/tmp/ripd.conf"), "router rip\n"
                                           "  network br0\n"
                                           "redistribute connected\n"
                                           "interface br0\n"
                                           "  ip rip receive version 1 2\n"
                                           "router rip\n"
                                           "  distribute-list private out br0\n"
                                           "access-list private deny any\n");
    EXPECT_EQ(frr_complaints("ripd", read_text("/tmp/ripd.conf")), "");
}

TEST(RoutingFiles, BgpAnnouncesLanAndWanToItsNeighbour) {
    router_links();
    start_all_modes({});
    // bgpd takes no interface for a peer: no "neighbor br0 local-as" lines.
    EXPECT_EQ(read_text("/tmp/bgpd.conf"), "router bgp 65001\n"
                                           "  network 192.168.1.1/24\n"
                                           "  network 198.51.100.7/24\n"
                                           "neighbor 198.51.100.1 remote-as 65002\n"
                                           "access-list all permit any\n");
    EXPECT_EQ(frr_complaints("bgpd", read_text("/tmp/bgpd.conf")), "");
}

TEST(RoutingFiles, StoredTextIsUsedVerbatimAndZebraIsStillWritten) {
    router_links();
    const std::string stored = "router ospf\n network 10.0.0.0/8 area 0.0.0.0\n";
    // zebra_log is on to show how the two stored texts differ. The one for ospfd is used as it
    // stands, without a log line, while zebra's file gets the log line first and the stored text
    // after it.
    start_all_modes({{"ospfd_copt", "1"},
                     {"ospfd_conf", stored},
                     {"zebra_copt", "1"},
                     {"zebra_log", "1"},
                     {"zebra_conf", "hostname core\n"}});
    EXPECT_EQ(read_text("/tmp/ospfd.conf"), stored);
    EXPECT_EQ(read_text("/tmp/zebra.conf"), "log file /var/log/zebra.log\nhostname core\n");
    expect_frr_accepts_all();
}

// This mode is why frr_complaints gives the daemons a copy with mode 0644: they read as the frr
// user, who could not open a file that only its owner may read.
TEST(RoutingFiles, FilesAreReadableByRootAlone) {
    router_links();
    start_all_modes({});
    for (const routing_daemon &d : suite_daemons) {
        struct stat st {};
        ASSERT_EQ(stat(d.file, &st), 0) << d.file;
        // st_mode also holds the file's type, so the mask keeps just the permission bits before
        // they are compared with read and write for the owner.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << d.file;
    }
}

// The WDS links of an access point, and a passive one, as ospf6d reads them.
TEST(RoutingFiles, Ospf6CoversTheWdsLinksOfEachRadio) {
    // The first link is plain and gets its cost of 10. The second has a line break in its
    // description and a cost above 65535, the highest OSPF allows, so it keeps its interface line
    // but loses both values. The third is switched off. The "-1" for wl_wds1_ospf gives the
    // passive block, and wlan1 is a station, so its link does not appear although it is enabled.
    router_settings({{"wlan0_mode", "ap"},
                     {"wlan0_br1_enable", "1"},
                     {"wlan0_wds1_enable", "1"},
                     {"wlan0_wds1_if", "wlan0.wds1"},
                     {"wlan0_wds1_desc", "barn"},
                     {"wlan0_wds1_ospf", "10"},
                     {"wlan0_wds2_enable", "1"},
                     {"wlan0_wds2_if", "wlan0.wds2"},
                     {"wlan0_wds2_desc", "shed\nrouter bgp 1"},
                     {"wlan0_wds2_ospf", "70000"},
                     {"wlan0_wds3_enable", "0"},
                     {"wlan0_wds3_if", "wlan0.wds3"},
                     {"wl_wds1_ospf", "-1"},
                     {"wl_wds1_if", "wlan0.wds1"},
                     {"wlan1_mode", "sta"},
                     {"wlan1_wds1_enable", "1"},
                     {"wlan1_wds1_if", "wlan1.wds1"}});
    // The text is built directly from the settings, without a start, so no links are made first
    // and no file is read back.
    const std::string conf = ospf6d_conf_text(2);
    EXPECT_EQ(conf, "!\n!\n!\n!\n"
                    "interface br0\n!\n"
                    "interface ixp0\n"
                    "!\n! 'Subnet' WDS bridge\ninterface br1\n"
                    "!\n! WDS: barn\ninterface wlan0.wds1\n ip ospf cost 10\n"
                    "!\n! WDS: \ninterface wlan0.wds2\n"
                    "!\n"
                    "!\n"
                    "interface wlan0.wds1\n ipv6 ospf6 passive\n!\n"
                    "router ospf6\n redistribute kernel\n redistribute connected\n"
                    " redistribute static\n"
                    "!\nline vty\n!\n");
    EXPECT_EQ(frr_complaints("ospf6d", conf), "");
    // The refused cost must also be reported under its key, so that whoever set it can find out
    // why the line is missing.
    EXPECT_TRUE(wait_log_contains("wlan0_wds2_ospf left out"));
}

// ---- Values from the settings ------------------------------------------------

struct hostile_case {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    settings values;
    const char *never; // text no file may hold
};
// GoogleTest finds this function through the type's namespace and prints the case's name in its
// messages; without it the struct would be shown as raw bytes.
void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.name;
}

// A value is refused whole, not cut at the bad character: for "ixp0\nrouter rip" even "network
// ixp0" must be missing. The two masks have no prefix length, and the text looked for is the /0
// that a fallback to zero would write. Each forbidden text must also be one that a good file never
// holds, which is why "passive" has a line break after it: the regular "passive-interface lo"
// would match otherwise.
const hostile_case hostile_cases[] = {
    {"router_name_line_break", {{"router_name", "qz\npassword x"}}, "password"},
    {"lan_address_line_break", {{"lan_ipaddr", "192.168.1.1\nrouter bgp 7"}}, "router bgp 7"},
    {"wan_mask_not_contiguous", {{"wan_netmask", "255.0.255.0"}}, "/0 area"},
    {"wan_mask_empty", {{"wan_netmask", ""}}, "198.51.100.7/0"},
    {"rip_version_line_break", {{"dr_lan_tx", "2\n  ip rip split-horizon"}}, "split-horizon"},
    {"neighbour_line_break",
     {{"routing_bgp_neighbor_ip", "198.51.100.1\nneighbor 10.0.0.9 remote-as 9"}},
     "10.0.0.9"},
    {"neighbour_as_word", {{"routing_bgp_neighbor_as", "65002 password x"}}, "password"},
    {"lan_interface_word", {{"lan_ifname", "br0 passive"}}, "passive\n"},
    {"wan_interface_line_break", {{"wan_ifname", "ixp0\nrouter rip"}}, "network ixp0\n"},
};

// Empty because it only carries the parameter; each case builds its own settings and links in the
// test body.
class RoutingValues : public testing::TestWithParam<hostile_case> {};

TEST_P(RoutingValues, NeverAddALineAndTheDaemonsTakeTheRest) {
    const hostile_case &c = GetParam();
    router_links();
    start_all_modes(c.values);
    // One refused value must not stop the suite, so the watcher has to be started exactly once. If
    // it was not, the test ends here, before it reads files that may not have been written.
    ASSERT_EQ(calls_of("watchquagga").size(), 1u);
    // Every file is searched, not just the obvious one, since a setting can go into several: the
    // LAN address is in the files for OSPF and BGP.
    for (const routing_daemon &d : suite_daemons)
        EXPECT_EQ(read_text(d.file).find(c.never), std::string::npos) << d.file << ":\n"
                                                                      << read_text(d.file);
    // Leaving a value out could still spoil the lines around it, so the real daemons have to
    // accept what is left.
    expect_frr_accepts_all();
    // Only the common part of the message is looked for, because the key in front of it differs
    // from case to case.
    EXPECT_TRUE(wait_log_contains(" left out: "));
}

INSTANTIATE_TEST_SUITE_P(Hostile, RoutingValues, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<hostile_case> &i) {
                             // Names each test after its case; by default GoogleTest would number
                             // them, and a failure would have to be counted out in the table.
                             return i.param.name;
                         });

} // namespace
