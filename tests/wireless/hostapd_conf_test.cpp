// The hostapd file of a radio: every kind of BSS parsed by the real hostapd,
// the header's channel, width and rate lines, and BSSes that hostapd would
// refuse left out without taking the others down.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Named after the radio, and shared by its BSSes: wlan0.1 and wlan0.2 are written to this file
// too, even when one of them opens it.
const char conf[] = "/tmp/wlan0_hostap.conf";

// The radio's BSSes in order: the main one opens the file, the rest append;
// a BSS left out hands the opening on. The BSSes written.
int write_radio(int vifs) {
    // With vifs at 2 this makes three calls, for indexes 0, 1 and 2. If 0 and 1 are refused,
    // `first` is still true for 2, which then opens the file, and the result is 1.
    int written = 0;
    bool first = true;
    for (int i = 0; i <= vifs; ++i)
        if (write_hostapd_config("wlan0", first, i)) {
            first = false;
            ++written;
        }
    return written;
}

class Hostapd : public ::testing::Test {
  protected:
    // gtest runs this once per test, but the tests that loop over rows call it again after
    // nvram_clear, so it must stay repeatable. The vht_capab line expected of the 80 MHz row
    // depends on the capability word given to the iw stub.
    void SetUp() override {
        wl_test::use_radios(wl_test::radio_line(0));
        // The phy's VHT capability word, as iw shows it.
        stub_set("iw", 0,
                 "Interface wlan0\n\twiphy 0\nWiphy phy0\n\tBand 2:\n\t\tVHT Capabilities "
                 "(0x339b79b2):\n");
        // The channel setting is a frequency in MHz: 2412 becomes channel 1, as (2412 - 2407) / 5,
        // and 5180 becomes channel 36, as (5180 - 5000) / 5. Tests apply their own values over
        // these.
        apply({{"wlan0_net_mode", "mixed"},
               {"wlan0_channel", "2412"},
               {"wlan0_channelbw", "20"},
               {"lan_ipaddr", "192.168.1.1"},
               {"wan_proto", "disabled"}});
    }
};

struct kind {
    const char *what;
    settings values;
    // Count of BSSes beyond the main one, so vifs + 1 of them must be written. It has to agree
    // with the names in wlan0_vifs.
    int vifs;
    std::vector<const char *> lines; // lines the file must have
};

