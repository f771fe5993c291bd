// The WPA block of a hostapd BSS, its RADIUS lines, and the cipher lists the
// access point and station files share.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/conf_lines.h"
#include "wireless/hostapd_blocks.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

// Compares whole words, so "CCMP" is not found in a list that holds only "CCMP-256".
bool has_word(const std::string &list, std::string_view word) {
    for (const std::string &w : split_words(list))
        if (w == word) return true;
    return false;
}

// Appends to `list` the words it does not hold yet, keeping what is there and its order; with
// `no_tkip` a TKIP among the new words is passed over, but one already in the list stays.
void merge_words(std::string &list, std::string_view words, bool no_tkip) {
    for (const std::string &w : split_words(words)) {
        if (no_tkip && w == "TKIP") continue;
        if (!has_word(list, w)) strspcattach(list, w);
    }
}

// Key management words and whether each needs protected management frames.
struct akm_word {
    const char *akm;
    const char *key_mgmt;
    bool rsn;      // bit 1 of "wpa" (else bit 0)
    bool eap;      // RADIUS does the authentication
    bool pmf_only; // works only with protected management frames
};
// Row order is the order of the words in wpa_key_mgmt. Several rows share a key_mgmt value and
// differ in their flags: wpa2-sha256 and wpa3 both give WPA-EAP-SHA256, but only wpa3 insists on
// protected management frames.
constexpr akm_word akm_words[] = {
    {"psk", "WPA-PSK", false, false, false},
    {"psk2", "WPA-PSK", true, false, false},
    {"psk2-sha256", "WPA-PSK-SHA256", true, false, false},
    {"psk3", "SAE", true, false, true},
    {"owe", "OWE", true, false, true},
    {"wpa", "WPA-EAP", false, true, false},
    {"wpa2", "WPA-EAP", true, true, false},
    {"wpa2-sha256", "WPA-EAP-SHA256", true, true, false},
    {"wpa2-sha384", "WPA-EAP-SHA384", true, true, false},
    {"wpa3", "WPA-EAP-SHA256", true, true, true},
    {"wpa3-128", "WPA-EAP-SUITE-B", true, true, true},
    {"wpa3-192", "WPA-EAP-SUITE-B-192", true, true, true},
};

// The result is false in every case, so a caller can log and fail in one return statement.
bool refuse(const std::string &name, const char *what) {
    qz_loginfo("hostapd", "%s: %s", name.c_str(), what);
    return false;
}

// "<name>_<server>_ipaddr/_port/_key" as hostapd's three server lines.
bool server_lines(std::string &out, const std::string &name, const char *server, const char *kind) {
    const std::string addr = wl_get(name, std::string(server) + "_ipaddr");
    const std::string port = wl_get(name, std::string(server) + "_port");
    const std::string secret = wl_get(name, std::string(server) + "_key");
    const std::string setting = name + "_" + server;
    if (!valid_ip_address(addr)) return refuse(name, (setting + "_ipaddr is no address").c_str());
    if (!valid_port(port)) return refuse(name, (setting + "_port is no port").c_str());
    if (secret.empty()) return refuse(name, (setting + "_key is empty").c_str());
    put_setting(out, std::string(kind) + "_server_addr", addr);
    put_setting(out, std::string(kind) + "_server_port", port);
    put_setting(out, std::string(kind) + "_server_shared_secret", secret);
    return true;
}

} // namespace

void wl_bss_leds(const std::string &name) {
    radio_led(name, 17, 18, 0);
}

void wl_logger_lines(std::string &out, const std::string &name) {
    put_line(out, "logger_syslog=-1");
    const std::string debug = wl_get(name, "wpa_debug");
    if (debug == "1") put_line(out, "logger_syslog_level=1");
    if (debug == "2") put_line(out, "logger_syslog_level=2");
    // hostapd counts syslog levels down to the most talkative one, 0, so the setting 3 gives more
    // output than 1. With other values no level line is written and hostapd's default holds.
    if (debug == "3") put_line(out, "logger_syslog_level=0");
    put_line(out, "logger_stdout=-1");
    put_line(out, "logger_stdout_level=2");
}

// An unusable bridge name costs only this line; the rest of the block is still written.
void bridge_line(std::string &out, const std::string &name) {
    if (!nvram_match(name + "_bridged", "1")) return;
    const std::string bridge = getBridge(name);
    if (usable_ifname(bridge, name + "_bridged")) put_setting(out, "bridge", bridge);
}

