// The radio configuration as the commands it runs (iw, iwconfig, ifconfig,
// hostapd, wpa_supplicant from the trace) and the bridge membership the
// kernel shows: an access point with two BSSes, a repeater, a plain station,
// several radios sharing one hostapd, the tear-down, the mesh parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"
#include "wireless/wireless.h"
#include "wireless/wl_support.h"

namespace {

using wl_test::apply;
using wl_test::settings;
using lines = std::vector<std::string>;

// With -o, ip prints one line per interface, which the searches below rely on. For a missing
// interface the output is empty, as the error goes to standard error, so "" means that it does not
// exist.
std::string link_of(const std::string &name) {
    return run_capture({"ip", "-o", "link", "show", "dev", name}).out;
}
// The spaces on both sides keep a bridge such as br01 from matching.
bool bridged_in_br0(const std::string &name) {
    return link_of(name).find(" master br0 ") != std::string::npos;
}

// Waits up to 3 s for a background program's call.
std::string launched(const std::string &prefix) {
    // 300 rounds of 10 ms make the 3 s. The first matching line is returned whole, so a caller can
    // compare all its arguments; on a timeout the "" makes that comparison fail.
    for (int i = 0; i < 300; ++i) {
        for (const std::string &l : sandbox_trace())
            if (l.rfind(prefix, 0) == 0) return l;
        usleep(10000);
    }
    return "";
}

class Radios : public ::testing::Test {
  protected:
    void SetUp() override {
        wl_test::use_radios(wl_test::radio_line(0));
        wl_test::iw_makes_interfaces();
        stand_in("hostapd");
        stand_in("wpa_supplicant");
        write_text("/qz/stubs/ifconfig",
                   "#!/bin/sh\nline=ifconfig\nfor a; do line=\"$line $a\"; done\n"
                   "exec 9>>/qz/trace\nflock 9\nprintf '%s\\n' \"$line\" >&9\nexec 9>&-\n"
                   "exec /usr/sbin/ifconfig \"$@\"\n",
                   0755);
        // The result is not checked, so a br0 that already exists does not fail the test.
        run_capture({"ip", "link", "add", "br0", "type", "bridge"});
        run_capture({"ip", "link", "set", "br0", "up"});
        apply({{"lan_ifname", "br0"}, {"wlan0_net_mode", "mixed"}, {"wlan0_channel", "2412"}});
        // Has to come last: the tests compare complete call lists, which must not contain calls
        // made during the set-up.
        clear_trace();
    }
    // Does not judge the exit status; the tests assert it themselves.
    run_result service(const char *name, const char *op = "start") {
        return run_capture({"/sbin/service", name, op});
    }
};

} // namespace

// Compares the complete list in order, so a command added, dropped or moved fails. The settings
// pick the special cases: distance 0 becomes "auto", where the repeater below, which sets none,
// gets 500, and the unknown country ends as DE.
TEST_F(Radios, AccessPointWithTwoBsses) {
    apply({{"wlan0_mode", "ap"},
           {"wlan0_vifs", "wlan0.1 wlan0.2"},
           {"wlan0_ssid", "main"},
           {"wlan0.1_ssid", "guests"},
           {"wlan0.2_ssid", "things"},
           {"wlan0_distance", "0"},
           {"wlan0_regdomain", "ATLANTIS"}});
    run_result r = service("configurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    const lines expected = {
        "iw reg set 00",
        "iw reg set DE", // a country getIsoName does not know
        "iw phy phy0 set antenna 3 3",
        "iw phy phy0 interface add wlan0 type managed",
        "iw phy phy0 set distance auto",
        "iw dev wlan0 set power_save off",
        "iwconfig wlan0 rts off",
        "iw dev wlan0 info", // the phy's VHT capabilities
        // hostapd makes the further BSSes itself
        "iw dev wlan0.1 set compr off",
        "iwconfig wlan0.1 rts off",
        "iw dev wlan0.2 set compr off",
        "iwconfig wlan0.2 rts off",
        "iw dev wlan0 set compr off",
        "iw phy phy0 set txpower fixed 1600",
        "hostapd -B -P /var/run/global_hostapd.pid /tmp/wlan0_hostap.conf",
        "iw reg set 00",
        "iw reg set DE",
        "iw phy phy0 set txpower fixed 1600",
        "ifconfig wlan0 0.0.0.0 up",
        "ifconfig wlan0 0.0.0.0 up",
        "ifconfig wlan0.1 0.0.0.0 up",
        "ifconfig wlan0.2 0.0.0.0 up",
        "iw dev wlan0 set txpower fixed 1600",
    };
    EXPECT_EQ(wl_test::radio_calls(), expected);
    EXPECT_TRUE(bridged_in_br0("wlan0")) << link_of("wlan0");
    // The newlines around each search text make it match a whole line; without the last one,
    // "interface=wlan0" would also be found in "interface=wlan0.1".
    const std::string conf = read_text("/tmp/wlan0_hostap.conf");
    EXPECT_NE(conf.find("\ninterface=wlan0\n"), std::string::npos);
    EXPECT_NE(conf.find("\nbss=wlan0.1\n"), std::string::npos);
    EXPECT_NE(conf.find("\nbss=wlan0.2\n"), std::string::npos);
    EXPECT_EQ(wl_test::hostapd_verdict("/tmp/wlan0_hostap.conf"), "") << conf;
    EXPECT_TRUE(f_exists("/tmp/wlan0_configured"));
    EXPECT_EQ(nvram_safe_get("wlan0_hwaddr"), "02:00:00:00:10:00");
}