// Key 2 becomes wep_key1 and wep_default_key=1, because hostapd counts WEP keys from 0. In wpa=
// bit 1 is WPA and bit 2 is WPA2, so a mix gives 3. ieee80211w is 2, required, for SAE alone and
// 1, optional, beside older clients. The centre frequency is the middle of the whole block: 5180
// with 80 MHz spans the channels at 5180 to 5240 and gives 5210, with 40 MHz 5180 and 5200 give
// 5190. The blank that ends the wpa_key_mgmt lines belongs to the expected text.
const kind kinds[] = {
    {"open", {{"wlan0_akm", "disabled"}, {"wlan0_ssid", "open net"}}, 0, {"ssid=open net"}},
    {"WEP shared key 2",
     {{"wlan0_akm", "wep"},
      {"wlan0_authmode", "shared"},
      {"wlan0_key1", "0123456789"},
      {"wlan0_key2", "0123456789abcdef0123456789"},
      {"wlan0_key", "2"}},
     0,
     {"auth_algs=2", "wep_key1=0123456789abcdef0123456789", "wep_default_key=1"}},
    {"WPA2-PSK",
     {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "correct horse battery"}, {"wlan0_ccmp", "1"}},
     0,
     {"wpa=2", "wpa_passphrase=correct horse battery", "wpa_key_mgmt=WPA-PSK ",
      "wpa_pairwise=CCMP"}},
    {"WPA3-SAE on 80 MHz, 5 GHz",
     {{"wlan0_net_mode", "ac-only"},
      {"wlan0_channel", "5180"},
      {"wlan0_channelbw", "80"},
      {"wlan0_akm", "psk3"},
      {"wlan0_wpa_psk", "sae passphrase"},
      {"wlan0_ccmp", "1"}},
     0,
     {"wpa=2", "wpa_key_mgmt=SAE ", "ieee80211w=2", "hw_mode=a", "channel=36",
      "vht_capab=[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE]"
      "[BF-ANTENNA-4][SOUNDING-DIMENSION-4][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-"
      "PATTERN]",
      "ieee80211ac=1", "require_vht=1", "vht_oper_chwidth=1",
      "vht_oper_centr_freq_seg0_idx_freq=5210"}},
    {"mixed WPA/WPA2 with SAE",
     {{"wlan0_akm", "psk psk2 psk3"},
      {"wlan0_wpa_psk", "mixed passphrase"},
      {"wlan0_crypto", "tkip+aes"}},
     0,
     {"wpa=3", "wpa_key_mgmt=WPA-PSK SAE ", "ieee80211w=1", "wpa_pairwise=TKIP CCMP"}},
    {"802.1X with RADIUS and accounting",
     {{"wlan0_akm", "wpa2"},
      {"wlan0_ccmp", "1"},
      {"wlan0_radius_ipaddr", "192.0.2.10"},
      {"wlan0_radius_port", "1812"},
      {"wlan0_radius_key", "radius secret"},
      {"wlan0_radius2_ipaddr", "192.0.2.11"},
      {"wlan0_radius2_port", "1812"},
      {"wlan0_radius2_key", "second secret"},
      {"wlan0_acct", "1"},
      {"wlan0_acct_ipaddr", "192.0.2.12"},
      {"wlan0_acct_port", "1813"},
      {"wlan0_acct_key", "acct secret"}},
     0,
     {"wpa_key_mgmt=WPA-EAP ", "ieee8021x=1", "own_ip_addr=192.168.1.1",
      "auth_server_addr=192.0.2.10", "auth_server_shared_secret=radius secret",
      "auth_server_addr=192.0.2.11", "acct_server_port=1813"}},
    {"RADIUS only",
     {{"wlan0_akm", "radius"},
      {"wlan0_local_ip", "192.168.1.1"},
      {"wlan0_radius_ipaddr", "192.0.2.10"},
      {"wlan0_radius_port", "1812"},
      {"wlan0_radius_key", "radius secret"}},
     0,
     {"radius_client_addr=192.168.1.1", "eap_server=0"}},
    {"WPA3-Enterprise 192-bit",
     {{"wlan0_akm", "wpa3-192"},
      {"wlan0_radius_ipaddr", "192.0.2.10"},
      {"wlan0_radius_port", "1812"},
      {"wlan0_radius_key", "radius secret"}},
     0,
     {"wpa_key_mgmt=WPA-EAP-SUITE-B-192 ", "wpa_pairwise=GCMP-256", "ieee80211w=2"}},
    {"OWE", {{"wlan0_akm", "owe"}, {"wlan0_ccmp", "1"}}, 0, {"wpa_key_mgmt=OWE ", "okc=1"}},
    {"three BSSes, open, WPA2, mixed, one hidden and isolated",
     {{"wlan0_vifs", "wlan0.1 wlan0.2"},
      {"wlan0_akm", "psk2"},
      {"wlan0_wpa_psk", "main passphrase"},
      {"wlan0_ccmp", "1"},
      {"wlan0.1_akm", "disabled"},
      {"wlan0.1_ssid", "guests"},
      {"wlan0.1_closed", "1"},
      {"wlan0.1_ap_isolate", "1"},
      {"wlan0.1_macmode", "deny"},
      {"wlan0.1_maclist", "00:11:22:33:44:55 66:77:88:99:AA:BB"},
      {"wlan0.2_akm", "psk psk2"},
      {"wlan0.2_wpa_psk", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"wlan0.2_crypto", "aes"},
      {"wlan0.2_hwaddr", "02:00:00:00:20:02"}},
     2,
     {"interface=wlan0", "bss=wlan0.1", "ssid=guests", "ignore_broadcast_ssid=1", "ap_isolate=1",
      "deny_mac_file=/tmp/wlan0.1_deny", "bss=wlan0.2", "bssid=02:00:00:00:20:02", "wpa=3",
      "wpa_psk=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}},
    {"automatic channel on 40 MHz, 5 GHz",
     {{"wlan0_net_mode", "acn-mixed"}, {"wlan0_channel", "0"}, {"wlan0_channelbw", "40"}},
     0,
     {"channel=36", "vht_oper_centr_freq_seg0_idx_freq=5190"}},
};

} // namespace

