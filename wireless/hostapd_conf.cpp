// The hostapd file of a radio, /tmp/<radio>_hostap.conf, one BSS at a time:
// the radio header (band, channel, width, HT/VHT capabilities, rates) with the
// first BSS, "bss=" sections after it.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlstation.h"
#include "platform/wlutils.h"
#include "wireless/conf_lines.h"
#include "wireless/hostapd_blocks.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

// The channel a radio's header announces.
struct channel_choice {
    // Both in MHz. `freq` is the primary channel; `freq2` is the centre of the second 80 MHz block
    // and is written out only for 80+80.
    int freq = 0, freq2 = 0;
    std::string ht = "HT20";
    // `offset` is +1 or -1, the side of the primary channel the block's centre lies on. `segment`
    // is the distance to it in 5 MHz steps, so the default 6 means 30 MHz. Offset 0 puts the
    // centre on the primary channel itself.
    int offset = 0, segment = 6;
};

// An empty or unknown setting counts as 20. 80+80 comes back as the token 8080, not as a width, so
// a caller has to test for it by equality; in a comparison such as `width < 80` it falls on the
// wide side.
int width_of(const std::string &radio) {
    const std::string bw = nvram_safe_get(radio + "_channelbw");
    if (bw == "40" || bw == "2040") return 40;
    if (bw == "10") return 10;
    if (bw == "5") return 5;
    if (bw == "80") return 80;
    if (bw == "160") return 160;
    if (bw == "80+80") return 8080;
    return 20;
}

// Overwrites what `choose_channel` found so far with fixed values. With 80 MHz, 5500 + 1 * 6 * 5
// gives a centre of 5530; with 160 MHz, 5500 + 1 * 14 * 5 gives 5570.
void placeholder_channel(const std::string &radio, int width, channel_choice &c) {
    if (width == 80 || width == 8080) {
        c = {5500, 5775, "HT40+", 1, 6};
    } else if (width == 160) {
        c = {5500, 0, "HT40+", 1, 14};
    } else {
        // The narrower widths change just `ht` and `freq`. For 40 MHz the offset stays as
        // `get_channeloffset` left it.
        c.ht = width == 40 ? "HT40+" : "HT20";
        // A radio that has both bands gets the 5 GHz frequency; one that has neither gets 0.
        c.freq = has_5ghz(radio) ? 5500 : has_2ghz(radio) ? 2437 : 0;
    }
}

// Used when the automatic search returns nothing. A radio without 5 GHz gets 2437 and returns
// early, so its `ht`, offset and segment stay as `choose_channel` set them. A 5 GHz radio gets the
// same centres as `placeholder_channel`, for example 5530 for 80 MHz.
void fallback_channel(const std::string &radio, int width, channel_choice &c) {
    c.freq = has_2ghz(radio) ? 2437 : 0;
    if (!has_5ghz(radio)) return;
    c.freq = 5500;
    if (width == 80 || width == 8080) {
        c.offset = 1, c.segment = 6, c.ht = "HT40+", c.freq2 = 5775;
    } else if (width == 160) {
        c.offset = 1, c.segment = 14, c.ht = "HT40+";
    } else if (width == 40) {
        c.offset = 1, c.ht = "HT40+";
    } else {
        c.ht = "HT20";
    }
}

// One possible position of the primary channel inside a wider block. If `bit` is set in the mask,
// the other fields replace those of the `channel_choice`.
struct place {
    unsigned bit;
    int offset, segment; // segment 0: unchanged
    const char *ht;
};
// The order of rows counts, because a later match overwrites an earlier one. With bits 0x14 the
// 0x10 row sets -1 and 2, then the 0x04 row replaces them with 1 and 6; for 5180 the centre is
// then 5180 + 30 = 5210.
constexpr place places_80[] = {
    {0x10, -1, 2, "HT40+"}, {0x04, 1, 6, "HT40+"}, {0x20, -1, 6, "HT40-"}, {0x08, 1, 2, "HT40-"}};
// Here too the last matching row wins. For 5180 with just 0x01 set, offset 1 and segment 14 give
// 5180 + 70 = 5250; for 5320 with 0x80 set, -1 and 14 give 5250 as well.
constexpr place places_160[] = {{0x01, 1, 14, "HT40+"},  {0x02, 1, 10, "HT40-"},
                                {0x04, 1, 6, "HT40+"},   {0x08, 1, 2, "HT40-"},
                                {0x10, -1, 2, "HT40+"},  {0x20, -1, 6, "HT40-"},
                                {0x40, -1, 10, "HT40+"}, {0x80, -1, 14, "HT40-"}};