// One radio is both a station on wlan0 and an access point on wlan0.1. Here hostapd does not
// create the extra interface, so an "interface add" for wlan0.1 is expected, and only the access
// point is brought up with ifconfig.
TEST_F(Radios, RepeaterStationWithAccessPoint) {
    apply({{"wlan0_mode", "sta"},
           {"wlan0_ssid", "upstream"},
           {"wlan0_akm", "psk2"},
           {"wlan0_wpa_psk", "upstream passphrase"},
           {"wlan0_vifs", "wlan0.1"},
           {"wlan0.1_mode", "ap"},
           {"wlan0.1_ssid", "repeated"}});
    run_result r = service("configurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    const lines expected = {
        "iw reg set 00",
        "iw reg set US",
        "iw phy phy0 set antenna 3 3",
        "iw phy phy0 interface add wlan0 type managed",
        "iw phy phy0 set distance 500",
        "iw dev wlan0 set power_save off",
        "iwconfig wlan0 rts off",
        // the first access point of a station radio opens the hostapd file
        "iw phy phy0 interface add wlan0.1 type managed",
        "iw dev wlan0 info",
        "iw dev wlan0.1 set compr off",
        "iwconfig wlan0.1 rts off",
        "iw dev wlan0 set compr off",
        "iw phy phy0 set txpower fixed 1600",
        "hostapd -B -P /var/run/global_hostapd.pid /tmp/wlan0_hostap.conf",
        "iw reg set 00",
        "iw reg set US",
        "iw phy phy0 set txpower fixed 1600",
        "ifconfig wlan0.1 0.0.0.0 up",
        "iw dev wlan0 set txpower fixed 1600",
    };
    // The list has no wpa_supplicant line, so that program is checked on its own through launched,
    // which allows for its start in the background.
    EXPECT_EQ(wl_test::radio_calls(), expected);
    // After hostapd: the station's supplicant, attached to the access point.
    EXPECT_EQ(launched("wpa_supplicant"),
              "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dnl80211 -iwlan0 -H "
              "/var/run/hostapd/wlan0.1 -c /tmp/wlan0_wpa_supplicant.conf");
    // hostapd runs once every radio has its file; the supplicant that attaches
    // to it starts after it.
    expect_trace_order({"step configure_radios", "iw phy phy0 interface add wlan0.1 type managed",
                        "step launch_hostapd",
                        "hostapd -B -P /var/run/global_hostapd.pid /tmp/wlan0_hostap.conf",
                        "step post_start_radios", launched("wpa_supplicant")});
    // Only the access point joins the bridge. A radio in "sta" mode stays outside, whereas the
    // "wet" station of the next test is a member.
    EXPECT_TRUE(bridged_in_br0("wlan0.1")) << link_of("wlan0.1");
    EXPECT_FALSE(bridged_in_br0("wlan0")) << link_of("wlan0");
    // The fixture configures 2412 MHz, yet the file must name 5500 MHz, which is channel (5500 -
    // 5000) / 5 = 100.
    const std::string conf = read_text("/tmp/wlan0_hostap.conf");
    // The station's supplicant moves the access point to the upstream channel.
    EXPECT_NE(conf.find("\nchannel=100\nfrequency=5500\n"), std::string::npos) << conf;
    EXPECT_NE(conf.find("\ninterface=wlan0.1\n"), std::string::npos) << conf;
    EXPECT_EQ(wl_test::hostapd_verdict("/tmp/wlan0_hostap.conf"), "") << conf;
    EXPECT_EQ(wl_test::supplicant_verdict("/tmp/wlan0_wpa_supplicant.conf"), "");
}

