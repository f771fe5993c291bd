// The wpa_supplicant file of a station, client-bridge, ad-hoc or mesh
// interface, /tmp/<if>_wpa_supplicant.conf: one network block for a
// pre-shared key, open, WEP, ad-hoc or mesh network, or one block per 802.1X
// method, with the certificates under /tmp/<if>.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/conf_lines.h"
#include "wireless/hostapd_blocks.h"
#include "wireless/supplicant_lines.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

// Builds the whole configuration as text in memory and writes it once at the end. The entry point
// picks one of three builders from the interface's key management words: pre-shared key, 802.1X or
// open/WEP. Each builder appends global lines and then network blocks to the same string, sharing
// the SSID, BSSID, cipher and ad-hoc/mesh writers. A builder that meets an unusable setting logs
// it here and passes false up, so its half-written text is dropped and the file on disk is
// removed. Along the way some cipher and key flags are set in nvram and certificates are written
// beside the configuration.
bool refuse_station(const std::string &ifname, const std::string &why) {
    qz_loginfo("wpa_supplicant", "%s: %s, no configuration written", ifname.c_str(), why.c_str());
    return false;
}

namespace {

// A quoted network field; wpa_supplicant takes everything up to the last '"'.
void quoted(std::string &out, const char *field, const std::string &value) {
    out += strprintf("\t%s=\"%s\"\n", field, value.c_str());
}

// PHY modes in which a station uses HT.
bool station_ht_mode(const std::string &mode) {
    // Both network builders write disable_ht=1 for a mode that is not in this list, because
    // wpa_supplicant uses HT unless told otherwise.
    return one_of(mode,
                  {"n-only", "n2-only", "ac-only", "acn-mixed", "xacn-mixed", "ax-only", "ax6-only",
                   "ax5-only", "n5-only", "na-only", "ng-only", "mixed", "axg-only"});
}

// The channel width in MHz; 80+80 counts as 80.
int width_of(const std::string &ifname) {
    // "2040" needs its own case because it is above the limit of 1000 and would fall back to 20;
    // "80+80" is no number at all. An unset or unreadable width counts as 20, which makes the
    // callers switch HT40 off.
    const std::string bw = wl_value(ifname + "_channelbw", "20");
    if (bw == "2040") return 40;
    if (bw == "80+80") return 80;
    std::optional<uint64_t> n = parse_unsigned(bw, 1000);
    return n ? static_cast<int>(*n) : 20;
}

// Writes a line only for a mac80211 radio whose setting is exactly "0"; in the other cases the
// supplicant's default stays.
void sgi_line(std::string &out, const std::string &ifname) {
    if (is_mac80211(ifname) && nvram_match(ifname + "_shortgi", "0"))
        put_line(out, "\tdisable_sgi=1");
}

} // namespace

// When this returns false, `out` may already hold global lines and an open "network={", so the
// caller must give up the whole text and not just this line.
bool supplicant_ssid_line(std::string &out, const std::string &ifname, const std::string &ssid) {
    if (ssid.empty() || ssid.size() > 32)
        return refuse_station(ifname, ifname + "_ssid is not 1-32 bytes");
    quoted(out, "ssid", ssid);
    return true;
}

// A MAC with separators has 17 characters, so an unset or cut value is dropped silently by the
// length test, while 17 characters that form no MAC are logged. Neither stops the configuration:
// the station then simply joins by SSID.
void supplicant_bssid_line(std::string &out, const std::string &ifname) {
    std::string bssid;
    for (char c : nvram_safe_get(ifname + "_bssid").substr(0, 31))
        if (c != ' ') bssid += c;
    if (bssid.size() != 17 || bssid == "00:00:00:00:00:00") return;
    if (!valid_mac(bssid)) {
        qz_loginfo("wpa_supplicant", "%s_bssid is no MAC, left out", ifname.c_str());
        return;
    }
    put_setting(out, "\tbssid", bssid);
}

