// Channel lists with their positions in wider channels, the automatic choice
// from the survey, the HT mode word of a configured channel, and the HT
// capability words hostapd takes (the VHT ones: wlstation_vht.cpp).
#include <cstdlib>
#include <map>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/wl_radios.h"
#include "platform/wlutils.h"

namespace {

// The results match wiphy_band::id. The bands meet at 5925 MHz, which counts as 6 GHz; a frequency
// outside all three ranges gives -1, and slot_of then finds no slot.
int band_id_of(int mhz) {
    if (mhz >= 2400 && mhz < 2500) return 0;
    if (mhz >= 5925 && mhz <= 7125) return 3;
    if (mhz >= 4900 && mhz < 5925) return 1;
    return -1;
}

// The index of a 20 MHz channel among the aligned channels of its band
// (5 GHz: from channel 36, and from 149 above 144; 6 GHz: from channel 1);
// -1 where wider channels are not aligned (2.4 GHz).
int slot_of(int mhz) {
    int band = band_id_of(mhz);
    if (band == 1) {
        int ch = (mhz - 5000) / 5;
        if (ch >= 36 && ch <= 144 && (ch - 36) % 4 == 0) return (ch - 36) / 4;
        // Counting restarts at 149 because it is not a multiple of four channels away from 36.
        // Channel 157 (5785 MHz) gets slot 2.
        if (ch >= 149 && (ch - 149) % 4 == 0) return (ch - 149) / 4;
    }
    if (band == 3) {
        int ch = (mhz - 5950) / 5;
        if (ch >= 1 && (ch - 1) % 4 == 0) return (ch - 1) / 4;
    }
    return -1;
}

// A disabled channel is treated like a missing one, so a wider block that needs it is unusable.
const wiphy_freq *find_freq(const wiphy_band &band, int mhz) {
    for (const wiphy_freq &f : band.freqs)
        if (f.mhz == mhz && !f.disabled) return &f;
    return nullptr;
}

// All `count` channels from `start` must exist and allow the width. The two HT40 flags are left to
// position_bits, since they depend on which side the second channel lies.
bool block_usable(const wiphy_band &band, int start, int count, int width) {
    for (int i = 0; i < count; ++i) {
        const wiphy_freq *f = find_freq(band, start + 20 * i);
        if (!f || (width >= 80 && f->no_80) || (width >= 160 && f->no_160)) return false;
    }
    return true;
}

// Tells where a channel sits in its wider block, as one bit per position; 0 means it cannot be
// used at that width. At 80 MHz, 5200 MHz has slot 1 and position 1, its block starts at 5180, and
// the result is 0x08. At 40 MHz the same 0x08 means HT40+, so the bits can only be read together
// with the width.
unsigned position_bits(const wiphy_band &band, const wiphy_freq &f, int width) {
    if (width <= 20) return 0;
    // Pairs are not aligned in 2.4 GHz, so a channel may have a partner on both sides and get both
    // bits.
    if (width == 40 && band.id == 0) {
        unsigned bits = 0;
        if (!f.no_ht40_plus && find_freq(band, f.mhz + 20)) bits |= 0x08;
        if (!f.no_ht40_minus && find_freq(band, f.mhz - 20)) bits |= 0x10;
        return bits;
    }
    int slot = slot_of(f.mhz);
    if (slot < 0) return 0;
    int count = width == 40 ? 2 : width == 160 ? 8 : 4;
    int pos = slot % count;
    if (!block_usable(band, f.mhz - 20 * pos, count, width)) return 0;
    if (width == 40) {
        if (pos == 0 && !f.no_ht40_plus) return 0x08;
        if (pos == 1 && !f.no_ht40_minus) return 0x10;
        return 0;
    }
    return count == 4 ? 0x04u << pos : 0x01u << pos;
}

// Expects a single flag; 0 or a combination such as 3 falls back to 20 MHz.
int width_of(int htflags) {
    switch (htflags) {
    case 1:
        return 40;
    case 2:
        return 80;
    case 4:
        return 160;
    default:
        return 20;
    }
}

// Surveys by interface name, created on first use and kept until mac80211autochannel_cleanup
// empties the map.
std::map<std::string, std::vector<wiphy_survey>> &survey_cache() {
    static std::map<std::string, std::vector<wiphy_survey>> c;
    return c;
}

// Offset (+1/-1) and centre distance (5 MHz steps) of position `pos` in a
// block of `count` 20 MHz channels; positions alternate HT40+ and HT40-.
std::string place(int pos, int count, int *offset, int *segment) {
    // For an 80 MHz block positions 0 to 3 give 6, 2, -2 and -6: channel 36 lies six steps below
    // the centre, 42. The sign becomes the offset, so channel 40 has offset 1 although its word is
    // HT40-, which names the side of its 40 MHz partner.
    int centre = 2 * (count - 1) - 4 * pos; // 5 MHz steps from the channel
    *offset = centre > 0 ? 1 : -1;
    // The distance goes out without its sign. At 40 MHz the caller's value stays untouched, and a
    // null `segment` is allowed, unlike a null `offset`.
    if (segment && count > 2) *segment = centre > 0 ? centre : -centre;
    return pos % 2 == 0 ? "HT40+" : "HT40-";
}

} // namespace