// With its only virtual interface disabled, the station must not be handled as a repeater: the
// supplicant gets -b br0 for the bridge and no -H, because there is no hostapd to attach to.
TEST_F(Radios, StationWithEveryVirtualInterfaceDisabledIsAPlainStation) {
    apply({{"wlan0_mode", "wet"},
           {"wlan0_ssid", "upstream"},
           {"wlan0_vifs", "wlan0.1"},
           {"wlan0.1_mode", "disabled"}});
    run_result r = service("configurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(launched("wpa_supplicant"),
              "wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dnl80211 -iwlan0 -c "
              "/tmp/wlan0_wpa_supplicant.conf");
    // The supplicant has been seen by now, and in the repeater's order hostapd comes before it, so
    // a hostapd call would already be in the trace.
    for (const std::string &l : sandbox_trace())
        EXPECT_EQ(l.rfind("hostapd", 0), std::string::npos) << l;
    EXPECT_TRUE(bridged_in_br0("wlan0"));
    EXPECT_FALSE(f_exists("/tmp/wlan0_hostap.conf"));
}

// One hostapd for every radio, files from the highest radio down, for any
// number of radios; a radio whose every BSS is refused is not named.
TEST_F(Radios, OneHostapdForEveryRadio) {
    // The rows cover two radios that both work, two with the lowest refused, and twelve with one
    // refused in the middle, which also brings in two-digit numbers.
    struct row {
        int radios;
        int refused; // radio whose BSS is refused, -1 none
    } rows[] = {{2, -1}, {2, 0}, {12, 5}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.radios);
        std::string table;
        for (int n = 0; n < r.radios; ++n) {
            table += wl_test::radio_line(n % 10);
            const std::string radio = "wlan" + std::to_string(n);
            apply({{radio + "_net_mode", "ng-only"}, {radio + "_channel", "2437"}});
            // "short" has five characters and a WPA passphrase needs at least eight, so psk2 gets
            // this BSS refused. The other radios have akm disabled and do not need the passphrase.
            // Writing both values in each row also undoes the refusal of the row before.
            apply({{radio + "_akm", n == r.refused ? "psk2" : "disabled"},
                   {radio + "_wpa_psk", "short"}});
        }
        wl_test::use_radios(table);
        clear_trace();
        ASSERT_EQ(service("configurewifi").status, 0);
        // For {2, 0} this ends as the command with /tmp/wlan1_hostap.conf alone. For {12, 5} the
        // files run from wlan11 to wlan6 and from wlan4 to wlan0. The order is by number; sorted
        // as text, wlan10 would stand next to wlan1.
        std::string expected = "hostapd -B -P /var/run/global_hostapd.pid";
        for (int n = r.radios - 1; n >= 0; --n)
            if (n != r.refused) expected += " /tmp/wlan" + std::to_string(n) + "_hostap.conf";
        lines hostapd;
        for (const std::string &l : wl_test::radio_calls())
            if (l.rfind("hostapd", 0) == 0) hostapd.push_back(l);
        // Comparing with a list of one also fails when hostapd is started once per radio.
        EXPECT_EQ(hostapd, lines{expected});
    }
}