namespace {

// Either the fixed-BSSID lines of a station or the ad-hoc/mesh lines.
void join_lines(std::string &out, const std::string &ifname, bool adhoc, bool mesh) {
    // A station probes for its SSID by name (scan_ssid=1), which is how hidden networks are found.
    // Ad-hoc and mesh interfaces get their frequency and cell from the other writer instead, so a
    // block never receives both kinds of bssid line.
    if (!mesh && !adhoc) {
        supplicant_bssid_line(out, ifname);
        put_line(out, "\tscan_ssid=1");
    } else {
        write_adhoc_mesh_network(out, ifname, adhoc, mesh);
    }
}

// With ap_scan=1 the supplicant scans and selects the access point itself; ad-hoc uses 2, where
// the network's own settings are applied as given. A mesh gets no such line and keeps the
// supplicant's default.
void global_lines(std::string &out, const std::string &ifname, bool adhoc, bool mesh) {
    if (!mesh) put_line(out, adhoc ? "ap_scan=2" : "ap_scan=1");
    put_line(out, "ctrl_interface=/var/run/wpa_supplicant");
    put_line(out, "fast_reauth=1");
    put_setting(out, "eapol_version", wl_number(ifname, "eapol_version", 1, 2, "1"));
}

// Background scanning for roaming. With mode "simple" and nothing else set the line is
// bgscan="simple:30:-45:300": scan every 30 seconds while the signal is below -45 dBm, every 300
// seconds otherwise. "learn" adds a database file of its own for each interface. Other modes write
// nothing.
void bgscan_line(std::string &out, const std::string &ifname) {
    const std::string mode = nvram_safe_get(ifname + "_bgscan_mode");
    if (mode != "simple" && mode != "learn") return;
    // A stored 0 counts as unset and takes the default, so an interval or threshold of 0 cannot be
    // chosen.
    auto value = [&ifname](const char *key, int def) {
        int v = nvram_geti(ifname + "_" + key);
        return v == 0 ? def : v;
    };
    const int short_int = value("bgscan_short_int", 30);
    const int threshold = value("bgscan_threshold", -45);
    const int long_int = value("bgscan_long_int", 300);
    if (mode == "simple")
        out += strprintf("\tbgscan=\"simple:%d:%d:%d\"\n", short_int, threshold, long_int);
    else
        out += strprintf("\tbgscan=\"learn:%d:%d:%d:/tmp/%s_bgscan.db\"\n", short_int, threshold,
                         long_int, ifname.c_str());
}

} // namespace

// `keys` is appended as it stands, so it must consist of complete lines, each with its newline;
// otherwise the transmit index would run into the last key.
void supplicant_wep_lines(std::string &out, const std::string &ifname, const std::string &keys,
                          int tx) {
    put_line(out,
             nvram_match(ifname + "_authmode", "shared") ? "auth_alg=SHARED" : "auth_alg=OPEN");
    out += keys;
    out += strprintf("wep_tx_keyidx=%d\n", tx);
}