TEST_F(Hostapd, EveryKindOfBssParsesWithTheRealHostapd) {
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.what);
        // Takes every row back to the base settings. Otherwise keys, RADIUS servers or virtual
        // interfaces of one row would carry over into the next.
        nvram_clear();
        SetUp();
        // The survey is there for the automatic channel row: 5180 is busy for 3 of 100 and 5500
        // for 50 of 100, so channel 36 is the one to be picked.
        write_text("/tmp/wiphy", wl_test::radio_line(0) +
                                     "survey radio=0 freq=5180 active=100 busy=3\n"
                                     "survey radio=0 freq=5500 active=100 busy=50\n");
        invalidate_channelcache();
        apply(k.values);
        // Ends the whole test at the first row that loses a BSS, as the checks on the text would
        // mean little after that.
        ASSERT_EQ(write_radio(k.vifs), k.vifs + 1) << sandbox_log();
        const std::string text = read_text(conf);
        for (const char *line : k.lines)
            EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
        // The lines above show that the settings arrived; this shows that hostapd accepts the file
        // as a whole, including lines no row names.
        EXPECT_EQ(wl_test::hostapd_verdict(conf), "") << text;
    }
}

// A control for hostapd_verdict: without a file that it refuses, the empty verdicts in the other
// tests would prove nothing.
TEST_F(Hostapd, TheCheckRefusesWhatHostapdRefuses) {
    apply({{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "a good passphrase"}});
    ASSERT_TRUE(write_hostapd_config("wlan0", true, 0));
    EXPECT_EQ(wl_test::hostapd_verdict(conf), "");
    // Differs from the accepted file by this one line. 64 characters is the right length for a raw
    // key, but "z" is no hex digit.
    write_text("/tmp/bad.conf", read_text(conf) + "wpa_psk=" + std::string(64, 'z') + "\n");
    EXPECT_NE(wl_test::hostapd_verdict("/tmp/bad.conf"), "");
}

