// The supplicant file of a station, ad-hoc or mesh interface: every kind of
// network parsed by the real wpa_supplicant, the lines that depend on the
// mode, and the certificate files of 802.1X.
#include <gtest/gtest.h>

#include <sys/stat.h>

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

const char conf[] = "/tmp/wlan0_wpa_supplicant.conf";

class Supplicant : public ::testing::Test {
  protected:
    // Also called by hand inside the loops below, after nvram_clear(), to restore the base
    // settings for the next row.
    void SetUp() override {
        wl_test::use_radios(wl_test::radio_line(0));
        apply({{"wlan0_net_mode", "mixed"}, {"wlan0_ssid", "upstream"}});
    }
};

struct kind {
    const char *what;
    settings values;
    // Handed straight to write_supplicant_config rather than derived from wlan0_mode; the mesh row
    // passes false.
    bool adhoc;
    // Leading tabs and trailing blanks are part of the text looked for.
    std::vector<const char *> lines;
    std::vector<const char *> absent;
};

// Rows whose output differs from the input show the conversions. wlan0_key1 becomes wep_key0,
// since the file counts from 0. A passphrase is written in quotes, but 64 hexadecimal digits go in
// bare as a ready key. Blanks around a BSSID are dropped, and an all-zero BSSID yields no line.
// Mesh turns "psk psk2" into SAE. Its 80 MHz block starting at channel 5180 covers 5180, 5200,
// 5220 and 5240, so the centre is 5210.
const kind kinds[] = {
    {"open", {{"wlan0_akm", "disabled"}}, false, {"ap_scan=1", "\tkey_mgmt=NONE"}, {}},
    {"WEP",
     {{"wlan0_akm", "wep"}, {"wlan0_key1", "0123456789"}, {"wlan0_authmode", "shared"}},
     false,
     {"auth_alg=SHARED", "wep_key0=0123456789", "wep_tx_keyidx=0"},
     {}},
    {"WPA2-PSK, fixed BSSID with blanks",
     {{"wlan0_akm", "psk2"},
      {"wlan0_wpa_psk", "a quoted passphrase"},
      {"wlan0_ccmp", "1"},
      {"wlan0_bssid", " 00:11:22:33:44:55 "}},
     false,
     {"\tproto=RSN", "\tpsk=\"a quoted passphrase\"", "\tkey_mgmt=WPA-PSK ",
      "\tbssid=00:11:22:33:44:55", "\tscan_ssid=1", "\tpairwise=CCMP", "\tgroup=CCMP TKIP"},
     {}},
    {"WPA/WPA2 with a hexadecimal key, learning background scan",
     {{"wlan0_akm", "psk psk2"},
      {"wlan0_wpa_psk", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"wlan0_crypto", "tkip+aes"},
      {"wlan0_bssid", "00:00:00:00:00:00"},
      {"wlan0_bgscan_mode", "learn"}},
     false,
     {"\tproto=WPA RSN", "\tpsk=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
      "\tbgscan=\"learn:30:-45:300:/tmp/wlan0_bgscan.db\"", "\tpairwise=CCMP TKIP"},
     {"\tbssid=00:00:00:00:00:00"}},
    {"WPA3-SAE station",
     {{"wlan0_akm", "psk3"}, {"wlan0_wpa_psk", "sae passphrase"}, {"wlan0_ccmp", "1"}},
     false,
     {"\tkey_mgmt=SAE ", "\tieee80211w=2", "\tproto=RSN"},
     {}},
    {"ad-hoc with a cell",
     {{"wlan0_mode", "infra"},
      {"wlan0_akm", "disabled"},
      {"wlan0_channel", "2437"},
      {"wlan0_cellid", "02:12:34:56:78:9A"}},
     true,
     {"ap_scan=2", "\tmode=1", "\tfrequency=2437", "\tfixed_freq=1", "\tbssid=02:12:34:56:78:9A",
      "\thtmode=HT20"},
     {}},
    {"mesh with a passphrase on 80 MHz",
     {{"wlan0_mode", "mesh"},
      {"wlan0_akm", "psk psk2"},
      {"wlan0_wpa_psk", "mesh passphrase"},
      {"wlan0_ccmp", "1"},
      {"wlan0_channel", "5180"},
      {"wlan0_channelbw", "80"},
      {"wlan0_net_mode", "ac-only"}},
     false,
     {"\tmode=5", "\tnoscan=1", "\tkey_mgmt=SAE ", "\tproto=RSN", "\tgroup=CCMP", "\tmesh_fwding=1",
      "\tmesh_basic_rates=60 120 240", "\tht40=1", "\thtmode=HT40+", "\tvht=1",
      "\tmax_oper_chwidth=1", "\tvht_center_freq1=5210"},
     {"ap_scan=1", "ap_scan=2"}},
    {"802.1X PEAP and TTLS",
     {{"wlan0_akm", "peap ttls"},
      {"wlan0_peap8021xuser", "alice"},
      {"wlan0_peap8021xpasswd", "peap password"},
      {"wlan0_peap8021xca", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"},
      {"wlan0_ttls8021xuser", "bob"},
      {"wlan0_ttls8021xpasswd", "ttls password"},
      {"wlan0_ttls8021xphase2", "auth=MSCHAPV2"}},
     false,
     {"\teap=PEAP", "\tphase1=\"peapver=0\"", "\tca_cert=\"/tmp/wlan0/ca.pem\"", "\teap=TTLS",
      "\tidentity=\"bob\"", "\tphase2=\"auth=MSCHAPV2\"", "\tkey_mgmt=WPA-EAP IEEE8021X "},
     {}},
    {"802.1X TLS with WPA2",
     {{"wlan0_akm", "tls wpa2"},
      {"wlan0_ccmp", "1"},
      {"wlan0_tls8021xuser", "carol"},
      {"wlan0_tls8021xpasswd", "key password"},
      {"wlan0_tls8021xca", "ca"},
      {"wlan0_tls8021xpem", "cert"},
      {"wlan0_tls8021xprv", "key"}},
     false,
     {"\teap=TLS", "\tclient_cert=\"/tmp/wlan0/user.pem\"", "\tprivate_key_passwd=\"key password\"",
      "\teapol_flags=3", "\tkey_mgmt=WPA-EAP ", "\tpairwise=CCMP"},
     {}},
    {"LEAP",
     {{"wlan0_akm", "leap"}, {"wlan0_leap8021xuser", "dave"}},
     false,
     {"\teap=LEAP", "\tauth_alg=LEAP"},
     {}},
};

} // namespace