// The individually chosen ciphers win; only when get_wpa_ciphers gives no pairwise cipher does the
// single "<if>_crypto" word decide. That fallback also sets the matching cipher flag in nvram, so
// a call can change settings as well as text.
void supplicant_cipher_lines(std::string &out, const std::string &ifname, bool mesh) {
    std::string pairwise, group;
    get_wpa_ciphers(ifname, pairwise, &group, mesh);
    if (mesh) put_line(out, "\tnoscan=1");
    if (!pairwise.empty()) {
        put_setting(out, "\tpairwise", pairwise);
        put_setting(out, "\tgroup", group);
        return;
    }
    struct choice {
        const char *crypto, *pairwise, *group;
    };
    static constexpr choice choices[] = {
        {"tkip", "TKIP", "TKIP"},
        {"ccmp-256", "CCMP-256", "CCMP-256"},
        {"gcmp", "GCMP", "GCMP"},
        {"gcmp-256", "GCMP-256", "GCMP-256"},
    };
    const std::string crypto = nvram_safe_get(ifname + "_crypto");
    // A station accepts TKIP as group cipher even with CCMP for its own traffic, because a mixed
    // WPA/WPA2 access point encrypts broadcasts with TKIP for its oldest clients.
    if (crypto == "aes") {
        nvram_set(ifname + "_ccmp", "1");
        put_line(out, "\tpairwise=CCMP");
        put_line(out, mesh ? "\tgroup=CCMP" : "\tgroup=CCMP TKIP");
    } else if (crypto == "tkip+aes") {
        nvram_set(ifname + "_tkip", "1");
        nvram_set(ifname + "_ccmp", "1");
        put_line(out, "\tpairwise=CCMP TKIP");
        put_line(out, "\tgroup=CCMP TKIP");
    }
    // "aes" and "tkip+aes" are not in the table, so the lines above are not written twice. A word
    // known to neither place writes no cipher line and leaves the supplicant's defaults.
    for (const choice &c : choices)
        if (crypto == c.crypto) {
            // The crypto word is itself the end of the nvram name: "gcmp-256" sets
            // "<if>_gcmp-256".
            nvram_set(ifname + "_" + crypto, "1");
            put_setting(out, "\tpairwise", c.pairwise);
            put_setting(out, "\tgroup", c.group);
        }
}