TEST_F(Hostapd, HeaderAndWpa2BlockOn24GHz) {
    apply({{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "twenty characters!!!"}, {"wlan0_ccmp", "1"}});
    ASSERT_TRUE(write_hostapd_config("wlan0", true, 0));
    const std::string text = read_text(conf);
    // Searched for as one piece, so the order of the lines and the blank one before interface=
    // count as well. The rates are in units of 100 kbit/s: 55 is 5.5 Mbit/s and 540 is 54 Mbit/s.
    EXPECT_NE(text.find("hw_mode=g\n"
                        "supported_rates=10 20 55 60 90 110 120 180 240 360 480 540\n"
                        "basic_rates=55 60 110 120 240\n"
                        "channel=1\nfrequency=2412\nbeacon_int=100\n\ninterface=wlan0\n"),
              std::string::npos)
        << text;
    // rfind with position 0 can match at the start alone, so these two lines must open the file.
    EXPECT_TRUE(text.rfind("driver=nl80211\nctrl_interface=/var/run/hostapd\n", 0) == 0);
    for (const char *line :
         {"country_code=US", "ieee80211n=1", "wpa=2", "wpa_passphrase=twenty characters!!!",
          "wpa_key_mgmt=WPA-PSK ", "wpa_pairwise=CCMP", "okc=0", "disable_pmksa_caching=1",
          "bssid=02:00:00:00:10:00", "ssid=olvex"})
        EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    // An unset width is 20 MHz: no HT40 capability words.
    apply({{"wlan0_channelbw", ""}});
    // Writing with `first` true again replaces the earlier file, so the search for SHORT-GI-40
    // sees nothing left from the run before.
    ASSERT_TRUE(write_hostapd_config("wlan0", true, 0));
    const std::string narrow = read_text(conf);
    EXPECT_NE(narrow.find("ht_capab=[HT20][LDPC][SHORT-GI-20][TX-STBC][RX-STBC1]"),
              std::string::npos)
        << narrow;
    EXPECT_EQ(narrow.find("SHORT-GI-40"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(conf, &st), 0);
    // The file holds passphrases and RADIUS secrets in the clear, so no one but its owner may read
    // it. The mask drops the file type bits from st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Hostapd, SecondBssDerivesItsMacAndBeaconLimitRaisesTheInterval) {
    // The interval of 50 is asked for with two BSSes on the radio, and the file must carry 100
    // instead.
    apply({{"wlan0_vifs", "wlan0.1"}, {"wlan0_bcn", "50"}, {"wlan0.1_ssid", "second"}});
    ASSERT_EQ(write_radio(1), 2);
    const std::string text = read_text(conf);
    EXPECT_TRUE(has_line(text, "beacon_int=100")) << text;
    EXPECT_TRUE(has_line(text, "bss=wlan0.1"));
    // The first byte of the radio's MAC with ((1 - 1) * 4) | 2 flipped.
    EXPECT_TRUE(has_line(text, "bssid=00:00:00:00:10:00")) << text;
    // The derived address is stored as well as written. The radio's own is 02:00:00:00:10:00, and
    // 0x02 with 0x02 flipped gives the leading 00.
    EXPECT_EQ(nvram_safe_get("wlan0.1_hwaddr"), "00:00:00:00:10:00");
    EXPECT_EQ(wl_test::hostapd_verdict(conf), "") << text;
}

TEST_F(Hostapd, WepDefaultKeyIndex) {
    struct row {
        const char *key; // wlan0_key
        bool written;
        // Null in the rows that expect no file, and read just when `written` is true.
        const char *line;
    } rows[] = {
        {"", true, "wep_default_key=0"}, // unset: key 1
        {"1", true, "wep_default_key=0"},
        {"4", true, "wep_default_key=3"},
        {"3", false, nullptr}, // names a key that is not set
        {"5", false, nullptr},
        {"x", false, nullptr},
    };
    // Keys 1 and 4 are set and 2 and 3 are not, which is why "3" is refused though it lies within
    // 1 to 4, while "5" lies outside and "x" is no number. Key 1 is ten hex digits, key 4 five
    // characters in quotes, the two forms hostapd takes for a 40-bit key.
    apply({{"wlan0_akm", "wep"}, {"wlan0_key1", "0123456789"}, {"wlan0_key4", "\"abcde\""}});
    for (const row &r : rows) {
        SCOPED_TRACE(r.key);
        nvram_set("wlan0_key", r.key);
        // Removes the file of the row before, so that f_exists below speaks of this row.
        unlink(conf);
        EXPECT_EQ(write_hostapd_config("wlan0", true, 0), r.written);
        if (r.written) {
            EXPECT_TRUE(has_line(read_text(conf), r.line)) << read_text(conf);
            EXPECT_EQ(wl_test::hostapd_verdict(conf), "");
        } else {
            // A refused opening BSS must not leave even a header behind.
            EXPECT_FALSE(f_exists(conf));
        }
    }
}

// A BSS hostapd would refuse is left out, logged by setting; the others stay
// and the file still parses.
TEST_F(Hostapd, RefusedBssIsLeftOutAndTheOthersStay) {
    struct row {
        const char *what;
        settings bad; // for wlan0.1
        const char *logged;
    } rows[] = {
        {"64 characters, not hex",
         {{"wlan0.1_akm", "psk2"}, {"wlan0.1_wpa_psk", std::string(64, 'g')}},
         "wlan0.1_wpa_psk"},
        {"passphrase too short",
         {{"wlan0.1_akm", "psk2"}, {"wlan0.1_wpa_psk", "short"}},
         "wlan0.1_wpa_psk"},
        {"WEP key of 6 digits",
         {{"wlan0.1_akm", "wep"}, {"wlan0.1_key1", "123456"}},
         "wlan0.1_key1"},
        {"WEP default key not set",
         {{"wlan0.1_akm", "wep"}, {"wlan0.1_key1", "0123456789"}, {"wlan0.1_key", "2"}},
         "wlan0.1_key"},
        {"SSID of 33 bytes", {{"wlan0.1_ssid", std::string(33, 's')}}, "wlan0.1_ssid"},
        {"RADIUS without a secret",
         {{"wlan0.1_akm", "wpa2"},
          {"wlan0.1_radius_ipaddr", "192.0.2.1"},
          {"wlan0.1_radius_port", "1812"}},
         "wlan0.1_radius_key"},
        {"RADIUS server no address",
         {{"wlan0.1_akm", "radius"},
          {"wlan0.1_radius_ipaddr", "radius.example"},
          {"wlan0.1_radius_port", "1812"},
          {"wlan0.1_radius_key", "s"}},
         "wlan0.1_radius_ipaddr"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Taken before this row writes anything. Two rows expect wlan0.1_wpa_psk in the log, so a
        // plain search could be met by the message of the earlier one.
        const size_t logged_before = r.logged ? wl_test::log_count(r.logged) : 0;
        nvram_clear();
        SetUp();
        // The BSS to be refused sits between two good ones, so the checks cover both what was
        // written before it and what is appended after it.
        apply({{"wlan0_vifs", "wlan0.1 wlan0.2"}, {"wlan0.2_ssid", "third"}});
        apply(r.bad);
        // Two of three: wlan0 and wlan0.2.
        EXPECT_EQ(write_radio(2), 2);
        const std::string text = read_text(conf);
        EXPECT_TRUE(has_line(text, "interface=wlan0"));
        EXPECT_FALSE(has_line(text, "bss=wlan0.1")) << text;
        EXPECT_TRUE(has_line(text, "bss=wlan0.2")) << text;
        EXPECT_EQ(wl_test::hostapd_verdict(conf), "") << text;
        EXPECT_TRUE(wl_test::wait_log_more(r.logged, logged_before)) << sandbox_log();
    }
}

TEST_F(Hostapd, FirstBssWrittenOpensTheFile) {
    // The main BSS is refused and "8021X" is never served: the third opens.
    apply({{"wlan0_vifs", "wlan0.1 wlan0.2"},
           {"wlan0_akm", "psk2"},
           {"wlan0_wpa_psk", "short"},
           {"wlan0.1_akm", "8021X"},
           {"wlan0.2_ssid", "third"}});
    EXPECT_EQ(write_radio(2), 1);
    const std::string text = read_text(conf);
    EXPECT_TRUE(text.rfind("driver=nl80211\n", 0) == 0) << text;
    EXPECT_TRUE(has_line(text, "interface=wlan0.2")) << text;
    // A BSS that opens the file is introduced by interface=, later ones by bss=, so none may
    // appear with a single BSS. The bssid= line does not contain this text.
    EXPECT_EQ(text.find("bss="), std::string::npos) << text;
    // The radio's own channel, not a station's placeholder.
    EXPECT_TRUE(has_line(text, "channel=1")) << text;
    EXPECT_EQ(wl_test::hostapd_verdict(conf), "") << text;
}