TEST_F(Supplicant, EveryKindOfNetworkParsesWithTheRealSupplicant) {
    for (const kind &k : kinds) {
        SCOPED_TRACE(k.what);
        // The order matters. Clearing first keeps one row's BSSID or key out of the next, and the
        // row's values go last because SetUp would otherwise overwrite them, such as the mesh
        // row's "ac-only" with "mixed".
        nvram_clear();
        SetUp();
        apply(k.values);
        ASSERT_TRUE(write_supplicant_config("wlan0", k.adhoc)) << sandbox_log();
        const std::string text = read_text(conf);
        for (const char *line : k.lines)
            EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
        for (const char *line : k.absent)
            EXPECT_FALSE(has_line(text, line)) << line << "\n" << text;
        // The file can hold passphrases and keys in clear text, so no one but its owner may read
        // it.
        EXPECT_EQ(mode_of(conf), 0600u);
        // An empty verdict means that the supplicant accepted the file.
        EXPECT_EQ(wl_test::supplicant_verdict(conf), "") << text;
    }
}

// Guards the test above: if the verdict were empty for any input, its parse check would prove
// nothing. The same file is accepted first, so the added line alone explains the refusal.
TEST_F(Supplicant, TheCheckRefusesWhatTheSupplicantRefuses) {
    apply({{"wlan0_akm", "disabled"}});
    ASSERT_TRUE(write_supplicant_config("wlan0", false));
    EXPECT_EQ(wl_test::supplicant_verdict(conf), "");
    std::string text = read_text(conf);
    // "network={\n" is 10 characters long, so the line lands just inside the block. A WPA
    // passphrase needs at least 8 characters and "short" has 5.
    text.insert(text.find("network={\n") + 10, "\tpsk=\"short\"\n");
    write_text("/tmp/bad.conf", text);
    EXPECT_NE(wl_test::supplicant_verdict("/tmp/bad.conf"), "");
}

