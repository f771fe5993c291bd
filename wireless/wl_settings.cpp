/*
 * Reads wireless settings from nvram and checks them before other code puts them into commands or
 * daemon files. Per-interface keys are built as prefix, underscore, name. Readers fall back to a
 * default when a key does not exist, and the validators judge only the form of a value. The mode
 * tests are plain word lists, so a new mode has to be added to them by hand.
 */
#include "wireless/wl_settings.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

namespace {

std::string key_of(std::string_view prefix, std::string_view name) {
    std::string key(prefix);
    key += '_';
    key += name;
    return key;
}

} // namespace

bool one_of(std::string_view value, std::initializer_list<std::string_view> set) {
    return std::find(set.begin(), set.end(), value) != set.end();
}

// The default stands in only for a key that does not exist; one set to an empty string gives the
// empty string.
std::string wl_value(std::string_view key, std::string_view def) {
    return nvram_exists(key) ? nvram_safe_get(key) : std::string(def);
}

int wl_int(std::string_view key, int def) {
    return nvram_exists(key) ? nvram_geti(key) : def;
}

// Cuts at the first line break, so that a value written into a line-based file or a log cannot
// start a line of its own. Without a break the whole value is returned.
std::string line_value(std::string_view value) {
    return std::string(value.substr(0, value.find_first_of("\r\n")));
}

std::string wl_get(std::string_view prefix, std::string_view name, std::string_view def) {
    const std::string key = key_of(prefix, name);
    if (!nvram_exists(key)) return std::string(def);
    return line_value(nvram_safe_get(key));
}

// Gives the number as freshly formatted text, or the default with a log line when the value does
// not parse or lies outside lo to hi. With a range of 0 to 255, "300" yields the default. The
// default itself is not checked against the range.
std::string wl_number(std::string_view prefix, std::string_view name, long lo, long hi,
                      std::string_view def) {
    const std::string key = key_of(prefix, name);
    if (!nvram_exists(key)) return std::string(def);
    const std::string value = nvram_safe_get(key);
    // The sign is taken off first because the parser handles unsigned digits only.
    bool negative = !value.empty() && value[0] == '-';
    std::optional<uint64_t> n =
        parse_unsigned(std::string_view(value).substr(negative ? 1 : 0), 1000000000);
    if (n) {
        long v = negative ? -static_cast<long>(*n) : static_cast<long>(*n);
        if (v >= lo && v <= hi) return std::to_string(v);
    }
    qz_loginfo("wireless", "%s \"%s\" is no number from %ld to %ld, %s taken", key.c_str(),
               line_value(value).c_str(), lo, hi, std::string(def).c_str());
    return std::string(def);
}

bool akm_has(std::string_view prefix, std::string_view word) {
    return nvhas(key_of(prefix, "akm"), word);
}

bool akm_has_any(std::string_view prefix, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (akm_has(prefix, w)) return true;
    return false;
}

std::vector<std::string> vif_names(std::string_view radio) {
    return split_words(nvram_safe_get(key_of(radio, "vifs")));
}

bool usable_ifname(std::string_view ifname, std::string_view setting) {
    if (valid_ifname(ifname)) return true;
    qz_loginfo("wireless", "%s: \"%s\" is no interface name, left out",
               std::string(setting).c_str(), line_value(ifname).c_str());
    return false;
}

// 64 characters must be a raw key in hex; a passphrase has 8 to 63 characters.
bool valid_wpa_key(std::string_view key) {
    if (key.size() == 64)
        return std::all_of(key.begin(), key.end(), [](char c) { return isxdigit(c) != 0; });
    return key.size() >= 8 && key.size() <= 63;
}

bool valid_wep_key(std::string_view key) {
    // A quoted key is text, and its length counts without the two quotes: 5, 13 or 16 characters.
    // Unquoted keys are hex of 10, 26 or 32 digits.
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"')
        return one_of(std::to_string(key.size() - 2), {"5", "13", "16"});
    return (key.size() == 10 || key.size() == 26 || key.size() == 32) &&
           std::all_of(key.begin(), key.end(), [](char c) { return isxdigit(c) != 0; });
}

// Turns the setting's 1 to 4 into an index from 0: "3" gives 2. Unset means the first key, and a
// value that is no such number gives -1.
int wep_key_index(std::string_view prefix) {
    const std::string key = key_of(prefix, "key");
    const std::string value = nvram_safe_get(key);
    if (value.empty()) return 0;
    std::optional<uint64_t> n = parse_unsigned(value, 4);
    if (!n || *n == 0) return -1;
    return static_cast<int>(*n) - 1;
}

// Appends the wep_key lines to `keys` and sets `tx` to the number of the chosen key; returns an
// empty string on success, else the reason. On failure `keys` may already hold some lines, so the
// caller should discard it.
std::string wep_keys(std::string_view prefix, std::string &keys, int &tx, bool packed) {
    const std::string name(prefix);
    const int chosen = wep_key_index(prefix);
    int slot = 0;
    tx = -1;
    for (int k = 1; k <= 4; ++k) {
        const std::string key = wl_get(prefix, "key" + std::to_string(k));
        if (key.empty()) continue;
        if (!valid_wep_key(key)) return strprintf("%s_key%d is no WEP key", name.c_str(), k);
        // With keys 2 and 4 set, packed numbering writes them as 0 and 1, otherwise as 1 and 3.
        // `tx` follows the written number, not the setting's.
        const int n = packed ? slot++ : k - 1;
        if (k - 1 == chosen) tx = n;
        keys += strprintf("wep_key%d=%s\n", n, key.c_str());
    }
    // Reached when the chosen slot is empty or the index was -1, which matches no slot.
    if (tx < 0) return name + "_key names no key that is set";
    return {};
}

std::string regulatory_code() {
    const char *code = getIsoName(wl_value("wlan0_regdomain", "UNITED_STATES"));
    // A country name without a known code falls back to DE.
    return code ? code : "DE";
}

bool is_station_mode(std::string_view mode) {
    return one_of(mode, {"sta", "wet", "wdssta", "wdssta_mtik", "infra", "mesh", "tdma"});
}

bool is_ap_mode(std::string_view mode) {
    return one_of(mode, {"ap", "wdsap", "apup"});
}

bool is_ht_mode(std::string_view net_mode) {
    return one_of(net_mode,
                  {"ng-only", "na-only", "n2-only", "n5-only", "ac-only", "ax-only", "ax6-only",
                   "ax5-only", "axg-only", "acn-mixed", "xacn-mixed", "mixed"});
}