// Unlike the single settings, this text is copied whole and may span several lines. The closing
// newline is added when absent, since the next setting would otherwise join the last user line.
void user_config_lines(std::string &out, const std::string &name) {
    const std::string extra = nvram_safe_get(name + "_config");
    if (!extra.empty()) {
        out += extra;
        if (extra.back() != '\n') out += '\n';
    }
}

// False means that RADIUS cannot work for this BSS: no valid own address or no complete primary
// server. The second server and accounting are optional, so a mistake there is logged and that
// server left out.
bool write_radius_lines(std::string &out, const std::string &name) {
    put_line(out, "ieee8021x=1");
    std::string own = wl_get(name, "local_ip", "0.0.0.0");
    if (own == "0.0.0.0") {
        own = get_wan_ipaddr();
        if (nvram_match("wan_proto", "disabled") || own.empty()) own = nvram_safe_get("lan_ipaddr");
    } else {
        if (!valid_ip_address(own)) return refuse(name, (name + "_local_ip is no address").c_str());
        put_setting(out, "radius_client_addr", own);
    }
    if (!valid_ip_address(own)) return refuse(name, "no own address for RADIUS");
    put_setting(out, "own_ip_addr", own);
    put_line(out, "eap_server=0");
    put_line(out, "auth_algs=1");
    put_setting(out, "radius_retry_primary_interval",
                wl_number(name, "radius_retry", 0, 86400, "600"));
    out += hostapd_eap_get_types();
    if (!server_lines(out, name, "radius", "auth")) return false;
    const std::string second = wl_get(name, "radius2_ipaddr", "0.0.0.0");
    // This must follow the primary server, because hostapd takes the first auth_server_addr as
    // primary and later ones as fallbacks.
    if (!second.empty() && second != "0.0.0.0" && !wl_get(name, "radius2_port").empty()) {
        std::string extra;
        if (server_lines(extra, name, "radius2", "auth")) out += extra;
    }
    if (wl_get(name, "acct") == "1") {
        std::string extra;
        if (server_lines(extra, name, "acct", "acct")) out += extra;
    }
    return true;
}

// Adds the selected ciphers to `pairwise` in table order and, unless `group` is null, merges the
// group ciphers of each into it. With ccmp and gcmp set, `pairwise` gets "CCMP GCMP" and `group`
// "CCMP TKIP GCMP", or "CCMP GCMP" with `no_tkip`.
void get_wpa_ciphers(const std::string &name, std::string &pairwise, std::string *group,
                     bool no_tkip) {
    struct cipher {
        const char *word;
        const char *key;
        const char *akm; // an akm word that also selects it
        const char *group;
    };
    static constexpr cipher ciphers[] = {
        {"CCMP", "ccmp", nullptr, "CCMP TKIP"},
        {"TKIP", "tkip", nullptr, "TKIP"},
        {"CCMP-256", "ccmp-256", nullptr, "CCMP-256 GCMP-256 GCMP CCMP TKIP"},
        {"GCMP-256", "gcmp-256", "wpa3-192", "GCMP-256 GCMP CCMP TKIP"},
        {"GCMP", "gcmp", "wpa3-128", "GCMP CCMP TKIP"},
    };
    for (const cipher &c : ciphers) {
        // A cipher is taken when its own flag is "1" or when its akm word is present: wpa3-192
        // brings in GCMP-256 even with the gcmp-256 flag unset.
        if (!nvram_match(name + "_" + c.key, "1") && !(c.akm && akm_has(name, c.akm))) continue;
        if (!has_word(pairwise, c.word)) strspcattach(pairwise, c.word);
        // With no_tkip the contributions leave TKIP out, except TKIP's own.
        if (group) merge_words(*group, c.group, no_tkip && std::string_view(c.word) != "TKIP");
    }
}

