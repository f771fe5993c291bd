// The `nvram` start, run at every boot: clears run-time leftovers, normalises a
// few values and migrates settings of older firmware, one step per layout
// version ("nvram_ver"), up to version 10.
#include "boot/migration.h"

#include <cctype>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

// Also the limit for a word of a port VLAN list. The rest of a longer word is dropped, not read as
// another word.
constexpr size_t qos_word_max = 31;
constexpr size_t field_max = 63;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the entries of a QoS client list: each of `fields` words closed by the
// word "|". The bar may come one word early (an entry of the older layout, one
// field short) or in its place; the missing or closing word becomes "0".
std::string normalise_qos_list(std::string_view value, size_t fields, bool drop_daemons) {
    std::string out;
    size_t pos = 0;
    for (;;) {
        std::vector<std::string> words;
        bool closed = false;    // the entry's bar was read
        size_t last_word = pos; // where the last word read begins
        while (words.size() < fields) {
            while (pos < value.size() && is_blank(value[pos]))
                ++pos;
            if (pos >= value.size()) break;
            size_t end = pos;
            last_word = pos;
            while (end < value.size() && !is_blank(value[end]))
                ++end;
            std::string word(value.substr(pos, std::min(end - pos, qos_word_max)));
            pos = end;
            if (word == "|") {
                closed = true;
                // With five fields, "a b c |" is accepted and filled up to "a b c 0 0 |", while "a
                // b |" ends the reading. The entries before it are still returned, those after it
                // are lost.
                if (words.size() + 2 < fields) return out; // bar too early: malformed
                while (words.size() < fields)
                    words.emplace_back("0");
                break;
            }
            words.push_back(std::move(word));
        }
        // This is also the normal way out: after the last entry no word is left to read, so the
        // list stops short of `fields` with nothing pending.
        if (words.size() < fields) return out; // the list ends inside an entry
        if (!closed) {
            // Words beyond the last field are skipped up to the entry's bar.
            size_t bar = value.find('|', last_word);
            // The search starts at the last word itself, so a bar attached to it, as in "100|",
            // ends this entry and the next entry's bar is not taken for it. Without any bar the
            // rest of the value is skipped.
            pos = bar == std::string_view::npos ? value.size() : bar + 1;
        }
        // Tested only once `pos` is past the entry's bar, so that dropping an entry cannot upset
        // the reading of the next. The index needs `fields` to be at least 4 when `drop_daemons`
        // is set.
        if (drop_daemons && (words[3] == "hostapd" || words[3] == "pppd")) continue;
        if (!out.empty()) out += ' ';
        for (const std::string &w : words) {
            out += w;
            out += ' ';
        }
        out += '|';
    }
}

// Rewrites the interface field of each entry of a structured list.
struct list_layout {
    const char *key;
    int fields;               // fields written; later ones are dropped
    int interface_field;      // the field naming an interface
    char separator;           // written between fields
    bool trailing;            // a separator after the last field
    const char *defaults[10]; // for missing fields
};

constexpr list_layout interface_lists[] = {
    {"bridgesif", 6, 1, '>', false, {nullptr, nullptr, nullptr, "0", "1", "100"}},
    {"vlan_tags", 3, 0, '>', false, {}},
    {"static_route", 5, 4, ':', true, {}},
    {"mdhcpd", 5, 0, '>', false, {}},
    {"olsrd_interfaces", 10, 0, '>', false, {}},
};

// Takes every entry apart and writes it again in the layout's form, so missing fields get their
// defaults and surplus ones go. A bridgesif entry with just br0 and ath0 becomes
// "br0>wlan0>>0>1>100": the third field has no default and stays empty.
void rewrite_interface_list(const list_layout &layout) {
    std::string value = nvram_safe_get(layout.key);
    if (value.empty()) return;
    std::string out;
    for (const std::string &entry : split_words(value)) {
        std::string line;
        for (int f = 0; f < layout.fields; ++f) {
            std::string field = getentrybyidx(entry, f);
            if (field.size() > field_max) field.resize(field_max);
            if (field.empty() && layout.defaults[f] != nullptr) field = layout.defaults[f];
            // Looser than renamed_interface: no digit has to follow "ath". The cut to `field_max`
            // came before, so the new name may be one character longer than that.
            if (f == layout.interface_field && field.compare(0, 3, "ath") == 0)
                field = "wlan" + field.substr(3);
            if (f > 0) line += layout.separator;
            line += field;
        }
        if (layout.trailing) line += layout.separator;
        strspcattach(out, line);
    }
    nvram_set(layout.key, out);
}