namespace {

// Writes one network block for WPA, WPA2, SAE or a mix of them. A mesh counts as SAE whatever its
// key management words say.
bool psk_network(std::string &out, const std::string &ifname, bool adhoc, bool mesh) {
    const bool psk = akm_has(ifname, "psk"), psk2 = akm_has(ifname, "psk2"),
               sae = mesh || akm_has(ifname, "psk3");
    const std::string key = wl_get(ifname, "wpa_psk");
    // The key is checked before anything is appended and before the LEDs are set, so a refused key
    // has no side effect but the log line.
    if (!valid_wpa_key(key))
        return refuse_station(ifname,
                              ifname + "_wpa_psk is neither a passphrase of 8-63 characters nor 64 "
                                       "hexadecimal digits");
    wl_bss_leds(ifname);
    global_lines(out, ifname, adhoc, mesh);
    put_line(out, "network={");
    const std::string mode = nvram_safe_get(ifname + "_net_mode");
    if (!one_of(mode, {"ac-only", "acn-mixed", "ax-only", "ax6-only", "ax5-only", "xacn-mixed",
                       "mixed", "axg-only"}))
        put_line(out, "\tdisable_vht=1");
    if (station_ht_mode(mode))
        put_setting(out, "\tsmps", wl_number(ifname, "smps", 0, 3, "0"));
    else
        put_line(out, "\tdisable_ht=1");
    // Narrower channels than 40 MHz switch HT40 off explicitly, since the supplicant would
    // otherwise use it when the access point offers it.
    if (width_of(ifname) < 40) put_line(out, "\tdisable_ht40=1");
    sgi_line(out, ifname);
    if (!supplicant_ssid_line(out, ifname, wl_get(ifname, "ssid"))) return false;
    join_lines(out, ifname, adhoc, mesh);
    bgscan_line(out, ifname);
    // A mesh secures its peerings with SAE only; a station may offer SAE
    // beside the pre-shared key.
    std::string key_mgmt;
    // For a station with psk2 and psk3 this gives "WPA-PSK SAE " and, below, ieee80211w=1; with
    // psk3 alone it gives "SAE " and ieee80211w=2.
    if (!mesh && (psk || psk2)) key_mgmt += "WPA-PSK ";
    if (sae) key_mgmt += "SAE ";
    put_setting(out, "\tkey_mgmt", key_mgmt);
    // SAE requires management frame protection, so it is mandatory (2) when SAE is the only
    // choice. Beside a pre-shared key it is only optional (1), or access points without it could
    // not be joined.
    if (sae) put_line(out, mesh || !(psk || psk2) ? "\tieee80211w=2" : "\tieee80211w=1");
    supplicant_cipher_lines(out, ifname, mesh);
    // psk with psk2 or psk3 allows both WPA and RSN, psk2 or psk3 alone only RSN, psk alone only
    // WPA. SAE exists only under RSN, so a mesh never offers WPA.
    if (psk2 || sae)
        put_line(out, psk && !mesh ? "\tproto=WPA RSN" : "\tproto=RSN");
    else if (psk)
        put_line(out, "\tproto=WPA");
    // A passphrase goes in quotes and serves SAE too. 64 hexadecimal digits are the finished key
    // and must stand bare, because a quoted psk is taken as a passphrase, which ends at 63
    // characters. SAE works from a password, so with psk3 alone the digits are handed over as the
    // text of one.
    if (key.size() != 64)
        quoted(out, "psk", key);
    else if (sae && !(psk || psk2))
        quoted(out, "sae_password", key);
    else
        put_setting(out, "\tpsk", key);
    put_line(out, "}");
    return true;
}

bool open_or_wep_network(std::string &out, const std::string &ifname, bool adhoc, bool mesh) {
    const bool wep = akm_has(ifname, "wep");
    int keyidx = 0;
    std::string keys;
    if (wep) {
        // wep_keys returns the reason for a refusal, empty on success, and fills the key lines and
        // the transmit index. It runs before the first line is appended.
        const std::string why = wep_keys(ifname, keys, keyidx, false);
        if (!why.empty()) return refuse_station(ifname, why);
        wl_bss_leds(ifname);
    }
    put_line(out, "ctrl_interface=/var/run/wpa_supplicant");
    if (!mesh) put_line(out, adhoc ? "ap_scan=2" : "ap_scan=1");
    put_line(out, "network={");
    const std::string mode = nvram_safe_get(ifname + "_net_mode");
    if (!one_of(mode,
                {"ac-only", "acn-mixed", "ax-only", "ax6-only", "ax5-only", "xacn-mixed", "mixed"}))
        put_line(out, "\tdisable_vht=1");
    // The HT40 line is written only while HT itself stays on; disable_ht=1 already rules out 40
    // MHz.
    if (station_ht_mode(mode)) {
        if (width_of(ifname) < 40) put_line(out, "\tdisable_ht40=1");
    } else {
        put_line(out, "\tdisable_ht=1");
    }
    sgi_line(out, ifname);
    if (!supplicant_ssid_line(out, ifname, wl_get(ifname, "ssid"))) return false;
    join_lines(out, ifname, adhoc, mesh);
    // NONE stands for both open and static WEP networks; only the key lines that follow tell them
    // apart.
    put_line(out, "\tkey_mgmt=NONE");
    if (wep) supplicant_wep_lines(out, ifname, keys, keyidx);
    put_line(out, "}");
    return true;
}

// Chosen ciphers are written only for WPA. Plain 802.1X (IEEE8021X) has no pairwise cipher
// negotiation and uses keys delivered by the authentication, so there the lines would have no use.
void eap_key_mgmt(std::string &out, const std::string &ifname) {
    const bool wpa = akm_has_any(ifname, {"wpa", "wpa2"});
    std::string pairwise, group;
    get_wpa_ciphers(ifname, pairwise, &group, false);
    if (!pairwise.empty() && wpa) {
        put_setting(out, "\tpairwise", pairwise);
        put_setting(out, "\tgroup", group);
    }
    std::string words;
    if (wpa) words += "WPA-EAP ";
    if (akm_has(ifname, "802.1x")) words += "IEEE8021X ";
    // Without a word the station takes what the access point offers.
    if (words.empty()) words = "WPA-EAP IEEE8021X ";
    put_setting(out, "\tkey_mgmt", words);
}

// "/tmp/<if>/<file>" with the value of `key`, readable by root only.
void key_file(const std::string &ifname, const char *file, const std::string &key) {
    // The directory must exist already, which is why the callers run make_private_dir first.
    write_file_atomic("/tmp/" + ifname + "/" + file, nvram_safe_get(key), 0600);
}

// Must come last in a block, since the user's lines follow the generated ones. Only the first of
// several lines in the "addopt" value gets the leading tab.
void optional_lines(std::string &out, const std::string &ifname, const std::string &method) {
    const std::string prefix = ifname + "_" + method + "8021x";
    const std::string phase2 = line_value(nvram_safe_get(prefix + "phase2"));
    const std::string anon = line_value(nvram_safe_get(prefix + "anon"));
    if (!phase2.empty()) quoted(out, "phase2", phase2);
    if (!anon.empty()) quoted(out, "anonymous_identity", anon);
    // The user's own network lines, as they are.
    const std::string addopt = nvram_safe_get(prefix + "addopt");
    if (!addopt.empty()) out += "\t" + addopt + "\n";
}

// The nvram name is put together from its parts: "wlan0", "peap" and "user" read
// "wlan0_peap8021xuser".
std::string method_value(const std::string &ifname, const std::string &method, const char *key) {
    return line_value(nvram_safe_get(ifname + "_" + method + "8021x" + key));
}

// The path has to match the one key_file writes "ca.pem" to; change both together.
void ca_line(std::string &out, const std::string &ifname) {
    out += strprintf("\tca_cert=\"/tmp/%s/ca.pem\"\n", ifname.c_str());
}

// Writes the credentials of one method and stores the files it refers to. TLS proves the station
// by certificate and private key, PEAP, TTLS and LEAP by user name and password. The last branch
// takes whatever is not one of the first three, which from write_eap_networks can only be "leap".
void method_lines(std::string &out, const std::string &ifname, const std::string &method) {
    const std::string dir = "/tmp/" + ifname;
    if (method == "tls") {
        put_line(out, "\teap=TLS");
        quoted(out, "identity", method_value(ifname, method, "user"));
        make_private_dir(dir, 0700);
        key_file(ifname, "ca.pem", ifname + "_tls8021xca");
        key_file(ifname, "user.pem", ifname + "_tls8021xpem");
        key_file(ifname, "user.prv", ifname + "_tls8021xprv");
        ca_line(out, ifname);
        out += strprintf("\tclient_cert=\"/tmp/%s/user.pem\"\n", ifname.c_str());
        out += strprintf("\tprivate_key=\"/tmp/%s/user.prv\"\n", ifname.c_str());
        quoted(out, "private_key_passwd", method_value(ifname, method, "passwd"));
        // Asks for both a unicast and a broadcast WEP key from the authentication, which matters
        // only when the network runs plain 802.1X without WPA.
        put_line(out, "\teapol_flags=3");
    } else if (method == "peap") {
        put_line(out, "\teap=PEAP");
        quoted(out, "identity", method_value(ifname, method, "user"));
        quoted(out, "password", method_value(ifname, method, "passwd"));
        make_private_dir(dir, 0700);
        // The ca_cert line is written only together with its file, because a path to a file that
        // does not exist would make the authentication fail.
        if (!nvram_empty(ifname + "_peap8021xca")) {
            key_file(ifname, "ca.pem", ifname + "_peap8021xca");
            ca_line(out, ifname);
        }
        const std::string phase1 = method_value(ifname, method, "phase1");
        quoted(out, "phase1", phase1.empty() ? "peapver=0" : phase1);
    } else if (method == "ttls") {
        put_line(out, "\teap=TTLS");
        quoted(out, "identity", method_value(ifname, method, "user"));
        quoted(out, "password", method_value(ifname, method, "passwd"));
        if (!nvram_empty(ifname + "_ttls8021xca")) {
            make_private_dir(dir, 0700);
            key_file(ifname, "ca.pem", ifname + "_ttls8021xca");
            ca_line(out, ifname);
        }
    } else {
        put_line(out, "\teap=LEAP");
        put_line(out, "\tauth_alg=LEAP");
        put_line(out, "\tproto=WPA RSN");
        quoted(out, "identity", method_value(ifname, method, "user"));
        quoted(out, "password", method_value(ifname, method, "passwd"));
    }
    optional_lines(out, ifname, method);
}

} // namespace