TEST_F(Supplicant, CertificatesAreReadableByRootOnly) {
    apply({{"wlan0_akm", "tls"},
           {"wlan0_tls8021xca", "CA"},
           {"wlan0_tls8021xpem", "CERT"},
           {"wlan0_tls8021xprv", "PRIVATE KEY"}});
    // A link planted where the directory goes is not followed.
    symlink("/tmp/elsewhere", "/tmp/wlan0");
    ASSERT_TRUE(write_supplicant_config("wlan0", false));
    struct stat st;
    // lstat looks at the path itself. stat would follow a link left in place and could report its
    // target as the directory.
    ASSERT_EQ(lstat("/tmp/wlan0", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask takes in the setuid, setgid and sticky bits too, so the mode must be exactly 0700.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The target of the link must not have come into being, which would mean that something was
    // written through it.
    EXPECT_FALSE(f_exists("/tmp/elsewhere"));
    // The key is stored exactly as set, with no newline added.
    EXPECT_EQ(read_text("/tmp/wlan0/user.prv"), "PRIVATE KEY");
    for (const char *file : {"/tmp/wlan0/ca.pem", "/tmp/wlan0/user.pem", "/tmp/wlan0/user.prv"})
        EXPECT_EQ(mode_of(file), 0600u) << file;
}

// The rows sit just outside the limits: 7 characters where a passphrase needs 8, 64 characters
// that are not hexadecimal, and 33 bytes where an SSID may have 32. In the WEP row key 2 is set,
// but the default key is not.
TEST_F(Supplicant, RefusedSettingsWriteNoFile) {
    struct row {
        const char *what;
        settings values;
        // Setting name the log must mention. With nullptr just the refusal itself is checked, not
        // the log or the file.
        const char *logged;
    } rows[] = {
        {"passphrase of 7", {{"wlan0_akm", "psk2"}, {"wlan0_wpa_psk", "1234567"}}, "wlan0_wpa_psk"},
        {"64 characters, not hex",
         {{"wlan0_akm", "psk"}, {"wlan0_wpa_psk", std::string(64, 'x')}},
         "wlan0_wpa_psk"},
        {"SSID of 33 bytes",
         {{"wlan0_akm", "disabled"}, {"wlan0_ssid", std::string(33, 'a')}},
         "wlan0_ssid"},
        {"WEP default key unset",
         {{"wlan0_akm", "wep"}, {"wlan0_key2", "0123456789"}},
         "wlan0_key"},
        {"unknown security word", {{"wlan0_akm", "radius"}}, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Counted before the attempt because the log carries over between rows: the first two both
        // report wlan0_wpa_psk, and the second must not pass on the first one's line.
        const size_t logged_before = r.logged ? wl_test::log_count(r.logged) : 0;
        nvram_clear();
        SetUp();
        // An old file is put in place so that a refusal has to remove it; merely not writing a new
        // one would leave the stale settings behind.
        write_text(conf, "stale\n");
        apply(r.values);
        EXPECT_FALSE(write_supplicant_config("wlan0", false));
        if (r.logged) {
            EXPECT_FALSE(f_exists(conf));
            EXPECT_TRUE(wl_test::wait_log_more(r.logged, logged_before)) << sandbox_log();
        }
    }
}