// The segment stays unchanged because `width_lines` places a 40 MHz centre from the offset alone.
// If both bits are set, the 0x08 row wins with HT40+.
constexpr place places_40[] = {{0x10, -1, 0, "HT40-"}, {0x08, 1, 0, "HT40+"}};

// When no bit matches, the choice is left as it was, so the values from `get_channeloffset` stand.
template <size_t N> void apply_places(const place (&table)[N], unsigned bits, channel_choice &c) {
    for (const place &p : table) {
        if (!(bits & p.bit)) continue;
        c.offset = p.offset;
        if (p.segment) c.segment = p.segment;
        c.ht = p.ht;
    }
}

// Called with `c.freq` at 0. It picks a frequency, then looks that frequency up in the radio's
// channel list to learn on which side the wider block may lie. `freq2` is not changed by a
// successful search, so it keeps the configured value.
void automatic_channel(const std::string &radio, int width, channel_choice &c) {
    fprintf(stderr, "call mac80211autochannel for interface: %s\n", radio.c_str());
    ifconfig(radio, IFUP, nullptr, nullptr);
    // 80+80 is searched with the same code as 160, but its block is placed below with the 80 MHz
    // table. The widths 20, 10 and 5 share code 0.
    int code = width == 160 || width == 8080 ? 4 : width == 40 ? 1 : width == 80 ? 2 : 0;
    std::optional<wifi_channel> choice = mac80211autochannel(radio, 0, 2, 0, code);
    if (!choice) {
        fallback_channel(radio, width, c);
        return;
    }
    c.freq = choice->freq;
    fprintf(stderr, "mac80211autochannel interface: %s frequency: %d\n", radio.c_str(), c.freq);
    const std::string country = regulatory_code();
    for (const wifi_channel &entry : mac80211_get_channels_simple(radio, country, width, 0xff)) {
        if (entry.freq != c.freq) continue;
        // A position counts only if both the channel list and the search result have its bit.
        unsigned bits = entry.bits & choice->bits;
        if (width == 80 || width == 8080)
            apply_places(places_80, bits, c);
        else if (width == 160)
            apply_places(places_160, bits, c);
        else if (width == 40)
            apply_places(places_40, bits, c);
        else
            c.ht = "HT20";
        // The first list entry with the chosen frequency decides. If there is none, the width
        // settings from before the search remain.
        break;
    }
    free_mac80211_ac(choice);
}

// Works in layers: the offset from the settings first, then either the fixed placeholder or the
// configured frequency, and the automatic search last. The later layers overwrite parts of the
// earlier ones, so their order matters.
channel_choice choose_channel(const std::string &radio, int width, bool ht_ok, bool placeholder) {
    channel_choice c;
    if (ht_ok && (width == 80 || width == 160 || width == 8080))
        c.ht = get_channeloffset(radio, &c.offset, &c.segment);
    else if (ht_ok && width == 40)
        c.ht = get_channeloffset(radio, &c.offset, nullptr);
    if (placeholder) {
        placeholder_channel(radio, width, c);
        return c;
    }
    // The settings hold MHz, not channel numbers; `radio_header` converts the result to a channel
    // number later.
    c.freq = nvram_geti(radio + "_channel");
    c.freq2 = nvram_geti(radio + "_channel2");
    // Frequency 0 stands for automatic.
    if (c.freq == 0) automatic_channel(radio, width, c);
    return c;
}

void width_lines(std::string &out, int width, const channel_choice &c) {
    // The centre of the first block. With 5500, offset 1 and segment 6 it is 5530; with 5320,
    // offset -1 and segment 14 it is 5250.
    const int seg0 = c.freq + c.offset * c.segment * 5;
    auto centre = [&out](int n, int freq) {
        out += strprintf("vht_oper_centr_freq_seg%d_idx_freq=%d\n", n, freq);
    };
    switch (width) {
    case 8080:
        put_line(out, "vht_oper_chwidth=3");
        centre(0, seg0);
        // The second block's centre is taken directly from `freq2`; no offset is applied.
        centre(1, c.freq2);
        break;
    case 160:
        put_line(out, "vht_oper_chwidth=2");
        centre(0, seg0);
        break;
    case 80:
        put_line(out, "vht_oper_chwidth=1");
        centre(0, seg0);
        break;
    case 40:
        put_line(out, "vht_oper_chwidth=0");
        // The centre of a 40 MHz pair is always 10 MHz from the primary channel, so `segment` is
        // ignored: 5500 with offset 1 gives 5510.
        centre(0, c.freq + c.offset * 10);
        break;
    default:
        // 20, 10 and 5 MHz need no centre frequency.
        put_line(out, "vht_oper_chwidth=0");
    }
}