// Writes one block for each enabled method, in the fixed order tls, peap, ttls, leap, all with the
// same SSID. A null `ssid` means the interface's own setting. Without an enabled method nothing is
// appended and the result is still true; false means a refused SSID and an unfinished block in
// `out`.
bool write_eap_networks(std::string &out, const std::string &ifname, const char *ssid,
                        bool with_sgi) {
    const std::string name = ssid ? line_value(ssid) : wl_get(ifname, "ssid");
    for (const char *method : {"tls", "peap", "ttls", "leap"}) {
        if (!akm_has(ifname, method)) continue;
        put_line(out, "network={");
        if (with_sgi) sgi_line(out, ifname);
        if (!supplicant_ssid_line(out, ifname, name)) return false;
        supplicant_bssid_line(out, ifname);
        put_line(out, "\tscan_ssid=1");
        eap_key_mgmt(out, ifname);
        method_lines(out, ifname, method);
        put_line(out, "}");
    }
    return true;
}

void write_adhoc_mesh_network(std::string &out, const std::string &ifname, bool adhoc, bool mesh) {
    // The channel setting is a frequency in MHz here: it is compared with 4000 to tell the 2.4 GHz
    // band from the higher ones and written as "frequency" unchanged.
    const int freq = wl_int(ifname + "_channel", 0);
    // std::stoi throws on text without a number, so this relies on wl_number handing back a
    // decimal value.
    int beacon = std::stoi(wl_number(ifname, "bcn", 15, 65535, "100"));
    // On a radio with a beacon limit that also carries virtual interfaces, 50 is raised to 100;
    // without virtual interfaces 50 stays.
    if (!vif_names(ifname).empty() && has_beacon_limit(ifname) && beacon < 100) beacon = 100;
    out += strprintf("\tbeacon_int=%d\n", beacon);
    put_setting(out, "\tdtim_period", wl_number(ifname, "dtim", 1, 255, "2"));
    if (!mesh) {
        put_line(out, "\tmode=1");
    } else {
        put_line(out, "\tmode=5");
        put_setting(out, "\tmesh_fwding", wl_number(ifname, "mesh_fwding", 0, 1, "1"));
        const int density = wl_int(ifname + "_cell_density", 0);
        const bool legacy = wl_int(ifname + "_legacy", 1) == 1;
        // Rates are in units of 100 kbit/s, and a denser setting drops the slow ones. At 2412 MHz
        // with density 0 and legacy rates the list is 5.5, 6, 11, 12 and 24 Mbit/s; at 5180 MHz
        // with density 2 it is 12 and 24. A density outside 0 to 2 leaves 24 alone. Without legacy
        // rates the 802.11b rates 5.5 and 11 are gone.
        const char *rates = "240";
        if (freq < 4000 && (density == 0 || density == 1))
            rates = legacy ? "55 60 110 120 240" : "60 90 120 240";
        else if (freq < 4000 && density == 2)
            rates = legacy ? "110 120 240" : "120 240";
        else if (density == 0 || density == 1)
            rates = "60 120 240";
        else if (density == 2)
            rates = "120 240";
        out += strprintf("\tmesh_basic_rates=%s\n", rates);
    }
    // Keeps the interface on its frequency even if a cell with the same name is found on another
    // one.
    put_line(out, "\tfixed_freq=1");
    out += strprintf("\tfrequency=%d\n", freq);
    const std::string bw = wl_value(ifname + "_channelbw", "20");
    std::string word = "20";
    int offset = 1, segment = 0;
    if (one_of(bw, {"40", "2040", "80", "80+80", "160"})) {
        // The first two characters are cut off because "HT" is put in front again below: "HT40+"
        // becomes "40+" and then htmode=HT40+. A returned name shorter than two characters would
        // make substr throw.
        word = get_channeloffset(ifname, &offset, &segment).substr(2);
        put_line(out, "\tht40=1");
    }
    out += strprintf("\thtmode=HT%s\n", word.c_str());
    // The centre lies on the side of the block the offset names.
    const int centre = freq + offset * segment * 5;
    // The segment counts channel numbers, 5 MHz apart. At 5180 MHz with offset 1 and segment 6 the
    // centre is 5180 + 30 = 5210, the middle of the 80 MHz block of channels 36 to 48.
    // max_oper_chwidth is 1 for 80, 2 for 160 and 3 for 80+80 MHz, and the last also needs the
    // centre of the second block.
    if (bw == "80") {
        out += strprintf("\tvht=1\n\tmax_oper_chwidth=1\n\tvht_center_freq1=%d\n", centre);
    } else if (bw == "80+80") {
        out += strprintf("\tvht=1\n\tmax_oper_chwidth=3\n\tvht_center_freq1=%d\n", centre);
        out += strprintf("\tvht_center_freq2=%d\n", nvram_geti(ifname + "_channel2"));
    } else if (bw == "160") {
        out += strprintf("\tvht=1\n\tmax_oper_chwidth=2\n\tvht_center_freq1=%d\n", centre);
    }
    // A fixed cell ID puts ad-hoc stations into the same cell at once. A bad one is only logged,
    // and the stations then agree on a cell themselves.
    if (adhoc && !nvram_empty(ifname + "_cellid")) {
        const std::string cell = line_value(nvram_safe_get(ifname + "_cellid"));
        if (valid_mac(cell))
            put_setting(out, "\tbssid", cell);
        else
            qz_loginfo("wpa_supplicant", "%s_cellid is no MAC, left out", ifname.c_str());
    }
}