TEST_F(Radios, TearDownRemovesInterfacesFilesAndMarkers) {
    apply({{"wlan0_mode", "ap"}, {"wlan0_vifs", "wlan0.1"}, {"wlan0.1_mode", "ap"}});
    // A repeater-like pair exists from an earlier run.
    run_capture({"iw", "phy", "phy0", "interface", "add", "wlan0", "type", "managed"});
    // Both interfaces must really exist, or the check at the end that wlan0.1 is gone would prove
    // nothing.
    run_capture({"iw", "phy", "phy0", "interface", "add", "wlan0.1", "type", "managed"});
    run_capture({"ip", "link", "set", "wlan0.1", "master", "br0"});
    write_text("/tmp/wlan0_hostap.conf", "old\n");
    write_text("/tmp/wlan0_wpa_supplicant.conf", "old\n");
    write_text("/tmp/wlan0_configured", "");
    write_text("/var/run/ath0.pid", "1\n");
    // Drops the iw calls that built the interfaces, leaving only those of the tear-down.
    clear_trace();
    run_result r = service("deconfigurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each interface is taken down before it is deleted, the radio's own first and then its
    // virtual one.
    EXPECT_EQ(wl_test::radio_calls(), (lines{"ifconfig wlan0 down", "iw dev wlan0 del",
                                             "ifconfig wlan0.1 down", "iw dev wlan0.1 del"}));
    EXPECT_EQ(link_of("wlan0.1"), "");
    for (const char *f : {"/tmp/wlan0_hostap.conf", "/tmp/wlan0_wpa_supplicant.conf",
                          "/tmp/wlan0_configured", "/var/run/ath0.pid"})
        EXPECT_FALSE(f_exists(f)) << f;
}

// Without radios the service must succeed and run no radio command, both with an empty table and
// with no table set.
TEST_F(Radios, NoRadioIsANoOp) {
    wl_test::use_radios("");
    run_result r = service("configurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(wl_test::radio_calls(), lines{});
    // And without the table: the kernel's nl80211, which this machine lacks.
    unsetenv("QZ_WIPHY_TABLE");
    invalidate_channelcache();
    EXPECT_EQ(getdevicecount(), 0);
    EXPECT_FALSE(is_mac80211("wlan0"));
    // run_capture copies the environment at each call, so this service also starts without
    // QZ_WIPHY_TABLE.
    EXPECT_EQ(service("configurewifi").status, 0);
    EXPECT_EQ(wl_test::radio_calls(), lines{});
}

// A stale pid file: its hostapd gets SIGTERM and ends before the new one
// starts; a pid now used by another program is left alone.
TEST_F(Radios, PreviousHostapdEndsFirst) {
    struct row {
        const char *argv0;
        bool signalled;
    } rows[] = {{"hostapd", true}, {"sleep", false}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.argv0);
        // Makes a process whose argv[0] is the row's name: exec -a sets it, and because bash is
        // replaced and not forked, the pid stays the one returned here.
        pid_t pid = fork();
        if (pid == 0) {
            execlp("bash", "bash", "-c", (std::string("exec -a ") + r.argv0 + " sleep 30").c_str(),
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        // Until both execs are done the pid runs under another name. This waits up to 200 times 10
        // ms, and the assertion after it stops the test if the name never appears.
        for (int i = 0; i < 200 && !process_is(pid, r.argv0); ++i)
            usleep(10000);
        ASSERT_TRUE(process_is(pid, r.argv0));
        write_text("/var/run/global_hostapd.pid", std::to_string(pid) + "\n");
        launch_hostapd({"/tmp/a.conf", "/tmp/b.conf"}, nullptr);
        int status = 0;
        // WNOHANG makes this a test of order: the pid comes back only if the process had already
        // ended when launch_hostapd returned. One that still runs gives 0.
        pid_t done = waitpid(pid, &status, WNOHANG);
        EXPECT_EQ(done == pid, r.signalled);
        // The process left alone would otherwise sleep on for the rest of its 30 seconds.
        if (done != pid) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    // The trace is not cleared between the rows, so there are two equal lines: the new hostapd
    // starts whether or not the old pid was signalled.
    EXPECT_EQ(wl_test::radio_calls(),
              (lines{"hostapd -B -P /var/run/global_hostapd.pid /tmp/a.conf /tmp/b.conf",
                     "hostapd -B -P /var/run/global_hostapd.pid /tmp/a.conf /tmp/b.conf"}));
}

// Parameters belong to each mesh interface: wlan0 gets its configured TTL of 31, while wlan0.1,
// which sets none, gets 5 and does not take over the radio's value. The access point wlan0.2 must
// not appear in any call.
TEST_F(Radios, MeshParameters) {
    apply({{"wlan0_mode", "mesh"},
           {"wlan0_mesh_ttl", "31"},
           {"wlan0_vifs", "wlan0.1 wlan0.2"},
           {"wlan0.1_mode", "mesh"},
           {"wlan0.2_mode", "ap"}});
    ASSERT_EQ(service("mesh_params", "main").status, 0);
    lines wlan0, vif;
    for (const std::string &l : wl_test::radio_calls()) {
        // The space after the name keeps the calls for wlan0.1 out of the list for wlan0.
        if (l.rfind("iw dev wlan0 ", 0) == 0) wlan0.push_back(l);
        if (l.rfind("iw dev wlan0.1 ", 0) == 0) vif.push_back(l);
        EXPECT_EQ(l.find("wlan0.2"), std::string::npos) << l;
    }
    // The size is asserted first because the checks below index into the list. They sample the
    // first, the last and two inner entries, which pins the order as well.
    ASSERT_EQ(wlan0.size(), 28u);
    EXPECT_EQ(wlan0.front(), "iw dev wlan0 set mesh_param mesh_fwding 1");
    EXPECT_EQ(wlan0[6], "iw dev wlan0 set mesh_param mesh_ttl 31");
    EXPECT_EQ(wlan0[18], "iw dev wlan0 set mesh_param mesh_sync_offset_max_neighor 10");
    EXPECT_EQ(wlan0.back(), "iw dev wlan0 set mesh_param mesh_connected_to_as 0");
    ASSERT_EQ(vif.size(), 28u);
    EXPECT_EQ(vif[6], "iw dev wlan0.1 set mesh_param mesh_ttl 5");

    // A radio switched off is skipped, without the wait.
    nvram_set("wlan0_net_mode", "disabled");
    clear_trace();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(service("mesh_params", "main").status, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // wlan0.1 is still in mesh mode, so the empty list shows that a disabled radio also silences
    // its virtual interfaces.
    EXPECT_EQ(wl_test::radio_calls(), lines{});
}

// WDS links of an access point and the second bridge br1, as the kernel shows
// them; a link with a peer that is no MAC is left out.
TEST_F(Radios, WdsLinksAndSecondBridge) {
    apply({{"wlan0_mode", "ap"},
           {"wlan0_br1_enable", "1"},
           {"wlan0_br1_ipaddr", "192.168.50.1"},
           {"wlan0_br1_netmask", "255.255.255.0"},
           {"wlan0_wds1_if", "wds1"},
           {"wlan0_wds1_enable", "1"},
           {"wlan0_wds1_hwaddr", "02:00:00:00:00:01"},
           {"wlan0_wds1_ipaddr", "192.168.60.1"},
           {"wlan0_wds1_netmask", "255.255.255.0"},
           {"wlan0_wds2_if", "wds2"},
           {"wlan0_wds2_enable", "2"},
           {"wlan0_wds2_hwaddr", "02:00:00:00:00:02"},
           {"wlan0_wds3_if", "wds3"},
           {"wlan0_wds3_enable", "3"},
           {"wlan0_wds3_hwaddr", "not a mac"}});
    ASSERT_EQ(service("configurewifi").status, 0);
    lines wds;
    for (const std::string &l : wl_test::radio_calls())
        if (l.find(" wds") != std::string::npos) wds.push_back(l);
    EXPECT_EQ(wds, (lines{"iw phy phy0 interface add wds1 type wds",
                          "iw dev wds1 set peer 02:00:00:00:00:01", "ifconfig wds1 0.0.0.0 up",
                          "iw phy phy0 interface add wds2 type wds",
                          "iw dev wds2 set peer 02:00:00:00:00:02", "ifconfig wds2 0.0.0.0 up",
                          "ifconfig wds1 192.168.60.1 broadcast 192.168.60.255 netmask "
                          "255.255.255.0 up",
                          "ifconfig wds2 up"}));
    EXPECT_NE(run_capture({"ip", "-o", "-4", "addr", "show", "dev", "br1"})
                  .out.find("inet 192.168.50.1/24"),
              std::string::npos);
    EXPECT_NE(link_of("wds2").find(" master br1 "), std::string::npos) << link_of("wds2");
    EXPECT_NE(run_capture({"ip", "-o", "-4", "addr", "show", "dev", "wds1"})
                  .out.find("inet 192.168.60.1/24 brd 192.168.60.255"),
              std::string::npos);
    // An empty answer means that wds3 was not created at all; the log must name the setting that
    // caused it.
    EXPECT_EQ(link_of("wds3"), "");
    EXPECT_TRUE(wait_log_contains("wlan0_wds3_hwaddr is no MAC"));
}

// A virtual interface is the one its radio lists, whatever its name: that
// name is created, served by hostapd with its own settings, and bridged.
TEST_F(Radios, ListedNameIsTheInterfaceConfiguredAndBridged) {
    apply({{"wlan0_mode", "wet"},
           {"wlan0_ssid", "upstream"},
           {"wlan0_vifs", "guest"},
           {"guest_mode", "ap"},
           {"guest_ssid", "guests"}});
    ASSERT_EQ(service("configurewifi").status, 0);
    const lines calls = wl_test::radio_calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "iw phy phy0 interface add guest type managed"),
              calls.end());
    const std::string conf = read_text("/tmp/wlan0_hostap.conf");
    EXPECT_TRUE(has_line(conf, "interface=guest")) << conf;
    EXPECT_TRUE(has_line(conf, "ssid=guests")) << conf;
    EXPECT_TRUE(bridged_in_br0("guest")) << link_of("guest");
    // Unlike the plain "wet" station above, this one has an access point beside it, so its
    // supplicant must get -H with the control path of that listed name.
    EXPECT_NE(launched("wpa_supplicant").find(" -H /var/run/hostapd/guest "), std::string::npos);
}