// hostapd counts rates in units of 100 kbit/s, so 60 is 6 Mbit/s and 55 is 5.5. A higher cell
// density drops the slow rates, which makes distant stations use another access point sooner.
void rate_lines(std::string &out, const std::string &radio, const std::string &mode, int freq) {
    const int density = wl_int(radio + "_cell_density", 0);
    const bool legacy = wl_int(radio + "_legacy", 1) == 1;
    auto rates = [&out](const char *supported, const char *basic) {
        out += strprintf("supported_rates=%s\nbasic_rates=%s\n", supported, basic);
    };
    // The frequency decides before the mode does, so "b-only" has no effect at 4000 MHz or above.
    if (freq >= 4000) {
        put_line(out, "hw_mode=a");
        if (density == 0 || density == 1)
            rates("60 90 120 180 240 360 480 540", "60 120 240");
        else if (density == 2)
            rates("120 180 240 360 480 540", "120 240");
        else
            rates("240 360 480 540", "240");
    } else if (mode == "b-only") {
        put_line(out, "hw_mode=b");
        if (density == 0 || density == 1)
            rates("55 110", "55 110");
        else if (density >= 3)
            rates("110", "110");
    } else {
        put_line(out, "hw_mode=g");
        // The legacy switch matters for densities 0 to 2, where it keeps rates such as 1, 2, 5.5
        // and 11 Mbit/s in the lists. Any other density gets the last pair, which starts at 24
        // Mbit/s.
        if ((density == 0 || density == 1) && legacy)
            rates("10 20 55 60 90 110 120 180 240 360 480 540", "55 60 110 120 240");
        else if (density == 0 || density == 1)
            rates("60 90 120 180 240 360 480 540", "60 90 120 240");
        else if (density == 2 && legacy)
            rates("110 120 180 240 360 480 540", "110 120 240");
        else if (density == 2)
            rates("120 180 240 360 480 540", "120 240");
        else
            rates("240 360 480 540", "240");
    }
}

// What the header computes and the first BSS still needs.
struct radio_state {
    // Filled by `radio_header`, which runs just for the first BSS. For later sections it holds
    // these defaults, so it must not be read there.
    int width = 20;
    channel_choice channel;
    std::string vhtcaps;
};