// True only when the file was written. `adhoc` comes from the caller, while mesh is read from the
// interface's mode.
bool write_supplicant_config(const std::string &ifname, bool adhoc) {
    if (!usable_ifname(ifname, "supplicant interface")) return false;
    const std::string path = "/tmp/" + ifname + "_wpa_supplicant.conf";
    const std::string akm = wl_value(ifname + "_akm", "disabled");
    const bool mesh = nvram_match(ifname + "_mode", "mesh");
    const bool psk = akm_has(ifname, "psk"), psk2 = akm_has(ifname, "psk2");
    if (psk) nvram_set(ifname + "_psk", "1");
    if (psk2) nvram_set(ifname + "_psk2", "1");
    insmod("crypto_hash crypto_null aead ctr ccm cmac");

    std::string out;
    bool ok;
    // The order of the tests decides when several words are set: psk2 together with peap writes
    // only the pre-shared key network, and 802.1X is looked at before WEP.
    if (psk || psk2 || akm_has(ifname, "psk3")) {
        ok = psk_network(out, ifname, adhoc, mesh);
    } else if (akm_has_any(ifname, {"leap", "peap", "tls", "ttls"})) {
        wl_bss_leds(ifname);
        put_line(out, "ctrl_interface=/var/run/wpa_supplicant");
        put_line(out, "ap_scan=1");
        put_line(out, "fast_reauth=1");
        put_setting(out, "eapol_version", wl_number(ifname, "eapol_version", 1, 2, "1"));
        ok = write_eap_networks(out, ifname, nullptr, true);
    } else if (akm == "disabled" || akm_has(ifname, "wep")) {
        ok = open_or_wep_network(out, ifname, adhoc, mesh);
    } else {
        return false;
    }
    // An earlier file goes too, so that the supplicant cannot be started with settings that no
    // longer apply.
    if (!ok) {
        remove_file(path);
        return false;
    }
    // The user's own lines, as they are.
    out += nvram_safe_get(ifname + "_supplicantext");
    // The user's lines stand after the last closed block, so they can hold global settings or
    // further networks. Mode 0600 is needed because the file contains keys in plain text.
    return write_file_atomic(path, out, 0600) == 0;
}