// Version 5: the wireless interfaces were renamed from ath<n> to wlan<n>, in
// setting names and in every value that names them.
bool rename_wireless_interfaces() {
    std::vector<std::pair<std::string, std::string>> copy;
    try {
        // The loop below removes and adds settings, so it walks a copy of the store. When there is
        // no memory for the copy nothing has been renamed yet, and start_nvram stops before its
        // later steps.
        copy = nvram_getall_pairs();
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (const auto &[name, value] : copy) {
        std::string new_name = renamed_interface(name, true);
        bool changed = new_name != name;
        std::string new_value;
        for (const std::string &word : split_words(value)) {
            std::string renamed = renamed_interface(word, false);
            changed = changed || renamed != word;
            strspcattach(new_value, renamed);
        }
        // Settings that name no such interface are left alone, so their values are not rebuilt
        // from words and keep their exact spacing.
        if (!changed) continue;
        // Removal has to come first: where only the value changed, both names are the same, and
        // the other order would delete the new value.
        nvram_unset(name);
        nvram_set(new_name, new_value);
    }
    // The loop above sees only the start of each word, so it misses an interface further inside an
    // entry, such as the second field of a bridgesif entry.
    for (const list_layout &layout : interface_lists)
        rewrite_interface_list(layout);
    nvram_async_commit();
    return true;
}

void clear_runtime_keys() {
    for (const char *key : {"wl0_hwaddr", "action_service", "sshd_keyready"})
        nvram_unset(key);
    for (const char *key : {"wan_get_dns", "openvpn_get_dns", "ddns_change", "wan_get_domain",
                            "ping_ip", "ping_times", "filter_port", "upnp_wan_proto"})
        nvram_set(key, "");
    nvram_seti("filter_id", 1);
    for (int i = 0; i < 1000; ++i)
        nvram_safe_unset(strprintf("forward_port%d", i));
    nvram_seti("forward_cur", 0);
    if (check_hw_type() == 6) {
        nvram_seti("opo", 0);
        nvram_seti("ag0", 0);
    }
    for (int port = 1; port <= 4; ++port) {
        std::string key = strprintf("svqos_port%dbw", port);
        if (nvram_match(key, "full")) nvram_set(key, "FULL");
    }
    for (int i = 0; i < 8; ++i)
        nvram_safe_unset(strprintf("filter_services%d", i));
    for (int i = 1; i <= 20; ++i)
        nvram_safe_unset(strprintf("tod%d_enabled", i));
    for (const char *key :
         {"3gcontrol", "3gdata", "wan_3g_mode", "wan_3g_signal", "wan_3g_status", "wan_3g_imsi"})
        nvram_unset(key);
    // Old numeric values become words. Neither word matches "0" or "1", so later boots leave them
    // as they are.
    for (const char *key : {"openvpn_lzo", "openvpncl_lzo"}) {
        if (nvram_match(key, "0"))
            nvram_set(key, "no");
        else if (nvram_match(key, "1"))
            nvram_set(key, "adaptive");
    }
    for (const char *key : {"vdsl_state", "fromvdsl", "do_reboot"})
        nvram_unset(key);
    nvram_seti("auth_time", 0);
    nvram_set("dist_type", "std");
    // The two are a pair: if either is empty, both are set again.
    if (nvram_empty("hopseq") || nvram_empty("hopdwell")) {
        nvram_seti("hopdwell", 1000);
        nvram_seti("hopseq", 0);
    }
    nvram_unset("lasthour");
}

void normalise_qos() {
    std::string aqd = nvram_safe_get("svqos_aqd");
    // These names match the `qdiscs` table in boot/devinit.cpp. A choice added only there would be
    // put back to sfq here at the next boot.
    if (aqd != "codel" && aqd != "fq_codel" && aqd != "pie") nvram_set("svqos_aqd", "sfq");
    std::string macs = nvram_safe_get("svqos_macs");
    if (!macs.empty()) nvram_set("svqos_macs", normalise_svqos_macs(macs));
    std::string ips = nvram_safe_get("svqos_ips");
    if (!ips.empty()) nvram_set("svqos_ips", normalise_svqos_ips(ips));
}

} // namespace