// Writes the lines that hold for the whole radio, so they have to stand before the first BSS. The
// channel is chosen in here, and the HT, VHT and rate lines after it depend on the result.
void radio_header(std::string &out, const std::string &radio, bool placeholder, radio_state &st) {
    put_line(out, "driver=nl80211");
    put_line(out, "ctrl_interface=/var/run/hostapd");
    static const char *const queues[] = {
        "wmm_ac_bk_cwmin=4",         "wmm_ac_bk_cwmax=10",      "wmm_ac_bk_aifs=7",
        "wmm_ac_bk_txop_limit=0",    "wmm_ac_bk_acm=0",         "wmm_ac_be_aifs=3",
        "wmm_ac_be_cwmin=4",         "wmm_ac_be_cwmax=10",      "wmm_ac_be_acm=0",
        "wmm_ac_vi_aifs=2",          "wmm_ac_vi_cwmin=3",       "wmm_ac_vi_cwmax=4",
        "wmm_ac_vi_txop_limit=94",   "wmm_ac_vi_acm=0",         "wmm_ac_vo_aifs=2",
        "wmm_ac_vo_cwmin=2",         "wmm_ac_vo_cwmax=3",       "wmm_ac_vo_txop_limit=47",
        "wmm_ac_vo_acm=0",           "tx_queue_data3_aifs=7",   "tx_queue_data3_cwmin=15",
        "tx_queue_data3_cwmax=1023", "tx_queue_data3_burst=0",  "tx_queue_data2_aifs=3",
        "tx_queue_data2_cwmin=15",   "tx_queue_data2_cwmax=63", "tx_queue_data1_aifs=1",
        "tx_queue_data1_cwmin=7",    "tx_queue_data1_cwmax=15", "tx_queue_data1_burst=3.0",
        "tx_queue_data0_aifs=1",     "tx_queue_data0_cwmin=3",  "tx_queue_data0_cwmax=7",
        "tx_queue_data0_burst=1.5"};
    for (const char *q : queues)
        put_line(out, q);
    put_setting(out, "country_code", regulatory_code());

    const std::string mode = nvram_safe_get(radio + "_net_mode");
    if (one_of(mode, {"ac-only", "mixed", "acn-mixed", "ax6-only", "ax5-only", "ax-only",
                      "axg-only", "xacn-mixed"})) {
        put_line(out, "tx_queue_data2_burst=2.0");
        put_line(out, "wmm_ac_be_txop_limit=0");
    } else {
        put_line(out, "tx_queue_data2_burst=0");
        put_line(out, "wmm_ac_be_txop_limit=64");
    }
    st.width = width_of(radio);
    const int w = st.width;
    // On an ac-capable radio the modes outside this list switch VHT off explicitly.
    if (has_ac(radio) && !one_of(mode, {"acn-mixed", "ac-only", "ax-only", "ax6-only", "ax5-only",
                                        "xacn-mixed", "mixed"}))
        put_line(out, "ieee80211ac=0");
    // 802.11n does not allow WEP, so a WEP radio gets neither `ieee80211n=1` nor a wide channel
    // offset from the settings.
    const bool ht_ok = is_ht_mode(mode) && nvram_safe_get(radio + "_akm") != "wep";
    st.channel = choose_channel(radio, w, ht_ok, placeholder);
    const channel_choice &c = st.channel;

    if (ht_ok) {
        if (!one_of(mode, {"mixed", "ng-only", "na-only"})) put_line(out, "require_ht=1");
        put_line(out, "ieee80211n=1");
        // `width_of` returns 40 for both "40" and "2040", so the raw setting is read again to tell
        // a fixed 40 MHz from a switchable one.
        if (nvram_match(radio + "_channelbw", "2040")) {
            put_line(out, "dynamic_ht40=1");
        } else {
            put_line(out, "noscan=1");
            put_line(out, "dynamic_ht40=0");
        }
    }
    const bool shortgi = wl_int(radio + "_shortgi", 1) == 1;
    const int smps = wl_int(radio + "_smps", 0);
    // These modes force LDPC on; the `_ldpc` setting counts only in the others.
    const bool ldpc = one_of(mode, {"mixed", "ac-only", "acn-mixed", "axg-only", "xacn-mixed",
                                    "ax-only", "ax6-only", "ax5-only"})
                          ? true
                          : wl_int(radio + "_ldpc", 1) == 1;
    const std::string caps = mac80211_get_caps(radio, shortgi, wl_int(radio + "_gf", 0) == 1,
                                               w > 20 && w != 5 && w != 10, ldpc, smps);
    // The requested power save mode is announced only if the radio supports it; otherwise nothing
    // is added to the capabilities.
    const char *smps_word = smps == 1 && has_static_smps(radio)    ? "[SMPS-STATIC]"
                            : smps == 2 && has_dynamic_smps(radio) ? "[SMPS-DYNAMIC]"
                                                                   : "";
    put_setting(out, "ht_capab", "[" + c.ht + "]" + caps + smps_word);

    const bool wide = w == 80 || w == 160 || w == 8080;
    // Kept in `st` as well as used below, because `bss_lines` needs the same capabilities for
    // turbo QAM.
    st.vhtcaps =
        mac80211_get_vhtcaps(radio, shortgi, wide, w == 160, w == 8080,
                             wl_int(radio + "_subf", 0) == 1, wl_int(radio + "_mubf", 0) == 1);
    // Having a 5 or 6 GHz band is not enough: a dual-band radio may be running at 2.4 GHz, so the
    // chosen frequency is checked too.
    if (has_ac(radio) && (has_5ghz(radio) || has_6ghz(radio)) && c.freq >= 4000 &&
        one_of(mode, {"mixed", "ac-only", "acn-mixed", "ax-only", "ax6-only", "ax5-only",
                      "xacn-mixed"})) {
        if (!st.vhtcaps.empty()) put_setting(out, "vht_capab", st.vhtcaps);
        if (mode == "ac-only") out += "ieee80211ac=1\nrequire_vht=1\nieee80211d=1\nieee80211h=1\n";
        if (mode == "acn-mixed") out += "ieee80211ac=1\nrequire_ht=1\nieee80211d=1\nieee80211h=1\n";
        if (mode == "mixed") out += "ieee80211ac=1\nieee80211d=1\nieee80211h=1\n";
        put_line(out, "no_country_ie=1");
        width_lines(out, w, c);
    }
    rate_lines(out, radio, mode, c.freq);
    // Both lines come from one frequency, so they cannot disagree; 5500, for example, is channel
    // 100.
    out += strprintf("channel=%d\nfrequency=%d\n", ieee80211_mhz2ieee(radio, c.freq), c.freq);
    // `std::stoi` throws on text that is no number, so this depends on `wl_number` giving digits,
    // which the default "100" also has to be.
    int beacon = std::stoi(wl_number(radio, "bcn", 15, 65535, "100"));
    // A radio with a beacon limit and virtual interfaces does not go below 100: a setting of 50
    // becomes 100, while 200 stays.
    if (!vif_names(radio).empty() && has_beacon_limit(radio) && beacon < 100) beacon = 100;
    out += strprintf("beacon_int=%d\n", beacon);
}

