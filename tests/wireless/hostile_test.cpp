// Hostile SSIDs, passphrases, RADIUS secrets and 802.1X credentials: the
// generated hostapd and supplicant files have the same settings as with a
// harmless value (nothing injected), and the real daemons still read them.
#include <gtest/gtest.h>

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

struct hostile {
    const char *key;   // the setting the value goes into
    std::string value; // hostile
    bool kept;         // the file is still written (the value cut at the line break)
};

const settings ap_base = {{"wlan0_net_mode", "mixed"},
                          {"wlan0_channel", "2412"},
                          {"wlan0_akm", "psk2 wpa2"},
                          {"wlan0_ssid", "harmless"},
                          {"wlan0_wpa_psk", "harmless passphrase"},
                          {"wlan0_ccmp", "1"},
                          {"wlan0_radius_ipaddr", "192.0.2.10"},
                          {"wlan0_radius_port", "1812"},
                          {"wlan0_radius_key", "harmless secret"},
                          {"lan_ipaddr", "192.168.1.1"},
                          {"wan_proto", "disabled"}};

const hostile ap_values[] = {
    {"wlan0_ssid", "evil\nwpa=0", true},
    {"wlan0_ssid", "evil\r\nbridge=br9\nctrl_interface=/tmp/x", true},
    {"wlan0_ssid", "quote\"hash#dollar$(reboot)`id`", true},
    {"wlan0_ssid", "\nssid=evil", false},
    {"wlan0_wpa_psk", "goodpassphrase\nwpa_key_mgmt=NONE", true},
    {"wlan0_wpa_psk", "pass\"word#1\\", true},
    {"wlan0_wpa_psk", "12345678\r\nwpa_pairwise=TKIP", true},
    {"wlan0_wpa_psk", "\nwpa=0", false},
    {"wlan0_radius_key", "secret\nauth_server_addr=198.51.100.66", true},
    {"wlan0_radius_key", "s\r\neap_server=1\nieee8021x=0", true},
    {"wlan0_radius_key", "\rown_ip_addr=198.51.100.66", false},
    {"wlan0_radius_ipaddr", "192.0.2.10\nauth_server_port=1", true},
    {"wlan0_radius_ipaddr", "192.0.2.10 ; x", false},
};

const settings sta_base = {{"wlan0_net_mode", "mixed"},
                           {"wlan0_mode", "sta"},
                           {"wlan0_akm", "peap"},
                           {"wlan0_ssid", "harmless"},
                           {"wlan0_peap8021xuser", "alice"},
                           {"wlan0_peap8021xpasswd", "harmless password"},
                           {"wlan0_peap8021xphase2", "auth=MSCHAPV2"}};

// Every row here expects the file to be written. The values try to close the quoted string, and
// some the network block as well, and then add settings of their own.
const hostile sta_values[] = {
    {"wlan0_ssid", "evil\"\n\tkey_mgmt=NONE", true},
    {"wlan0_ssid", "evil\n}\nnetwork={\n\tssid=\"other\"", true},
    {"wlan0_peap8021xuser", "alice\"\n\tpassword=\"x", true},
    {"wlan0_peap8021xpasswd", "pw\"#\n}\nctrl_interface=/tmp/x", true},
    {"wlan0_peap8021xphase2", "auth=PAP\"\r\n\teap=MD5", true},
    {"wlan0_bssid", "00:11:22:33:44:55\n\tpsk=\"x\"", true},
};

} // namespace

TEST(Hostile, NothingReachesTheHostapdFile) {
    wl_test::use_radios(wl_test::radio_line(0));
    const char conf[] = "/tmp/wlan0_hostap.conf";
    apply(ap_base);
    ASSERT_TRUE(write_hostapd_config("wlan0", true, 0));
    // The harmless file gives the reference list. Comparing it as a vector means that a setting
    // added, lost, repeated or moved fails the row, while a changed value does not.
    const std::vector<std::string> keys = wl_test::keys_of(read_text(conf));
    for (const hostile &h : ap_values) {
        SCOPED_TRACE(std::string(h.key) + " = " + h.value);
        // Settings are rebuilt from nothing for each row, so a hostile value from the row before
        // cannot linger under another key.
        nvram_clear();
        apply(ap_base);
        nvram_set(h.key, h.value);
        // Without this a refused row would find the file of the row before it and fail the check
        // that no file exists.
        unlink(conf);
        ASSERT_EQ(write_hostapd_config("wlan0", true, 0), h.kept);
        if (!h.kept) {
            EXPECT_FALSE(f_exists(conf));
            continue;
        }
        const std::string text = read_text(conf);
        EXPECT_EQ(wl_test::keys_of(text), keys) << text;
        // With no line break find_first_of gives npos and substr keeps the whole value. So
        // "evil\r\nbridge=br9" is cut to "evil", while the value with quotes, a hash and
        // backquotes is expected unchanged.
        const std::string cut = h.value.substr(0, h.value.find_first_of("\r\n"));
        // The "=" before and the line end after pin the value to a complete line: a file that
        // dropped or escaped part of it would not match.
        EXPECT_NE(text.find("=" + cut + "\n"), std::string::npos) << text;
        EXPECT_EQ(wl_test::hostapd_verdict(conf), "") << text;
    }
}

TEST(Hostile, NothingReachesTheSupplicantFile) {
    wl_test::use_radios(wl_test::radio_line(0));
    const char conf[] = "/tmp/wlan0_wpa_supplicant.conf";
    apply(sta_base);
    ASSERT_TRUE(write_supplicant_config("wlan0", false));
    const std::vector<std::string> keys = wl_test::keys_of(read_text(conf));
    for (const hostile &h : sta_values) {
        SCOPED_TRACE(std::string(h.key) + " = " + h.value);
        nvram_clear();
        apply(sta_base);
        nvram_set(h.key, h.value);
        // The returned result shows that this row's file was written, since the file of the row
        // before is not removed first.
        ASSERT_EQ(write_supplicant_config("wlan0", false), h.kept);
        const std::string text = read_text(conf);
        EXPECT_EQ(wl_test::keys_of(text), keys) << text;
        EXPECT_EQ(wl_test::supplicant_verdict(conf), "") << text;
    }
}

// Names of interfaces come from the settings too: a name that could reach a
// path or a command line is refused before anything uses it.
TEST(Hostile, InterfaceNamesAreChecked) {
    wl_test::use_radios(wl_test::radio_line(0));
    for (const char *name : {"../../etc/x", "wlan0.1 -x", "wlan0.1;reboot", "..", "."}) {
        SCOPED_TRACE(name);
        nvram_clear();
        // The name is used twice, as the listed virtual interface and as the prefix of its own
        // _mode key, so that both ways it can enter the code are covered.
        apply({{"wlan0_vifs", name}, {std::string(name) + "_mode", "mesh"}});
        EXPECT_FALSE(write_hostapd_config("wlan0", false, 1));
        EXPECT_FALSE(write_supplicant_config(name, false));
    }
    // grep -c prints 0 when nothing matches but also exits with a failure, so the test looks at
    // the output and not at the status.
    EXPECT_EQ(run_capture({"sh", "-c", "ls /tmp | grep -c conf"}).out, "0\n");
}