// Six fields an entry; entries whose fourth word is "hostapd" or "pppd" are left out.
std::string normalise_svqos_macs(std::string_view value) {
    return normalise_qos_list(value, 6, true);
}

std::string normalise_svqos_ips(std::string_view value) {
    return normalise_qos_list(value, 5, false);
}

// `prefixed` is set for setting names, where "bat_ath0" must follow too; words of values are
// passed without it. The digit keeps other words whole: "ath0_ssid" becomes "wlan0_ssid", "athens"
// stays.
std::string renamed_interface(std::string_view word, bool prefixed) {
    auto digit_after = [&](size_t n) {
        return word.size() > n && std::isdigit(static_cast<unsigned char>(word[n]));
    };
    if (word.substr(0, 3) == "ath" && digit_after(3)) return "wlan" + std::string(word.substr(3));
    if (prefixed && word.substr(0, 7) == "bat_ath" && digit_after(7))
        return "bat_wlan" + std::string(word.substr(7));
    return std::string(word);
}

// Numbers 16 to 31 move to the thousands, 18 to 21 in a changed order: "5 16 18 21" gives "5 16000
// 19000 18000". The results lie outside 16 to 31, so a second pass changes nothing. A word that is
// no number becomes 0.
std::string renumbered_port_vlans(std::string_view value) {
    std::string out;
    for (std::string word : split_words(value)) {
        if (word.size() > qos_word_max) word.resize(qos_word_max);
        int n = std::atoi(word.c_str());
        switch (n) {
        case 18:
            n = 19000;
            break;
        case 19:
            n = 20000;
            break;
        case 20:
            n = 21000;
            break;
        case 21:
            n = 18000;
            break;
        default:
            if (n >= 16 && n <= 31) n *= 1000;
        }
        std::string next = out;
        strspcattach(next, std::to_string(n));
        // The list is extended in a copy, so at the limit it ends after a whole number, never
        // inside one.
        if (next.size() > 1023) break;
        out = std::move(next);
    }
    return out;
}

void start_nvram() {
    clear_runtime_keys();
    normalise_qos();

    // Every step reads the version again, so a store at version 4 passes through all of them in
    // one boot, and their order matters.
    if (nvram_geti("nvram_ver") <= 4) {
        nvram_seti("nvram_ver", 5);
        nvram_seti("block_multicast", 1);
        if (!rename_wireless_interfaces()) return;
    }
    if (nvram_geti("nvram_ver") <= 5) {
        nvram_seti("nvram_ver", 6);
        nvram_seti("portvlan_count", 16);
        for (int port = 0; port <= 6; ++port) {
            std::string key = strprintf("port%dvlans", port);
            std::string value = nvram_safe_get(key);
            if (!value.empty()) nvram_set(key, renumbered_port_vlans(value));
        }
        nvram_set("portvlanlist", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    }
    if (nvram_geti("nvram_ver") <= 6) {
        nvram_seti("nvram_ver", 7);
        nvram_set("wifi_display", "wlan0");
    }
    // Versions 7 and 8 need no change to the settings, only the new number.
    if (nvram_geti("nvram_ver") <= 8) nvram_seti("nvram_ver", 9);
    if (nvram_geti("nvram_ver") <= 9) {
        nvram_seti("nvram_ver", 10);
        for (int port = 0; port <= 6; ++port)
            nvram_unset(strprintf("port%dvlans", port));
        nvram_seti("vlans", 0);
        // Steps 6, 7 and 9 save nothing themselves; any store that took one of them also reaches
        // this commit.
        nvram_commit();
    }
}
