// The LAN bridge on veth ports named like the board's: members, WAN port,
// address, MAC, spanning tree, checked values, and the stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/services.h"
#include "network/lan_wan_support.h"
#include "network/network.h"
#include "network/wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

// Runs the LAN service as a child process on two veth ports and compares three outcomes: the nvram
// keys it wrote, the kernel's view of links and addresses, and the trace of commands it ran. The
// fixture seeds nvram for one WAN port and one LAN port; a test changes the keys it is about and
// then calls lan("start"). The closing MAC repair test uses no fixture: it calls apply_lan_mac in
// this process on a bridge it adds itself. Nvram, the board file and the trace persist between
// calls, so tests that loop reset what the next round depends on.
const char full_list[] = "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";

class Lan : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp0");
        add_veth("ixp1");
        wan_test::stub_command("gratarp");
        wan_test::stub_command("ead");
        // The wrapper records the call and then runs the real ifconfig, so a test can compare the
        // exact command list and still find the real flags and MTU on the link.
        record_calls("ifconfig", "/usr/sbin/ifconfig");
        nvram_set("lan_ipaddr", "192.168.7.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("lan_gateway", "0.0.0.0");
        nvram_set("wan_proto", "dhcp");
        // This overrides the board's own choice. With the key empty, board 0 takes ixp1 as its WAN
        // port, as the first row of WanPortChoice shows.
        nvram_set("wan_ifname2", "ixp0");
        nvram_set("et0macaddr_safe", "02:11:22:33:44:50");
        // Tests compare complete call lists, so anything the setup left in the trace has to go
        // first.
        clear_trace();
    }
    // The result carries the exit status and the captured stderr, where the service reports each
    // port it looks at.
    run_result lan(const char *op) { return run_capture({"/sbin/service", "lan", op}); }
};

} // namespace

