// hostapd's VHT capability words for a radio, from the capability word its
// phy reports through iw.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlstation.h"

namespace {

// What a flag needs besides the capability: always given, or asked for.
enum class wanted { always, vht160, vht8080, sgi80, sgi160, su_bf, mu_bf };

// A capability field (mask) with the value that shows the flag; value 0:
// any value but 0.
struct vht_flag {
    // The field is compared in place, without shifting, so value has to lie within mask. Entries
    // that share a mask and have different values other than 0 exclude each other: a field of
    // 0x300 under mask 0x700 gives [RX-STBC-123] alone.
    uint32_t mask, value;
    // Its number is the index into the array `asked` in vht_capab_flags, so the enumerators and
    // that array must keep the same order.
    wanted when;
    const char *text;
};

// In hostapd's order, as its vht_capab line names them (exponent 0 of the
// A-MPDU length is its default and has no name).
constexpr vht_flag vht_flags[] = {
    {0x3, 1, wanted::always, "[MAX-MPDU-7991]"},
    {0x3, 2, wanted::always, "[MAX-MPDU-11454]"},
    {0xc, 0, wanted::vht160, "[VHT160]"},
    {0xc, 0x8, wanted::vht8080, "[VHT160-80PLUS80]"},
    {0x10, 0x10, wanted::always, "[RXLDPC]"},
    {0x20, 0x20, wanted::sgi80, "[SHORT-GI-80]"},
    {0x40, 0x40, wanted::sgi160, "[SHORT-GI-160]"},
    {0x80, 0x80, wanted::always, "[TX-STBC-2BY1]"},
    {0x700, 0x100, wanted::always, "[RX-STBC-1]"},
    {0x700, 0x200, wanted::always, "[RX-STBC-12]"},
    {0x700, 0x300, wanted::always, "[RX-STBC-123]"},
    {0x700, 0x400, wanted::always, "[RX-STBC-1234]"},
    {0x800, 0x800, wanted::su_bf, "[SU-BEAMFORMER]"},
    {0x1000, 0x1000, wanted::always, "[SU-BEAMFORMEE]"},
    {0xe000, 0x2000, wanted::always, "[BF-ANTENNA-2]"},
    {0xe000, 0x4000, wanted::always, "[BF-ANTENNA-3]"},
    {0xe000, 0x6000, wanted::always, "[BF-ANTENNA-4]"},
    {0x70000, 0x10000, wanted::always, "[SOUNDING-DIMENSION-2]"},
    {0x70000, 0x20000, wanted::always, "[SOUNDING-DIMENSION-3]"},
    {0x70000, 0x30000, wanted::always, "[SOUNDING-DIMENSION-4]"},
    {0x80000, 0x80000, wanted::mu_bf, "[MU-BEAMFORMER]"},
    {0x200000, 0x200000, wanted::always, "[VHT-TXOP-PS]"},
    {0x400000, 0x400000, wanted::always, "[HTC-VHT]"},
    {0x3800000, 0x800000, wanted::always, "[MAX-A-MPDU-LEN-EXP1]"},
    {0x3800000, 0x1000000, wanted::always, "[MAX-A-MPDU-LEN-EXP2]"},
    {0x3800000, 0x1800000, wanted::always, "[MAX-A-MPDU-LEN-EXP3]"},
    {0x3800000, 0x2000000, wanted::always, "[MAX-A-MPDU-LEN-EXP4]"},
    {0x3800000, 0x2800000, wanted::always, "[MAX-A-MPDU-LEN-EXP5]"},
    {0x3800000, 0x3000000, wanted::always, "[MAX-A-MPDU-LEN-EXP6]"},
    {0x3800000, 0x3800000, wanted::always, "[MAX-A-MPDU-LEN-EXP7]"},
    {0xc000000, 0x8000000, wanted::always, "[VHT-LINK-ADAPT2]"},
    {0xc000000, 0xc000000, wanted::always, "[VHT-LINK-ADAPT3]"},
    {0x10000000, 0x10000000, wanted::always, "[RX-ANTENNA-PATTERN]"},
    {0x20000000, 0x20000000, wanted::always, "[TX-ANTENNA-PATTERN]"},
};

} // namespace

// Takes two runs of iw: the interface's info names its wiphy by number, and the info of that phy
// holds the capability word. A failure at either step gives none.
std::optional<uint32_t> mac80211_vht_capa(std::string_view ifname) {
    const auto info = iw_query(ifname, {"dev", std::string(ifname), "info"});
    if (!info) return std::nullopt;
    std::optional<int> phy;
    for (std::string_view line : split_words(*info, '\n')) {
        std::string_view t = trimmed(line);
        if (t.starts_with("wiphy ")) {
            // A number that does not parse, or is over the limit of 1000, leaves phy unset, and
            // the function then ends without asking for a phy.
            const auto n = parse_unsigned(t.substr(6), 1000);
            if (n) phy = static_cast<int>(*n);
        }
    }
    if (!phy) return std::nullopt;
    const auto caps = iw_query(ifname, {"phy#" + std::to_string(*phy), "info"});
    if (!caps) return std::nullopt;
    // The vector of lines lives as long as the loop, so the view t into one of its strings stays
    // valid throughout the body.
    for (std::string_view line : split_words(*caps, '\n')) {
        std::string_view t = trimmed(line);
        const std::string_view head = "VHT Capabilities (0x";
        // The first line with this head decides: later ones, such as those of another band, are
        // not looked at, and a malformed word there ends the search with none.
        if (!t.starts_with(head)) continue;
        t.remove_prefix(head.size());
        const std::string hex(t.substr(0, t.find(')')));
        // At most eight hex digits fit 32 bits, so the cast below loses nothing; the check also
        // keeps strtoul from seeing a sign or blanks.
        if (hex.empty() || hex.size() > 8 || !valid_hex_text(hex)) return std::nullopt;
        return static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
    }
    return std::nullopt;
}

// Walks the table in order and adds the text of each entry that is both asked for and shown by the
// word. With capa 0x32, shortgi and vht80 set, the field 0x2 gives [MAX-MPDU-11454], 0x10 gives
// [RXLDPC] and 0x20 gives [SHORT-GI-80].
std::string vht_capab_flags(uint32_t capa, bool shortgi, bool vht80, bool vht160, bool vht8080,
                            bool su_beamformer, bool mu_beamformer) {
    // One answer for each value of `wanted`, in its order. The short guard interval counts only
    // together with a width it applies to; 160 and 80+80 MHz share one flag for it.
    const bool asked[] = {
        true,          vht160,       vht8080, shortgi && vht80, shortgi && (vht160 || vht8080),
        su_beamformer, mu_beamformer};
    std::string flags;
    for (const vht_flag &f : vht_flags) {
        if (!asked[static_cast<int>(f.when)]) continue;
        const uint32_t field = capa & f.mask;
        // Value 0 stands for a field that may hold more than one fitting value: under mask 0xc
        // both 0x4 and 0x8 show [VHT160].
        if (f.value == 0 ? field != 0 : field == f.value) flags += f.text;
    }
    return flags;
}

std::string mac80211_get_vhtcaps(std::string_view ifname, bool shortgi, bool vht80, bool vht160,
                                 bool vht8080, bool su_beamformer, bool mu_beamformer) {
    const auto capa = mac80211_vht_capa(ifname);
    // The empty text also results when the phy has a word but no entry applies, so a caller cannot
    // tell the two apart.
    if (!capa) return "";
    return vht_capab_flags(*capa, shortgi, vht80, vht160, vht8080, su_beamformer, mu_beamformer);
}