// From 80 MHz up, 80+80 included, the regulatory and firmware settings must match as well. Below
// that, the hardware tests and the radio's own switch are enough.
bool turbo_qam(const std::string &radio, const std::string &name, int width) {
    return has_qam256(name) && has_2ghz(name) &&
           (width < 80 ||
            (nvram_match(radio + "_regulatory", "0") && nvram_match(radio + "_fwtype", "olvex"))) &&
           nvram_match(radio + "_turbo_qam", "1");
}

// The BSSID of BSS `index` as MAC text; "" when the radio has no MAC.
std::string bssid_of(const std::string &radio, const std::string &name, int index) {
    unsigned char mac[6];
    bool have = false;
    // The sources are tried in order: the cloned address (wlan0 only), the stored address of the
    // radio, then the driver's. A text that does not parse falls through to the next source.
    const std::string clone = nvram_safe_get("def_whwaddr");
    if (nvram_matchi("mac_clone_enable", 1) && clone != "00:00:00:00:00:00" && !clone.empty() &&
        radio == "wlan0")
        have = ether_atoe(clone, mac);
    if (!have) have = ether_atoe(nvram_safe_get(radio + "_hwaddr"), mac);
    if (!have) have = wl_hwaddr(radio, mac) >= 0;
    if (!have) return "";
    if (index == 0) return ether_etoa(mac);
    unsigned char own[6];
    // `bss_lines` stores each address it uses, so a virtual interface keeps its address on later
    // runs and the derivation below serves only one that has none yet.
    if (ether_atoe(nvram_safe_get(name + "_hwaddr"), own)) return ether_etoa(own);
    const int brand = getRouterBrand();
    if (brand == 1052929 || brand == 1057025) {
        // Sets the locally administered bit and adds the low four bits of the index to the last
        // byte. With index 3, 00:11:22:33:44:10 becomes 02:11:22:33:44:13. The last byte wraps
        // without a carry, so 0xfe becomes 0x01.
        mac[0] |= 0x02;
        mac[5] = static_cast<unsigned char>(mac[5] + (index & 15));
    } else {
        // Changes the first byte by 0x02, 0x06 and 0x0a for indexes 1, 2 and 3, so a base starting
        // with 00 gives 02, 06 and 0a. Bit 0, which marks a multicast address, is never touched.
        mac[0] ^= static_cast<unsigned char>(((index - 1) * 4) | 2);
    }
    return ether_etoa(mac);
}