// Appends as it goes, so after a false return `out` still holds the lines written before the
// failed check. It also sets flags in nvram for the chosen key management and ciphers.
bool write_wpa_settings(std::string &out, const std::string &name, bool first) {
    wl_bss_leds(name);
    bridge_line(out, name);
    wl_logger_lines(out, name);
    put_setting(out, "eapol_version", wl_number(name, "eapol_version", 1, 2, "1"));
    put_line(out, "eapol_key_index_workaround=0");
    if (nvram_matchi(name + "_disable_eapol_key_retries", 1))
        put_line(out, "wpa_disable_eapol_key_retries=1");
    if (nvram_match(name + "_ssid_protection", "1")) put_line(out, "ssid_protection=1");

    int wpa = 0;
    std::string key_mgmt;
    bool eap = false, psk = false, sae = false, pmf_needed = false, pmf_optional = false;
    for (const akm_word &w : akm_words) {
        if (!akm_has(name, w.akm)) continue;
        // Bits add up over the words: "psk psk2" gives 1 | 2 = 3, while WPA-PSK enters key_mgmt
        // just once.
        wpa |= w.rsn ? 2 : 1;
        if (!has_word(key_mgmt, w.key_mgmt)) key_mgmt.append(w.key_mgmt).push_back(' ');
        eap |= w.eap;
        // Neither EAP nor OWE uses a shared key, so wpa_psk is not checked for them; psk3 does
        // count here.
        psk |= !w.eap && std::string_view(w.akm) != "owe";
        sae |= std::string_view(w.akm) == "psk3";
        (w.pmf_only ? pmf_needed : pmf_optional) = true;
    }
    put_setting(out, "wpa", std::to_string(wpa));
    for (const char *word : {"psk", "psk2", "owe", "wpa", "wpa2"})
        if (akm_has(name, word)) nvram_set(name + "_" + word, "1");
    if (psk) {
        const std::string key = wl_get(name, "wpa_psk");
        if (!valid_wpa_key(key))
            return refuse(name, (name + "_wpa_psk is neither a passphrase of 8-63 characters nor "
                                        "64 hexadecimal digits")
                                    .c_str());
        // The length alone decides, since valid_wpa_key has already limited the key to 8-63
        // characters or 64 hex digits. With a passphrase, SAE uses wpa_passphrase and needs no
        // line of its own.
        put_setting(out, key.size() == 64 ? "wpa_psk" : "wpa_passphrase", key);
        // SAE takes no hexadecimal key: the digits are its password then.
        if (sae && key.size() == 64) put_setting(out, "sae_password", key);
    }
    // Reached when the akm setting holds none of the table's words.
    if (key_mgmt.empty()) return refuse(name, "no key management");
    put_setting(out, "wpa_key_mgmt", key_mgmt);
    // 2 demands protected management frames, 1 merely offers them. "psk3" alone gives 2; "psk2
    // psk3" gives 1, so that psk2 clients without them can still join; "psk2" alone writes no
    // line.
    if (pmf_needed) put_setting(out, "ieee80211w", pmf_optional ? "1" : "2");
    if (eap && !write_radius_lines(out, name)) return false;

    std::string pairwise;
    // No group list is wanted here, and `no_tkip` affects only that list.
    get_wpa_ciphers(name, pairwise, nullptr, false);
    if (!pairwise.empty()) {
        put_setting(out, "wpa_pairwise", pairwise);
    } else {
        // Consulted only when no cipher flag or akm word chose a cipher. Each branch also sets the
        // matching flag, which get_wpa_ciphers looks at. An unknown value writes no wpa_pairwise
        // line.
        const std::string crypto = wl_get(name, "crypto");
        if (crypto == "aes") {
            nvram_set(name + "_ccmp", "1");
            put_line(out, "wpa_pairwise=CCMP");
        } else if (crypto == "ccmp-256" || crypto == "gcmp" || crypto == "gcmp-256") {
            // The value doubles as the flag's suffix and, in capitals, as hostapd's cipher name:
            // "gcmp-256" sets "<name>_gcmp-256" and writes GCMP-256.
            nvram_set(name + "_" + crypto, "1");
            std::string upper;
            for (char c : crypto)
                upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
            put_setting(out, "wpa_pairwise", upper);
        } else if (crypto == "tkip") {
            nvram_set(name + "_tkip", "1");
            // 802.11n does not allow TKIP for HT traffic, hence HT is turned off alongside a
            // TKIP-only choice; with `first` the line is left out here.
            if (!first) put_line(out, "ieee80211n=0");
            put_line(out, "wpa_pairwise=TKIP");
        } else if (crypto == "tkip+aes") {
            nvram_set(name + "_ccmp", "1");
            nvram_set(name + "_tkip", "1");
            put_line(out, "wpa_pairwise=TKIP CCMP");
        }
    }
    if (akm_has(name, "owe")) {
        put_line(out, "okc=1");
    } else {
        put_line(out, "okc=0");
        put_line(out, "disable_pmksa_caching=1");
    }
    // Unset, hostapd keeps its own interval: an empty value would mean never.
    const std::string rekey = wl_number(name, "wpa_gtk_rekey", 0, 86400 * 365, "");
    // Accepted are 0 to 31536000 seconds, one year; a number outside that also comes back empty
    // and writes no line.
    if (!rekey.empty()) put_setting(out, "wpa_group_rekey", rekey);
    put_setting(out, "wpa_strict_rekey", wl_number(name, "wpa_strict_rekey", 0, 1, "0"));
    return true;
}