TEST_F(Lan, StartBridgesLanPortKeepsWanOutAndStopRemovesBridge) {
    // An address that differs from et0macaddr_safe (02:11:22:33:44:50) shows further down that
    // et0macaddr was filled from the port and not from that key.
    set_hwaddr("ixp0", "02:00:00:00:00:0A");
    nvram_set("router_name", "gw7");
    run_result r = lan("start");
    EXPECT_EQ(r.status, 0);

    EXPECT_TRUE(is_bridged_in("ixp1", "br0")) << link_line("ixp1");
    // The pattern names no bridge, so it also fails if the WAN port was put into a bridge other
    // than br0.
    EXPECT_EQ(link_line("ixp0").find(" master "), std::string::npos) << link_line("ixp0");
    EXPECT_TRUE(has_flag("br0", "UP")) << link_line("br0");
    EXPECT_TRUE(has_flag("br0", "PROMISC")) << link_line("br0");
    EXPECT_TRUE(has_flag("ixp1", "UP"));
    EXPECT_NE(addr_line("br0").find("inet 192.168.7.1/24 "), std::string::npos) << addr_line("br0");
    EXPECT_NE(addr_line("lo").find("inet 127.0.0.1/8 "), std::string::npos);

    EXPECT_EQ(nvram_safe_get("lan_ifname"), "br0");
    EXPECT_EQ(nvram_safe_get("wan_ifname"), "ixp0");
    EXPECT_EQ(nvram_safe_get("wan_ifnames"), "ixp0");
    // The stored list keeps the WAN port and names the fixture never creates; being listed does
    // not mean being bridged.
    EXPECT_EQ(nvram_safe_get("lan_ifnames"), full_list);
    EXPECT_EQ(nvram_safe_get("et0macaddr"), "02:00:00:00:00:0A"); // filled from ixp0
    // An empty read alone would not tell a key stored empty from an absent one, hence the separate
    // check that the key exists.
    EXPECT_EQ(nvram_safe_get("sta_ifname"), "");
    EXPECT_TRUE(nvram_exists("sta_ifname"));
    EXPECT_EQ(nvram_safe_get("net.ipv4.neigh.default.gc_interval"), "120");
    // lan_hwaddr is filled once from the bridge and the bridge keeps it.
    std::string lan_mac = nvram_safe_get("lan_hwaddr");
    // Six two-digit groups and five colons make 17 characters. This rules out an empty value,
    // which the comparison with the bridge below could not do if mac_of came back empty as well.
    EXPECT_EQ(lan_mac.size(), 17u);
    EXPECT_EQ(mac_of("br0"), lan_mac);

    // Both ports are checked, only the LAN port is bridged.
    EXPECT_NE(r.err.find("check ixp0\ncheck ixp1\nname=[ixp1] lan_ifname=[br0]\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("name=[ixp0]"), std::string::npos);

    // Unlike the bridge, ead is given both ports, the WAN port included.
    EXPECT_EQ(calls_of("ead"), std::vector<std::string>{"ead -d ixp0 -d ixp1 -B"});
    // Only the bridged port is taken down and up around its settings.
    EXPECT_EQ(calls_of("ifconfig ixp1"),
              (std::vector<std::string>{"ifconfig ixp1 down", "ifconfig ixp1 mtu 1500",
                                        "ifconfig ixp1 txqueuelen 1000", "ifconfig ixp1 up"}));
    EXPECT_TRUE(calls_of("ifconfig ixp0").empty());
    // The whole list is compared, so both promisc calls are expected and one more ifconfig call on
    // br0 would fail the test.
    EXPECT_EQ(calls_of("ifconfig br0"),
              (std::vector<std::string>{"ifconfig br0 promisc", "ifconfig br0 promisc"}));
    EXPECT_EQ(calls_of("gratarp"), std::vector<std::string>{"gratarp br0"});
    // Radios are torn down before and configured after the members, then the
    // routes are set.
    expect_trace_order({"step start_deconfigurewifi", "ifconfig ixp1 down", "ifconfig ixp1 up",
                        "step start_configurewifi", "step start_set_routes"});
    // The hosts file names the router at the LAN address.
    EXPECT_NE(read_text("/tmp/hosts").find("192.168.7.1\tgw7\n"), std::string::npos)
        << read_text("/tmp/hosts");

    // Stopping deletes br0 itself, while the port is released from it and left down.
    r = lan("stop");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(ifexists("br0"));
    EXPECT_FALSE(has_flag("ixp1", "UP"));
    EXPECT_EQ(link_line("ixp1").find(" master "), std::string::npos);
}

// The WAN port is the one kept out of br0, so each row pairs a choice of WAN port with the
// membership that follows from it. With "disabled", wan_ifname ends up empty even though
// wan_ifname2 names ixp0, and both ports are bridged.
TEST_F(Lan, WanPortChoice) {
    struct row {
        const char *what;
        int board;
        const char *proto;
        const char *wan_ifname2;
        const char *wan;         // wan_ifname afterwards
        const char *lan_ifnames; // nullptr: the full list
        bool ixp0_bridged, ixp1_bridged;
    };
    // On board 10511 the LAN list lacks ixp1 and ixp0 is the WAN port, so neither joins the
    // bridge. Board 11018 picks the same WAN port but keeps the full list, so ixp1 is bridged
    // there.
    const row rows[] = {
        {"default board", 0, "dhcp", "", "ixp1", nullptr, true, false},
        {"override", 0, "dhcp", "ixp0", "ixp0", nullptr, false, true},
        {"board 10511", 10511, "pppoe", "", "ixp0", "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm",
         false, false},
        {"board 11018", 11018, "static", "", "ixp0", nullptr, false, true},
        {"disabled", 0, "disabled", "ixp0", "", nullptr, true, true},
    };
    for (const row &c : rows) {
        set_board(c.board);
        nvram_set("wan_proto", c.proto);
        nvram_set("wan_ifname2", c.wan_ifname2);
        run_result r = lan("start");
        EXPECT_EQ(nvram_safe_get("wan_ifname"), c.wan) << c.what;
        EXPECT_EQ(nvram_safe_get("wan_ifnames"), c.wan) << c.what;
        EXPECT_EQ(nvram_safe_get("lan_ifnames"), c.lan_ifnames ? c.lan_ifnames : full_list)
            << c.what;
        EXPECT_EQ(is_bridged_in("ixp0", "br0"), c.ixp0_bridged) << c.what;
        EXPECT_EQ(is_bridged_in("ixp1", "br0"), c.ixp1_bridged) << c.what;
        // The veth ixp1 exists in this row too; it is the board's list that keeps the service from
        // even checking it.
        if (c.board == 10511) {
            EXPECT_EQ(r.err.find("check ixp1"), std::string::npos);
        }
        // The next row has to start without br0, or membership left from this row could pass for
        // its result.
        lan("stop");
        EXPECT_FALSE(ifexists("br0")) << c.what;
    }
}

TEST_F(Lan, UnbridgedPortGetsItsOwnAddress) {
    nvram_set("ixp1_bridged", "0");
    nvram_set("ixp1_ipaddr", "10.9.9.1");
    nvram_set("ixp1_netmask", "255.255.255.0");
    lan("start");
    EXPECT_FALSE(is_bridged_in("ixp1", "br0"));
    EXPECT_TRUE(has_flag("ixp1", "UP"));
    EXPECT_NE(addr_line("ixp1").find("inet 10.9.9.1/24 "), std::string::npos) << addr_line("ixp1");
    // The port that has its own address is announced before the bridge. In the bridged case of the
    // first test only br0 is announced.
    EXPECT_EQ(calls_of("gratarp"), (std::vector<std::string>{"gratarp ixp1", "gratarp br0"}));
}

TEST_F(Lan, PortJoinsTheBridgeItsEntryNames) {
    // The test adds br1 itself, so the port has a bridge to join besides br0.
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    // The first two fields of an entry are the bridge and the port. ixp0 has no entry, and
    // getBridge answers br0 for it.
    nvram_set("bridgesif", "br1>ixp1>1>0>1>100");
    lan("start");
    EXPECT_TRUE(is_bridged_in("ixp1", "br1")) << link_line("ixp1");
    EXPECT_EQ(getBridge("ixp1"), "br1");
    EXPECT_EQ(getBridge("ixp0"), "br0");
}

TEST_F(Lan, BridgeMacFromLanHwaddr) {
    // With the key set beforehand the address goes from nvram to the bridge, the reverse of the
    // first start, where the empty key is filled from the bridge.
    nvram_set("lan_hwaddr", "02:12:34:56:78:9A");
    lan("start");
    EXPECT_EQ(mac_of("br0"), "02:12:34:56:78:9A");
    EXPECT_EQ(nvram_safe_get("lan_hwaddr"), "02:12:34:56:78:9A");
    // A second start keeps it.
    lan("stop");
    lan("start");
    EXPECT_EQ(mac_of("br0"), "02:12:34:56:78:9A");
}

TEST_F(Lan, PortSettingsApplied) {
    nvram_set("ixp1_mtu", "1400");
    nvram_set("ixp1_txq", "321");
    nvram_set("ixp1_hwaddr", "02:aa:bb:cc:dd:01");
    nvram_set("lan_gateway", "192.168.7.254");
    // The last two fields are seconds, while ip prints hundredths of a second: 10 shows up below
    // as forward_delay 1000 and 12 as max_age 1200.
    nvram_set("bridges", "br0>STP>32768>1500>10>12");
    lan("start");
    EXPECT_EQ(mtu_of("ixp1"), 1400);
    // Exactly one call is expected, so the default of 1000 must not be applied before the
    // configured 321.
    EXPECT_EQ(calls_of("ifconfig ixp1 txqueuelen"),
              std::vector<std::string>{"ifconfig ixp1 txqueuelen 321"});
    // The key was given in lower case; mac_of returns upper case, so the expected text differs
    // from the input only in its letters.
    EXPECT_EQ(mac_of("ixp1"), "02:AA:BB:CC:DD:01");
    EXPECT_TRUE(is_bridged_in("ixp1", "br0"));
    std::string routes = run_capture({"ip", "-4", "route", "show", "default"}).out;
    EXPECT_NE(routes.find("default via 192.168.7.254 dev br0"), std::string::npos) << routes;
    std::string details = run_capture({"ip", "-d", "link", "show", "dev", "br0"}).out;
    EXPECT_NE(details.find("forward_delay 1000 "), std::string::npos) << details;
    EXPECT_NE(details.find("max_age 1200 "), std::string::npos) << details;
    EXPECT_NE(details.find("stp_state 1 "), std::string::npos) << details;
}

TEST_F(Lan, InvalidPortSettingsSkippedWithALogLine) {
    // The text begins with a usable number, so a parser that stops at the first non-digit would
    // accept 1400. The whole value has to be numeric.
    nvram_set("ixp1_mtu", "1400 x");
    nvram_set("ixp1_txq", "-5");
    nvram_set("ixp1_hwaddr", "02:aa:bb:cc:dd");
    // If this text reached a command line split at its blanks, the tail would name another device
    // for the route.
    nvram_set("lan_gateway", "192.168.7.254 dev lo");
    // The kernel gives a veth a random MAC, so the value to compare with has to be read before the
    // start.
    std::string before = mac_of("ixp1");
    lan("start");
    // A bad setting costs only that setting: the port still joins the bridge.
    EXPECT_TRUE(is_bridged_in("ixp1", "br0"));
    EXPECT_EQ(mtu_of("ixp1"), 1500);
    // With the keys unset, a start runs ifconfig with 1500 and 1000. A rejected value is not
    // replaced by those defaults; the call is left out altogether.
    EXPECT_TRUE(calls_of("ifconfig ixp1 txqueuelen").empty());
    EXPECT_TRUE(calls_of("ifconfig ixp1 mtu").empty());
    EXPECT_EQ(mac_of("ixp1"), before);
    EXPECT_EQ(run_capture({"ip", "-4", "route", "show", "default"}).out, "");
    EXPECT_TRUE(wait_log_contains("ixp1 mtu \"1400 x\" is no number, not set"));
    EXPECT_TRUE(wait_log_contains("ixp1 txqueuelen \"-5\" is no number, not set"));
    EXPECT_TRUE(wait_log_contains("ixp1_hwaddr is no MAC, ixp1 keeps its own"));
    EXPECT_TRUE(wait_log_contains("lan_gateway \"192.168.7.254 dev lo\" is no address"));
}

// On this board an et0macaddr of bare digits is replaced by the radio MAC minus one:
// 00:11:22:33:44:5a gives ...:59, and 00:11:22:33:45:00 borrows from the next byte to give
// 00:11:22:33:44:FF. Without a valid wl0_hwaddr, or when et0macaddr already has colons, it stays
// as it was.
TEST(LanMac, Board15895RepairOnlyFromAValidRadioMac) {
    struct row {
        const char *what;
        const char *et0;
        const char *wl0;
        bool repaired;
        const char *et0_after;
    };
    const row rows[] = {
        {"bare digits, radio MAC", "001122334455", "00:11:22:33:44:5a", true, "00:11:22:33:44:59"},
        {"bare digits, carry", "001122334455", "00:11:22:33:45:00", true, "00:11:22:33:44:FF"},
        {"bare digits, no radio MAC", "001122334455", "garbage", false, "001122334455"},
        {"bare digits, radio unset", "001122334455", "", false, "001122334455"},
        {"already a MAC", "00:11:22:33:44:55", "00:11:22:33:44:5A", false, "00:11:22:33:44:55"},
    };
    run_capture({"ip", "link", "add", "br0", "type", "bridge"});
    set_board(15895);
    for (const row &r : rows) {
        nvram_set("et0macaddr", r.et0);
        nvram_set("wl0_hwaddr", r.wl0);
        // The key must be absent, or apply_lan_mac would keep the value stored by the row before
        // instead of filling it.
        nvram_unset("lan_hwaddr");
        // This value serves as a marker: a repair removes the key, and a row without a repair must
        // leave it in place.
        nvram_set("wan_hwaddr", "02:00:00:00:00:99");
        clear_trace();
        apply_lan_mac("br0");
        EXPECT_EQ(nvram_safe_get("et0macaddr"), r.et0_after) << r.what;
        EXPECT_EQ(calls_of("event"), r.repaired ? std::vector<std::string>{"event 5 1 15"}
                                                : std::vector<std::string>{})
            << r.what;
        EXPECT_EQ(nvram_exists("wan_hwaddr"), !r.repaired) << r.what;
        if (r.repaired) {
            // The bridge MAC is derived again from the repaired base MAC.
            EXPECT_EQ(nvram_safe_get("lan_hwaddr"), r.et0_after) << r.what;
            EXPECT_EQ(mac_of("br0"), r.et0_after) << r.what;
        } else {
            // The bridge outlives the rows and may still carry the address a repaired row gave it,
            // so the expected value is read from the link and not written into the table.
            EXPECT_EQ(nvram_safe_get("lan_hwaddr"), mac_of("br0")) << r.what;
        }
    }
    EXPECT_TRUE(wait_log_contains("wl0_hwaddr is no MAC, et0macaddr left as it is"));
    // On other boards a bare et0macaddr stays.
    set_board(0);
    // These are the digits and the radio address of the first row, apart from letter case, so only
    // the board type can account for the different outcome.
    nvram_set("et0macaddr", "001122334455");
    nvram_set("wl0_hwaddr", "00:11:22:33:44:5A");
    clear_trace();
    apply_lan_mac("br0");
    EXPECT_EQ(nvram_safe_get("et0macaddr"), "001122334455");
    EXPECT_TRUE(calls_of("event").empty());
}