// Any mode other than "deny" and "allow" writes neither a list nor a directive.
void mac_filter(std::string &out, const std::string &name) {
    qz_debug(2, "mac80211: start %s", "setMacFilter");
    const std::string mode = nvram_safe_get(name + "_macmode");
    if (mode == "deny" || mode == "allow") {
        const bool deny = mode == "deny";
        const std::string path = "/tmp/" + name + (deny ? "_deny" : "_accept");
        put_setting(out, deny ? "deny_mac_file" : "accept_mac_file", path);
        // 0 admits every station that is not in the deny file; 1 admits just those in the accept
        // file, so an empty list in "allow" mode admits nobody.
        put_line(out, deny ? "macaddr_acl=0" : "macaddr_acl=1");
        std::string list;
        for (const std::string &word : split_words(nvram_safe_get(name + "_maclist"))) {
            const std::string mac = word.substr(0, 31);
            if (valid_mac(mac))
                put_line(list, mac);
            else
                qz_loginfo("hostapd", "%s_maclist: \"%s\" is no MAC, left out", name.c_str(),
                           line_value(mac).c_str());
        }
        // Written even when the list is empty, because hostapd refuses a configuration that names
        // a list file it cannot open.
        write_file_atomic(path, list, 0644);
    }
    qz_debug(2, "mac80211: leave %s", "setMacFilter");
}

bool wep_block(std::string &out, const std::string &name) {
    wl_bss_leds(name);
    wl_logger_lines(out, name);
    return wep_lines(out, name);
}

} // namespace

// Outside the unnamed namespace because other files call it through hostapd_blocks.h. On failure
// the auth_algs line is already in `out`, so the caller has to discard the text, as
// `write_hostapd_config` does.
bool wep_lines(std::string &out, const std::string &name) {
    const std::string auth = nvram_safe_get(name + "_authmode");
    put_line(out, auth == "shared" ? "auth_algs=2"
                  : auth == "auto" ? "auth_algs=3"
                                   : "auth_algs=1");
    std::string keys;
    int index = 0;
    // `wep_keys` reports through its return value: empty text means success, anything else is the
    // reason to log. Keys and default index are used only after that check.
    const std::string why = wep_keys(name, keys, index, false);
    if (!why.empty()) {
        qz_loginfo("hostapd", "%s: %s", name.c_str(), why.c_str());
        return false;
    }
    out += keys;
    out += strprintf("wep_default_key=%d\n", index);
    return true;
}

