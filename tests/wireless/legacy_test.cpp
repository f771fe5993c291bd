// The older wireless-extensions driver path: a radio's interfaces made with
// wlanconfig (a stand-in that makes veth interfaces), its tuning through
// iwpriv, iwconfig and /proc/sys/dev/wifi<n>, the per-interface hostapd and
// wpa_supplicant files judged by Debian's daemons, the RADIUS MAC
// authentication daemon's masked command line, and the tear-down.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"
#include "wireless/legacy.h"
#include "wireless/wireless.h"
#include "wireless/wl_support.h"

namespace {

using wl_test::apply;
using wl_test::settings;
using lines = std::vector<std::string>;

constexpr char psk[] = "correct horse battery";

// Picks the traced command lines of the named programs and keeps their order. The space after the
// name keeps a longer program name from matching, and it also means that a call without arguments
// is not found.
lines calls(std::initializer_list<const char *> programs) {
    lines out;
    for (const std::string &l : sandbox_trace())
        for (const char *p : programs)
            if (l.rfind(std::string(p) + " ", 0) == 0) out.push_back(l);
    return out;
}

// `wanted` appear in `seen` in this order (others may come between).
void expect_in_order(const lines &seen, const lines &wanted) {
    // The search resumes where the last match ended, so the order is checked and a line wanted
    // twice must have been called twice.
    auto at = seen.begin();
    for (const std::string &w : wanted) {
        at = std::find(at, seen.end(), w);
        // A fatal assertion inside a helper leaves only the helper; the calling test goes on. It
        // also returns before the iterator would step past the end.
        ASSERT_NE(at, seen.end()) << "missing or out of order: " << w;
        ++at;
    }
}

// The whole line must be equal, so a call with one argument more or less does not count.
bool has_call(const std::string &line) {
    const lines all = sandbox_trace();
    return std::find(all.begin(), all.end(), line) != all.end();
}

// Either sign is enough: the operational state, or the UP flag among the flags, which stays set on
// an interface that is up without a carrier. For a missing interface ip prints nothing to its
// output, so it counts as not up.
bool is_up(const std::string &ifname) {
    return run_capture({"ip", "-o", "link", "show", "dev", ifname}).out.find("state UP") !=
               std::string::npos ||
           run_capture({"ip", "-o", "link", "show", "dev", ifname}).out.find(",UP") !=
               std::string::npos;
}

class Legacy : public testing::Test {
  protected:
    // Builds the world each Legacy test starts from: one legacy radio, a wlanconfig that really
    // creates interfaces, traced daemons and a LAN bridge that is up. The trace is cleared last so
    // that tests can compare it with exact lists of calls.
    void SetUp() override {
        wl_test::use_radios("radio legacy=1 mac=02:00:00:00:20:00\n");
        unlink("/qz/stubs/wlanconfig");
        // The script logs its call under a lock, since several processes may append to the trace
        // at once. Then "wlanconfig wlan0 create ..." makes the veth pair wlan0 and vwlan0 and
        // brings the peer up, without which wlan0 would have no carrier. Deleting one end of a
        // pair removes the other too. It exits with 0 whatever ip answered.
        write_text("/qz/stubs/wlanconfig",
                   "#!/bin/sh\nline=wlanconfig\nfor a; do line=\"$line $a\"; done\n"
                   "exec 9>>/qz/trace\nflock 9\nprintf '%s\\n' \"$line\" >&9\nexec 9>&-\n"
                   "if [ \"$2\" = create ]; then\n"
                   "  ip link add \"$1\" type veth peer name \"v$1\" && ip link set \"v$1\" up\n"
                   "elif [ \"$2\" = destroy ]; then\n  ip link del \"$1\"\nfi\nexit 0\n",
                   0755);
        stand_in("hostapd");
        stand_in("wpa_supplicant");
        run_capture({"ip", "link", "add", "br0", "type", "bridge"});
        run_capture({"ip", "link", "set", "br0", "up"});
        // lan_ifname is what makes br0 the bridge that a setting such as wlan0_bridged refers to
        // in the generated files and commands.
        apply({{"lan_ifname", "br0"}, {"wlan0_net_mode", "mixed"}, {"wlan0_channel", "2412"}});
        clear_trace();
    }
    run_result service(const char *name, const char *op = "start") {
        return run_capture({"/sbin/service", name, op});
    }
};

// Runs the whole set-up through the service command for a WPA2 interface with an open virtual one,
// then checks the calls, the driver's entries, the hostapd file, the stored addresses and the
// bridge.
TEST_F(Legacy, AccessPointRadio) {
    apply({{"wlan0_mode", "ap"},
           {"wlan0_vifs", "wlan0.1"},
           {"wlan0_ssid", "main"},
           {"wlan0.1_ssid", "guests"},
           {"wlan0_akm", "psk2"},
           {"wlan0_crypto", "aes"},
           {"wlan0_wpa_psk", psk},
           {"wlan0_bridged", "1"},
           {"wlan0_chanshift", "-10"},
           {"wlan0_distance", "0"},
           {"wlan0.1_akm", "disabled"}});
    // The driver's entries of its device.
    for (const char *entry :
         {"pollingmode", "maxvaps", "distance", "dynack_count", "csma", "intmit", "noise_immunity",
          "ofdm_weak_det", "diversity", "rxantenna", "txantenna"})
        write_text(std::string("/proc/sys/dev/wifi0/") + entry, "");
    const run_result r = service("configurewifi");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the relative order of these calls is checked. The virtual interface gets its channel
    // and name before the main one gets its name, hostapd starts after the main interface is
    // tuned, and the open interface has its keys switched off at the end. The channel shift goes
    // to both interfaces although only wlan0 has the setting.
    expect_in_order(calls({"wlanconfig", "iwpriv", "iwconfig", "hostapd"}),
                    {"wlanconfig wlan0 create wlandev wifi0 wlanmode ap",
                     "wlanconfig wlan0.1 create wlandev wifi0 wlanmode ap",
                     "iwpriv wlan0.1 xr 0",
                     "iwpriv wlan0.1 mode 0",
                     "iwpriv wlan0 bintval 100",
                     "iwpriv wlan0 dtim_period 2",
                     "iwpriv wlan0 setscanlist -ALL",
                     "iwpriv wlan0 setscanlist +ALL",
                     "iwconfig wlan0 rts off",
                     "iwpriv wlan0 protmode 0",
                     "iwpriv wlan0 maxassoc 256",
                     "iwpriv wlan0 channelshift 2",
                     "iwpriv wlan0.1 channelshift 2",
                     "iwconfig wlan0.1 freq 2412M",
                     "iwconfig wlan0.1 essid -- guests",
                     "iwpriv wlan0.1 addmtikie 1",
                     "iwconfig wlan0 essid -- main",
                     "iwconfig wlan0 txpower 16dBm",
                     "iwpriv wlan0 maccmd 3",
                     "iwconfig wlan0 freq 2412M",
                     "iwpriv wlan0 inact_tick 15",
                     "hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf",
                     "iwconfig wlan0.1 key off"});
    // These entries were created empty above, so any content read here was written by the command.
    EXPECT_EQ(read_text("/proc/sys/dev/wifi0/distance"), "100000");
    EXPECT_EQ(read_text("/proc/sys/dev/wifi0/dynack_count"), "20");
    EXPECT_EQ(read_text("/proc/sys/dev/wifi0/maxvaps"), "4");
    EXPECT_EQ(read_text("/proc/sys/dev/wifi0/noise_immunity"), "4");
    const std::string conf = read_text("/tmp/wlan0_hostap.conf");
    EXPECT_TRUE(has_line(conf, "driver=madwifi")) << conf;
    EXPECT_TRUE(has_line(conf, "wpa_pairwise=CCMP")) << conf;
    EXPECT_TRUE(has_line(conf, "bridge=br0")) << conf;
    EXPECT_EQ(wl_test::hostapd_verdict("/tmp/wlan0_hostap.conf", {"driver"}), "") << conf;
    // The main interface must report the address given in the radio table of SetUp. The virtual
    // one has no address fixed by the test, so it is enough that one was stored.
    EXPECT_EQ(nvram_safe_get("wlan0_hwaddr"), "02:00:00:00:20:00");
    EXPECT_FALSE(nvram_safe_get("wlan0.1_hwaddr").empty());
    // The spaces around the words keep a bridge such as br01 from matching.
    EXPECT_NE(run_capture({"ip", "-o", "link", "show", "dev", "wlan0"}).out.find(" master br0 "),
              std::string::npos);
    EXPECT_TRUE(f_exists("/tmp/wlan0_configured"));
}

// A station radio makes its virtual interfaces first; its own interface
// goes without beacons then. Its supplicant speaks wext.
TEST_F(Legacy, StationWithTwoVirtualInterfaces) {
    apply({{"wlan0_mode", "sta"},
           {"wlan0_vifs", "wlan0.1 wlan0.2"},
           {"wlan0_ssid", "upstream"},
           {"wlan0_akm", "psk2"},
           {"wlan0_crypto", "aes"},
           {"wlan0_wpa_psk", psk},
           {"wlan0.1_ssid", "one"},
           {"wlan0.2_ssid", "two"}});
    ASSERT_EQ(service("configurewifi").status, 0);
    const lines made = calls({"wlanconfig"});
    // The iterator arithmetic below needs at least three calls; with fewer it would point before
    // the beginning.
    ASSERT_GE(made.size(), 3u);
    // Only the last three calls are compared, since others, such as removing old interfaces, may
    // come first. The station interface has to be the last one created.
    EXPECT_EQ(lines(made.end() - 3, made.end()),
              (lines{"wlanconfig wlan0.1 create wlandev wifi0 wlanmode ap",
                     "wlanconfig wlan0.2 create wlandev wifi0 wlanmode ap",
                     "wlanconfig wlan0 create wlandev wifi0 wlanmode sta nosbeacon"}));
    EXPECT_TRUE(has_call("wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -B -Dwext -iwlan0 "
                         "-c /tmp/wlan0_wpa_supplicant.conf"));
    const std::string conf = read_text("/tmp/wlan0_wpa_supplicant.conf");
    // The tabs at the start and the space after WPA-PSK are part of the lines the file is expected
    // to hold.
    for (const char *line : {"\tssid=\"upstream\"", "\tkey_mgmt=WPA-PSK ", "\tpairwise=CCMP",
                             "\tgroup=CCMP TKIP", "\tproto=RSN"})
        EXPECT_TRUE(has_line(conf, line)) << line << "\n" << conf;
    EXPECT_EQ(wl_test::supplicant_verdict("/tmp/wlan0_wpa_supplicant.conf"), "") << conf;
    // SetUp stores 2412 as the channel for this radio too, so this shows that the stored value is
    // not applied to a station.
    EXPECT_FALSE(has_call("iwconfig wlan0 freq 2412M")) << "a station follows its access point";
}

TEST_F(Legacy, TearDown) {
    // The interfaces are made with ip directly, so the wlanconfig calls in the trace are those of
    // the tear-down alone.
    for (const char *ifname : {"wlan0", "wlan0.1", "wlan0.wds0"}) {
        run_capture({"ip", "link", "add", ifname, "type", "veth", "peer", "name",
                     std::string("v") + ifname});
        run_capture({"ip", "link", "set", ifname, "up"});
    }
    ASSERT_EQ(service("deconfigurewifi").status, 0);
    expect_in_order(calls({"wlanconfig"}),
                    {"wlanconfig wlan0 destroy", "wlanconfig wlan0.1 destroy"});
    // The wds interface is not expected among the destroy calls; it may be gone or just down, and
    // is_up answers false for both.
    EXPECT_FALSE(is_up("wlan0.wds0"));
}

// ---- Tuning ------------------------------------------------------------------------

struct rate_case {
    const char *name;
    const char *width, *xr, *minrate;
    bool reset;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// failures in place of its raw bytes. The other PrintTo functions here do the same.
void PrintTo(const rate_case &c, std::ostream *os) {
    *os << c.name;
}

// Derives from TestWithParam and not from Legacy, so none of SetUp runs here: there is no radio
// table, bridge or wlanconfig script, and the rate function has to work from the settings alone.
class LegacyRates : public testing::TestWithParam<rate_case> {};

// A minimum rate the channel width does not have is forgotten, not sent.
TEST_P(LegacyRates, MinimumRateThatExistsAtTheWidth) {
    const rate_case &c = GetParam();
    apply({{"wlan0_channelbw", c.width},
           {"wlan0_xr", c.xr},
           {"wlan0_minrate", c.minrate},
           {"wlan0_maxrate", "54"}});
    clear_trace();
    set_legacy_rates("wlan0", "wlan0");
    // A rejected minimum is also rewritten in the settings as "0", so the next run does not meet
    // it again; an accepted one stays as it was.
    EXPECT_EQ(nvram_safe_get("wlan0_minrate"), c.reset ? "0" : c.minrate);
    EXPECT_EQ(has_call(std::string("iwpriv wlan0 minrate ") + c.minrate), !c.reset);
    // The maximum goes out in every row, also where the minimum was dropped: at width 5 a minimum
    // of 18 is refused while the maximum of 54 is still sent.
    EXPECT_TRUE(has_call("iwpriv wlan0 maxrate 54"));
}

// At width 5 the rows keep 12 and drop 18, at width 10 they keep 24 and drop 36. At width 20 a
// minimum of 9 is dropped unless xr is on. Test names may hold only letters, digits and
// underscores, hence 13_5 for 13.5.
INSTANTIATE_TEST_SUITE_P(Widths, LegacyRates,
                         testing::Values(rate_case{"width5_18", "5", "0", "18", true},
                                         rate_case{"width5_12", "5", "0", "12", false},
                                         rate_case{"width20_9", "20", "0", "9", true},
                                         rate_case{"width20_xr_9", "20", "1", "9", false},
                                         rate_case{"width20_6", "20", "0", "6", false},
                                         rate_case{"width40_13_5", "40", "0", "13.5", true},
                                         rate_case{"width10_2", "10", "0", "2", true},
                                         rate_case{"width10_36", "10", "0", "36", true},
                                         rate_case{"width10_24", "10", "0", "24", false},
                                         rate_case{"width2_9", "2", "0", "9", true}),
                         [](const auto &row) { return std::string(row.param.name); });

// Neither value may reach a command line, where "6 debug" would become further words. The one call
// left comes from the b-only mode, and comparing the full list shows that nothing else was sent.
TEST_F(Legacy, RatesThatAreNoNumberAreNotSent) {
    apply({{"wlan0_minrate", "6 debug"}, {"wlan0_maxrate", "-1"}, {"wlan0_net_mode", "b-only"}});
    set_legacy_rates("wlan0", "wlan0");
    EXPECT_EQ(calls({"iwpriv", "iwconfig"}), lines{"iwconfig wlan0 rate 11M auto"});
    EXPECT_TRUE(wait_log_contains("wlan0_minrate: entry \"6 debug\" left out"));
}

struct phy_case {
    const char *net_mode, *width;
    lines expected;
};

TEST_F(Legacy, PhyModes) {
    // The lists are exact and in order. At width 20 "xr 0" is sent a second time after the mode.
    // At width 40 a second mode takes that place: g-only goes from mode 3 to mode 6, and a-only
    // from mode 1 to mode 5.
    const phy_case cases[] = {
        {"mixed", "20", {"xr 0", "mode 0", "xr 0", "ff 0"}},
        {"b-only", "20", {"xr 0", "mode 2", "xr 0", "ff 0"}},
        {"g-only", "20", {"xr 0", "mode 3", "pureg 1", "xr 0", "ff 0"}},
        {"g-only", "40", {"xr 0", "mode 3", "pureg 1", "mode 6", "ff 0"}},
        {"a-only", "40", {"xr 0", "mode 1", "mode 5", "ff 0"}},
        {"ng-only", "20", {"xr 0", "mode 7", "xr 0", "ff 0"}},
        {"na-only", "20", {"xr 0", "mode 6", "xr 0", "ff 0"}},
        {"bg-mixed", "20", {"xr 0", "mode 3", "xr 0", "ff 0"}},
    };
    for (const phy_case &c : cases) {
        apply({{"wlan0_net_mode", c.net_mode}, {"wlan0_channelbw", c.width}});
        // The trace is cleared for each row, otherwise the exact comparison would also see the
        // commands of the rows before.
        clear_trace();
        // The first argument names whose settings are read and the second which interface gets the
        // commands: the values are stored under wlan0, yet each expected line addresses wlan0.1.
        set_legacy_phy_mode("wlan0", "wlan0.1");
        lines expected;
        for (const std::string &e : c.expected)
            expected.push_back("iwpriv wlan0.1 " + e);
        EXPECT_EQ(calls({"iwpriv"}), expected) << c.net_mode << " " << c.width;
    }
}

TEST_F(Legacy, ScanListAndProtection) {
    apply({{"wlan0_scanlist", "1 6 11"},
           {"wlan0_rts", "1"},
           {"wlan0_rtsvalue", "300"},
           {"wlan0_protmode", "RTS/CTS"}});
    // The list is emptied with -ALL before the channels are added one by one, so channels from an
    // earlier setting do not stay in it. With no list set, as in AccessPointRadio, +ALL follows
    // instead.
    set_legacy_scanlist("wlan0");
    set_legacy_protection("wlan0");
    // The threshold of 300 is used because wlan0_rts is 1, and the protection name becomes the
    // number 2. AccessPointRadio sets neither and expects "rts off" and "protmode 0".
    EXPECT_EQ(calls({"iwpriv", "iwconfig"}),
              (lines{"iwpriv wlan0 setscanlist -ALL", "iwpriv wlan0 setscanlist +1",
                     "iwpriv wlan0 setscanlist +6", "iwpriv wlan0 setscanlist +11",
                     "iwconfig wlan0 rts 300", "iwpriv wlan0 protmode 2"}));
}

// ---- Access point security ---------------------------------------------------------

TEST_F(Legacy, WepAccessPoint) {
    run_capture({"ip", "link", "add", "wlan0", "type", "veth", "peer", "name", "vwlan0"});
    apply({{"wlan0_akm", "wep"},
           {"wlan0_key1", "0123456789"},
           {"wlan0_key", "1"},
           {"wlan0_authmode", "shared"},
           {"wlan0_bridged", "1"}});
    setup_legacy_ap_security("wlan0");
    const std::string conf = read_text("/tmp/wlan0_hostap.conf");
    // The stored key number counts from 1 but hostapd counts from 0, so wlan0_key1 becomes
    // wep_key0 and a wlan0_key of 1 becomes wep_default_key=0. Shared authentication turns into
    // auth_algs=2.
    for (const char *line : {"interface=wlan0", "bridge=br0", "driver=madwifi", "logger_syslog=-1",
                             "debug=0", "auth_algs=2", "wep_key0=0123456789", "wep_default_key=0"})
        EXPECT_TRUE(has_line(conf, line)) << line << "\n" << conf;
    EXPECT_EQ(wl_test::hostapd_verdict("/tmp/wlan0_hostap.conf", {"driver"}), "") << conf;
    EXPECT_TRUE(has_call("hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf"));
}

// One row: settings that must be refused, and a part of the log message that has to name the
// reason.
struct refused_case {
    const char *name;
    settings values;
    const char *logged;
};

void PrintTo(const refused_case &c, std::ostream *os) {
    *os << c.name;
}

// WithParamInterface adds the row to the Legacy fixture. TestWithParam would bring in
// testing::Test as a second base class.
class LegacyRefused : public Legacy, public testing::WithParamInterface<refused_case> {};

// Security that cannot be set up leaves the access point down, not open.
TEST_P(LegacyRefused, AccessPointStaysDown) {
    run_capture({"ip", "link", "add", "wlan0", "type", "veth", "peer", "name", "vwlan0"});
    run_capture({"ip", "link", "set", "wlan0", "up"});
    // The interface must be up beforehand; otherwise finding it down afterwards would say nothing
    // about the function.
    ASSERT_TRUE(is_up("wlan0"));
    apply(GetParam().values);
    setup_legacy_ap_security("wlan0");
    EXPECT_FALSE(is_up("wlan0"));
    EXPECT_FALSE(f_exists("/tmp/wlan0_hostap.conf"));
    EXPECT_TRUE(calls({"hostapd", "olvex-radauth"}).empty());
    EXPECT_TRUE(wait_log_contains(GetParam().logged)) << sandbox_log();
}

// The passphrase of five characters is below the WPA minimum of eight, and key number 3 is chosen
// while only key 1 is set. The address starts with "-x", which a command line could take for an
// option, and port 0 is no port to send to.
INSTANTIATE_TEST_SUITE_P(
    Settings, LegacyRefused,
    testing::Values(refused_case{"wpa_key_too_short",
                                 {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "short"}},
                                 "wlan0_wpa_psk is neither"},
                    refused_case{
                        "wep_index_names_no_key",
                        {{"wlan0_akm", "wep"}, {"wlan0_key1", "0123456789"}, {"wlan0_key", "3"}},
                        "wlan0_key names no key"},
                    refused_case{"radius_server_no_address",
                                 {{"wlan0_akm", "radius"},
                                  {"wlan0_radius_ipaddr", "-x 10.0.0.5"},
                                  {"wlan0_radius_port", "1812"},
                                  {"wlan0_radius_key", "s3cret"}},
                                 "wlan0_radius_ipaddr is no server address"},
                    refused_case{"radius_port_no_port",
                                 {{"wlan0_akm", "radius"},
                                  {"wlan0_radius_ipaddr", "10.0.0.5"},
                                  {"wlan0_radius_port", "0"},
                                  {"wlan0_radius_key", "s3cret"}},
                                 "wlan0_radius_port is no port"}),
    [](const auto &row) { return std::string(row.param.name); });

// The shared secret is an argument of the daemon but never reaches the log.
TEST_F(Legacy, RadiusMacAuthenticationWithTheKeyMasked) {
    apply({{"wlan0_akm", "radius"},
           {"wlan0_radmactype", "1"},
           {"wlan0_radius_ipaddr", "10.0.0.5"},
           {"wlan0_radius_port", "1812"},
           {"wlan0_radius_key", "s3cret-Key"}});
    setup_legacy_ap_security("wlan0");
    const char *expected = "olvex-radauth -n2 wlan0 10.0.0.5 1812 s3cret-Key 1 1 0";
    // The daemon starts in the background, so the call may be traced late. The loop looks every 10
    // ms and gives up after 300 tries, about three seconds.
    for (int i = 0; i < 300 && !has_call(expected); ++i)
        usleep(10000);
    EXPECT_TRUE(has_call(expected));
    EXPECT_TRUE(wait_log_contains("olvex-radauth -n2 wlan0 10.0.0.5 1812 '********' 1 1 0"))
        << sandbox_log();
    // This comes after the wait for the masked line; on a log that has not been filled yet it
    // would pass without proving anything.
    EXPECT_EQ(sandbox_log().find("s3cret-Key"), std::string::npos);
}

TEST_F(Legacy, OtherAccessPointKinds) {
    // This kind has to be tested first: it expects an empty trace, which the commands of the
    // disabled kind would fill.
    apply({{"wlan0_akm", "8021X"}});
    setup_legacy_ap_security("wlan0");
    EXPECT_TRUE(sandbox_trace().empty()) << "8021X: nothing at all";
    apply({{"wlan0_akm", "disabled"}});
    setup_legacy_ap_security("wlan0");
    EXPECT_TRUE(has_call("iwconfig wlan0 key off"));
}

// ---- Station supplicant --------------------------------------------------------------

struct wep_case {
    const char *name;
    settings keys;
    lines expected; // the key lines; empty: refused
};

void PrintTo(const wep_case &c, std::ostream *os) {
    *os << c.name;
}

class LegacyWep : public Legacy, public testing::WithParamInterface<wep_case> {};

// Keys are numbered in the order they are set, and the transmit index names
// the slot its key got.
TEST_P(LegacyWep, KeysAndTheirTransmitIndex) {
    const wep_case &c = GetParam();
    apply({{"wlan0_mode", "sta"}, {"wlan0_ssid", "old"}, {"wlan0_akm", "wep"}});
    // The row's keys are applied over the base settings, so slots that a row does not name stay
    // unset.
    apply(c.keys);
    setup_legacy_supplicant("wlan0", nullptr);
    const std::string path = "/tmp/wlan0_wpa_supplicant.conf";
    // A refused row must leave neither a file nor a running supplicant, so the station does not go
    // on without its key.
    if (c.expected.empty()) {
        EXPECT_FALSE(f_exists(path));
        EXPECT_TRUE(calls({"wpa_supplicant"}).empty());
        return;
    }
    const std::string conf = read_text(path);
    // The lines are collected in file order, so the comparison also covers their numbering and
    // shows that there is no extra key. The prefix is looked for at the very start of the line,
    // where the expected lines have no tab.
    lines got;
    for (const std::string &l : lines_of(conf))
        if (l.rfind("wep_", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, c.expected) << conf;
    EXPECT_TRUE(has_line(conf, "\tkey_mgmt=NONE"));
    EXPECT_EQ(wl_test::supplicant_verdict(path), "") << conf;
}

// With keys 2 and 4 set, key 2 gets slot 0 and key 4 gets slot 1. Sending with key 4 is therefore
// wep_tx_keyidx=1, and with key 2 it is 0. An index whose key is empty is refused, and so is a key
// of nine digits, as a hexadecimal WEP key has 10 or 26.
INSTANTIATE_TEST_SUITE_P(
    Slots, LegacyWep,
    testing::Values(
        wep_case{"second_and_fourth_send_with_the_fourth",
                 {{"wlan0_key2", "0123456789"}, {"wlan0_key4", "abcdefabcd"}, {"wlan0_key", "4"}},
                 {"wep_key0=0123456789", "wep_key1=abcdefabcd", "wep_tx_keyidx=1"}},
        wep_case{"second_and_fourth_send_with_the_second",
                 {{"wlan0_key2", "0123456789"}, {"wlan0_key4", "abcdefabcd"}, {"wlan0_key", "2"}},
                 {"wep_key0=0123456789", "wep_key1=abcdefabcd", "wep_tx_keyidx=0"}},
        wep_case{
            "index_names_an_empty_key", {{"wlan0_key2", "0123456789"}, {"wlan0_key", "1"}}, {}},
        wep_case{"key_that_is_no_wep_key", {{"wlan0_key1", "012345678"}, {"wlan0_key", "1"}}, {}}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(Legacy, EnterpriseStationOnTheLanBridge) {
    apply({{"wlan0_mode", "wdssta"},
           {"wlan0_bridged", "1"},
           {"wlan0_akm", "peap"},
           {"wlan0_ssid", "corp"},
           {"wlan0_peap8021xuser", "alice"},
           {"wlan0_peap8021xpasswd", "pw"}});
    setup_legacy_supplicant("wlan0", nullptr);
    const std::string conf = read_text("/tmp/wlan0_wpa_supplicant.conf");
    EXPECT_TRUE(has_line(conf, "\teap=PEAP")) << conf;
    EXPECT_EQ(wl_test::supplicant_verdict("/tmp/wlan0_wpa_supplicant.conf"), "") << conf;
    EXPECT_TRUE(has_call("iwpriv wlan0 hostroaming 2"));
    // wlan0_bridged adds "-b br0" to the command; StationWithTwoVirtualInterfaces does not set it
    // and expects the same command without that option.
    EXPECT_TRUE(has_call("wpa_supplicant -P /var/run/wlan0_wpa_supplicant.pid -b br0 -B -Dwext "
                         "-iwlan0 -c /tmp/wlan0_wpa_supplicant.conf"));
}

TEST_F(Legacy, SupplicantCommand) {
    apply({{"wlan0_akm", "disabled"}, {"wlan0_ssid", "stored"}});
    run_result r = run_capture({"/sbin/service", "supplicant", "main", "wlan0", "given"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The name given as an argument must win over the stored one, which would put "stored" into
    // the file.
    EXPECT_TRUE(has_line(read_text("/tmp/wlan0_wpa_supplicant.conf"), "\tssid=\"given\""));
    // A missing interface and one with shell characters in its name end the same way: the usage
    // line and status 1.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"wlan0;reboot"}}) {
        std::vector<std::string> argv{"/sbin/service", "supplicant", "main"};
        argv.insert(argv.end(), args.begin(), args.end());
        r = run_capture(argv);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: supplicant <interface> [ssid]\n");
    }
}

} // namespace