std::vector<wifi_channel> mac80211_get_channels_simple(std::string_view ifname,
                                                       std::string_view country, int width,
                                                       unsigned mask) {
    // The kernel's channel flags already follow the domain set with "iw reg".
    (void)country;
    std::vector<wifi_channel> out;
    const wiphy_info *w = wiphy_of(ifname);
    if (!w) return out;
    // Each half of an 80+80 channel is an ordinary 80 MHz block, so the 80 MHz test applies.
    int need = width == 8080 ? 80 : width;
    for (const wiphy_band &band : w->bands)
        for (const wiphy_freq &f : band.freqs) {
            if (f.disabled) continue;
            unsigned bits = position_bits(band, f, need) & mask;
            // Also drops channels whose position the caller's mask excludes. At 20 MHz bits are 0
            // for each channel, so the mask has no effect there.
            if (need > 20 && bits == 0) continue;
            out.push_back({f.mhz, bits});
        }
    return out;
}

std::optional<wifi_channel> mac80211autochannel(std::string_view ifname, int type, int period,
                                                int enable_passive, int htflags) {
    (void)type, (void)period, (void)enable_passive;
    std::string key(ifname);
    auto found = survey_cache().find(key);
    // Later calls for this interface reuse the first survey, even an empty one, so a fresh
    // measurement is seen only after mac80211autochannel_cleanup.
    if (found == survey_cache().end())
        found = survey_cache().emplace(key, wiphy_survey_of(ifname)).first;
    const std::vector<wiphy_survey> &survey = found->second;
    std::optional<wifi_channel> best;
    uint64_t best_load = 0;
    int best_noise = 0;
    for (const wifi_channel &c : mac80211_get_channels_simple(ifname, "", width_of(htflags), 0xff))
        for (const wiphy_survey &s : survey) {
            // A channel with no active time was not measured; it would also cause a division by
            // zero below.
            if (s.mhz != c.freq || s.active == 0) continue;
            // Busy share in thousandths: 30 ms busy of 120 ms active gives 250. On equal load the
            // lower noise wins (-95 before -90), and on a full tie the earlier channel stays.
            uint64_t load = s.busy * 1000 / s.active;
            if (!best || load < best_load || (load == best_load && s.noise < best_noise)) {
                best = c;
                best_load = load;
                best_noise = s.noise;
            }
        }
    return best;
}

void free_mac80211_ac(std::optional<wifi_channel> &choice) {
    choice.reset();
}

void mac80211autochannel_cleanup() {
    survey_cache().clear();
}

// Drops the radio data only; the surveys stay until mac80211autochannel_cleanup.
void invalidate_channelcache() {
    forget_wiphy_radios();
}

void adjust_regulatory(int n) {
    // Channel flags of radio n changed with the domain; nothing else is kept per radio.
    if (n >= 0) forget_wiphy_radios();
}