namespace {

// The order decides when several methods are listed: WEP comes before WPA, and WPA before plain
// RADIUS. False makes the caller leave the BSS out.
bool security_block(std::string &out, const std::string &name, bool first) {
    if (akm_has(name, "wep")) return wep_block(out, name);
    if (nvram_match(name + "_akm", "disabled")) return true;
    if (akm_has_any(name, {"psk2", "psk", "psk3", "wpa", "wpa2", "wpa3", "owe", "wpa3-128",
                           "wpa3-192", "wpa2-sha256", "wpa2-sha384", "psk2-sha256"}))
        return write_wpa_settings(out, name, first);
    if (akm_has(name, "radius")) return write_radius_lines(out, name);
    return true;
}

bool bss_lines(std::string &out, const std::string &radio, const std::string &name, int index,
               bool first, const radio_state &st) {
    const bool m2u = wl_int(name + "_m2u", 0) == 1 || nvram_match(name + "_usteer", "1");
    put_line(out, m2u ? "multicast_to_unicast=1" : "multicast_to_unicast=0");
    // The width is read from the settings again, because `st.width` is just the default 20 for
    // every BSS after the first.
    const bool turbo = turbo_qam(radio, name, width_of(radio));
    // At 2.4 GHz the header writes no VHT block, so turbo QAM adds it here. `st` is filled only
    // for the first BSS, hence the test of `first`.
    if (first && turbo) {
        put_setting(out, "vht_capab", st.vhtcaps);
        put_line(out, "ieee80211ac=1");
        width_lines(out, st.width, st.channel);
    }
    put_line(out, "no_country_ie=1");
    if (turbo) put_line(out, "vendor_vht=1");
    if (index == 0) put_setting(out, "preamble", wl_number(name, "preamble", 0, 1, "1"));
    put_setting(out, "disassoc_low_ack", wl_number(name, "d_lowack", 0, 1, "1"));
    const std::string mode = nvram_safe_get(name + "_mode");
    if (mode == "wdsap" || mode == "apup") put_line(out, "wds_sta=1");
    if (mode == "apup") put_line(out, "apup=1");
    put_setting(out, "wmm_enabled", wl_number(name, "wmm", 0, 1, "1"));
    if (has_uapsd(name))
        put_setting(out, "uapsd_advertisement_enabled", wl_number(name, "uapsd", 0, 1, "0"));
    const std::string bssid = bssid_of(radio, name, index);
    if (!bssid.empty()) {
        // Stored for the next run, where `bssid_of` finds it again. With index 0 the name is the
        // radio itself, so this also becomes the base address for the virtual interfaces.
        nvram_set(name + "_hwaddr", bssid);
        fprintf(stderr, "setup %s %s\n", name.c_str(), bssid.c_str());
        put_setting(out, "bssid", bssid);
    }
    mac_filter(out, name);
    if (nvram_matchi(name + "_ap_isolate", 1)) put_line(out, "ap_isolate=1");
    put_line(out, nvram_matchi(name + "_closed", 1) ? "ignore_broadcast_ssid=1"
                                                    : "ignore_broadcast_ssid=0");
    put_setting(out, "max_num_sta", wl_number(name, "maxassoc", 0, 2007, "256"));
    put_setting(out, "dtim_period", wl_number(name, "dtim", 1, 255, "2"));
    const std::string ssid = wl_get(name, "ssid", "olvex");
    // 802.11 limits an SSID to 32 bytes, and `size()` counts bytes: 20 two-byte UTF-8 characters
    // are 40 bytes and are refused.
    if (ssid.empty() || ssid.size() > 32) {
        qz_loginfo("hostapd", "%s: %s_ssid is not 1-32 bytes long", name.c_str(), name.c_str());
        return false;
    }
    put_setting(out, "ssid", ssid);
    put_line(out, "utf8_ssid=1");
    bridge_line(out, name);
    if (!security_block(out, name, first)) return false;
    put_setting(out, "signal_connect", wl_number(name, "connect", -128, 0, "-128"));
    put_setting(out, "signal_stay", wl_number(name, "stay", -128, 0, "-128"));
    put_setting(out, "signal_poll_time", wl_number(name, "poll_time", 1, 3600, "10"));
    put_setting(out, "signal_strikes", wl_number(name, "strikes", 1, 100, "3"));
    if (nvram_match(name + "_rts", "1"))
        put_setting(out, "rts_threshold", wl_number(name, "rtsvalue", 0, 65535, "500"));
    out += '\n';
    // hostapd reads the file from top to bottom, so a user line can replace a single-valued option
    // set above. The lines must come before the next "bss=", or they would apply to that BSS.
    user_config_lines(out, name);
    out += '\n';
    return true;
}

// The BSS name of `index`: the radio itself, or the index-th configured
// virtual interface.
std::string bss_name(const std::string &radio, int index) {
    // Indexes of virtual interfaces start at 1, the vector at 0. With two configured interfaces,
    // index 2 takes the second, and index 3 on wlan0 falls back to "wlan0.3".
    if (index == 0) return radio;
    std::vector<std::string> vifs = vif_names(radio);
    if (static_cast<size_t>(index) <= vifs.size()) return vifs[static_cast<size_t>(index) - 1];
    return radio + "." + std::to_string(index);
}

} // namespace

// Call it with `first` set to start the file, then once for each further BSS to extend it. The
// text is built in memory, so a BSS that fails leaves the file on disk as it was.
bool write_hostapd_config(const std::string &radio, bool first, int index) {
    // The radio's name becomes part of a path and of the configuration text, so it is checked
    // before either is built.
    if (!usable_ifname(radio, "radio")) return false;
    const std::string name = bss_name(radio, index);
    if (!usable_ifname(name, radio + "_vifs")) return false;
    // Only a virtual interface that opens the file of a station radio has no
    // channel of its own: the station's supplicant moves it later.
    const std::string radio_mode = nvram_safe_get(radio + "_mode");
    const bool placeholder = index > 0 && is_station_mode(radio_mode) && radio_mode != "mesh";
    insmod("crypto_hash crypto_null aead ctr ccm cmac");
    if (nvram_match(name + "_akm", "8021X")) return false;

    const std::string path = "/tmp/" + radio + "_hostap.conf";
    std::string out;
    radio_state st;
    if (first) {
        radio_header(out, radio, placeholder, st);
        out += "\ninterface=" + name + "\n";
    } else {
        out = read_own_file(path);
        // Without the header of an earlier call there is nothing to extend.
        if (out.empty()) return false;
        put_setting(out, "bss", name);
    }
    if (!bss_lines(out, radio, name, index, first, st)) {
        qz_loginfo("hostapd", "%s left out of %s", name.c_str(), path.c_str());
        return false;
    }
    // Mode 0600 because the file can hold WEP keys and other credentials.
    return write_file_atomic(path, out, 0600) == 0;
}