int ieee80211_mhz2ieee(std::string_view ifname, int freq) {
    (void)ifname;
    // Must come before the general formula, which would give 15 for this frequency.
    if (freq == 2484) return 14;
    if (freq >= 2407 && freq < 2484) return (freq - 2407) / 5;
    // Channel 2 of the 6 GHz band lies below the band's regular grid; the 5 GHz formula further
    // down would turn it into 187.
    if (freq == 5935) return 2;
    if (freq >= 5950 && freq <= 7115) return (freq - 5950) / 5;
    if (freq >= 4910 && freq <= 4980) return (freq - 4000) / 5;
    if (freq >= 5000 && freq < 5950) return (freq - 5000) / 5;
    if (freq >= 58320 && freq <= 70200) return (freq - 56160) / 2160;
    return 0;
}

std::string get_channeloffset(std::string_view ifname, int *offset, int *segment) {
    const std::string prefix(ifname);
    const std::string bw = nvram_safe_get(prefix + "_channelbw");
    int count = bw == "40" || bw == "2040"    ? 2
                : bw == "80" || bw == "80+80" ? 4
                : bw == "160"                 ? 8
                                              : 1;
    // Returns with `offset` and `segment` unwritten, so the caller must set them beforehand if it
    // reads them at 20 MHz.
    if (count == 1) return "HT20";
    // The setting holds a frequency in MHz, as slot_of expects, not a channel number.
    int freq = nvram_geti(prefix + "_channel");
    int slot = slot_of(freq);
    if (slot >= 0) return place(slot % count, count, offset, segment);
    // 2.4 GHz (or no fixed channel): the side the settings ask for, where it fits.
    const std::string sb = nvram_default_get(prefix + "_nctrlsb", "luu");
    bool plus = sb == "ull" || sb == "upper";
    // Turns the side round where the second channel would leave 2412-2472 MHz: 2462 with "upper"
    // would need 2482 and becomes HT40-, 2417 with a lower side would need 2397 and becomes HT40+.
    if (freq >= 2412 && freq <= 2484) {
        if (plus && freq + 20 > 2472)
            plus = false;
        else if (!plus && freq - 20 < 2412)
            plus = true;
    }
    *offset = plus ? 1 : -1;
    if (segment && count > 2) *segment = 2;
    return plus ? "HT40+" : "HT40-";
}

std::string mac80211_get_caps(std::string_view ifname, bool shortgi, bool greenfield, bool ht40,
                              bool ldpc, int smps) {
    (void)smps; // the caller adds the SMPS word the radio supports
    const wiphy_info *w = wiphy_of(ifname);
    if (!w) return "";
    uint16_t capa = 0;
    for (const wiphy_band &b : w->bands)
        if (b.ht) capa |= b.ht_capa;
    std::string out;
    auto add = [&out, capa](unsigned bit, bool wanted, const char *word) {
        // A word needs both the radio's bit and the caller's wish, because hostapd rejects an HT
        // capability the driver does not report.
        if ((capa & bit) && wanted) out += word;
    };
    add(0x0001, ldpc, "[LDPC]");
    add(0x0010, greenfield, "[GF]");
    add(0x0020, shortgi, "[SHORT-GI-20]");
    add(0x0040, shortgi && ht40, "[SHORT-GI-40]");
    add(0x0080, true, "[TX-STBC]");
    static const char *const rx_stbc[] = {"", "[RX-STBC1]", "[RX-STBC12]", "[RX-STBC123]"};
    // Receive STBC is a two-bit number of streams and not a flag, so it bypasses `add`: 0x0200
    // gives index 2, "[RX-STBC12]". The mask keeps the index inside the four entries.
    out += rx_stbc[(capa >> 8) & 3];
    add(0x0400, true, "[DELAYED-BA]");
    add(0x0800, true, "[MAX-AMSDU-7935]");
    add(0x1000, ht40, "[DSSS_CCK-40]");
    add(0x8000, true, "[LSIG-TXOP-PROT]");
    return out;
}
