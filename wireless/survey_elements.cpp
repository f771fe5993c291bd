// The information elements of a scanned network, read into its survey
// record. The bytes come from any radio nearby: every parser gets the
// element's own bytes only, within the bounds its table row gives, and
// checks each further field against what is there.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "wireless/site_survey.h"

namespace {

// Walks a network's information elements, each an id byte, a length byte and a payload, and
// gathers what they tell into one survey record. The walk cuts out each payload and hands it to a
// parser, through a table that checks its length or through the vendor code, which may consult
// further tables. Parsers share one state: they add words to the encryption text, set bits in the
// flags and the channel word, and change the rate counter. What they leave there depends on the
// order of the elements, since some values are assigned and others added.
struct element_view {
    const unsigned char *data;
    size_t len;

    // Reading past the end yields 0 instead of failing, so a parser may test a bit in a field that
    // is absent and find it clear.
    unsigned at(size_t i) const { return i < len ? data[i] : 0; }
    // Most fields are little-endian: the bytes 34 12 give 0x1234.
    unsigned le16(size_t i) const { return at(i) | at(i + 1) << 8; }
    unsigned be16(size_t i) const { return at(i) << 8 | at(i + 1); }
    // Past the end the result is an empty view; without the test len - i would wrap around to a
    // huge length.
    element_view from(size_t i) const {
        return i <= len ? element_view{data + i, len - i} : element_view{data, 0};
    }
};

// Both members refer to the caller's objects. The rate is counted apart from the record, whose own
// rate field is not touched here.
struct parse_state {
    survey_record &rec;
    uint32_t &rate;
};

using parser = void (*)(parse_state &, element_view);

// The bounds are inclusive and count only the bytes the parser gets: without id and length, and in
// the vendor and extension tables also without the OUI and type or the extension id.
struct element_parser {
    unsigned id;
    const char *name;
    size_t min, max;
    parser parse;
};

// Cuts the text to leave room for the end byte: a 32-byte SSID just fits the 33 bytes of the
// field. An empty element gives an empty string.
void copy_text(char *dst, size_t size, element_view e) {
    const size_t n = e.len < size - 1 ? e.len : size - 1;
    std::memcpy(dst, e.data, n);
    dst[n] = '\0';
}

void add_word(parse_state &st, std::string_view word) {
    append_enc_word(st.rec, word);
}

// ---- Security (RSN and WPA elements) ----------------------------------------

const char *cipher_name(element_view suite) {
    static const char *const names[] = {
        "Use group cipher suite", "WEP-40",      "TKIP",     "",         "CCMP",     "WEP-104",
        "AES-128-CMAC",           "NO-GROUP",    "GCMP-128", "GCMP-256", "CCMP-256", "AES-128-GMAC",
        "AES-256-GMAC",           "AES-256-CMAC"};
    // A suite is a three-byte OUI and a type, and the type is the index: 00 0f ac 04 is "CCMP".
    // The limit of 13 is the last index of the table, so both must grow together. Unknown suites
    // give an empty word, which append_enc_word ignores.
    const unsigned type = suite.at(3);
    const bool ieee = suite.at(0) == 0x00 && suite.at(1) == 0x0f && suite.at(2) == 0xac;
    const bool wifi = suite.at(0) == 0x00 && suite.at(1) == 0x50 && suite.at(2) == 0xf2;
    if ((ieee && type <= 13) || (wifi && type <= 5)) return names[type];
    return "";
}

const char *akm_name(element_view suite, bool rsn) {
    const bool known = suite.at(0) == 0x00 && ((suite.at(1) == 0x0f && suite.at(2) == 0xac) ||
                                               (suite.at(1) == 0x50 && suite.at(2) == 0xf2));
    if (!known) return "";
    switch (suite.at(3)) {
    case 1:
        return rsn ? "EAP/WPA2" : "EAP/WPA";
    case 2:
        return rsn ? "PSK2" : "PSK";
    case 3:
        return "FT/EAP";
    case 4:
        return "FT/PSK";
    case 5:
        return "EAP/SHA-256";
    case 6:
        return "PSK/SHA-256";
    case 7:
        return "TDLS/TPK";
    case 8:
        return "SAE/PSK3";
    case 9:
        return "FT/SAE";
    case 11:
        return "EAP/SUITE-B";
    case 12:
        return "EAP/SUITE-B-192";
    case 14:
        return "FILS/SHA256";
    case 15:
        return "FILS/SHA384";
    case 16:
        return "FT-FILS/SHA256";
    case 17:
        return "FT-FILS/SHA384";
    case 18:
        return "OWE";
    default:
        return "";
    }
}

// Reads a suite list with its count at the front; false when the list does
// not fit in what is left.
bool suite_list(parse_state &st, element_view &e, bool akm, bool rsn) {
    // The count takes two bytes and each suite four, so one suite needs 6 bytes. If the list does
    // not fit, no word is added and the view stays where it was.
    const size_t count = e.le16(0);
    if (2 + count * 4 > e.len) return false;
    for (size_t i = 0; i < count; ++i) {
        element_view suite = e.from(2 + i * 4);
        add_word(st, akm ? akm_name(suite, rsn) : cipher_name(suite));
    }
    // `e` is the caller's view, moved behind the list so that the next field can be read from its
    // start.
    e = e.from(2 + count * 4);
    return true;
}

// RSN and WPA elements share one layout: version, group cipher, pairwise list, key management
// list, then optional fields. An RSN element with group CCMP, pairwise CCMP and PSK key management
// gives "CCMP PSK2", because the second CCMP is already there.
void security(parse_state &st, element_view e, const char *default_cipher, bool rsn) {
    if (e.len < 6) {
        add_word(st, default_cipher);
        return;
    }
    // The first two bytes are the version.
    add_word(st, cipher_name(e.from(2)));
    e = e.from(6);
    if (e.len > 1 && !suite_list(st, e, false, rsn)) return;
    // An element may end before its key management list, and 802.1X is then the default the
    // standard implies.
    if (e.len <= 1) {
        add_word(st, "IEEE 802.1X");
        return;
    }
    if (!suite_list(st, e, true, rsn)) return;
    if (e.len >= 2) e = e.from(2); // capabilities
    if (e.len >= 2) {
        // Cached key identifiers are 16 bytes each and are skipped only to reach the group
        // management cipher behind them.
        const size_t pmkids = e.le16(0);
        if (2 + pmkids * 16 > e.len) return;
        e = e.from(2 + pmkids * 16);
    }
    if (e.len >= 4) add_word(st, cipher_name(e));
}

void rsn(parse_state &st, element_view e) {
    security(st, e, "CCMP", true);
}
void wpa(parse_state &st, element_view e) {
    security(st, e, "TKIP", false);
}
void owe(parse_state &st, element_view) {
    add_word(st, "OWE");
}

// ---- Rates and widths ---------------------------------------------------------

void rates(parse_state &st, element_view e) {
    // One byte per rate, so 8 supported and 4 extended rates count as 12. The HT, VHT and HE
    // parsers assign the counter rather than add to it.
    st.rate += static_cast<uint32_t>(e.len);
}

// Assigns the whole channel word, so it has to come before the elements that add width bits to it;
// a later one would clear them.
void ds_parameter(parse_state &st, element_view e) {
    st.rec.channel = static_cast<uint16_t>(e.at(0));
}

// The highest MCS index of the receive bitmask (bits 0-76) gives the rate
// when the indices below it are contiguous; MCS 32 (duplicate) counts as
// contiguous.
void ht_mcs_rate(parse_state &st, element_view mcs) {
    int highest = -1;
    for (int bit = 0; bit <= 76; ++bit)
        if (bit != 32 && (mcs.at(static_cast<size_t>(bit / 8)) & (1u << (bit % 8)))) highest = bit;
    // Index 0 has no index below it to check, and -1 means that no rate was announced.
    if (highest < 1) return;
    const bool previous =
        mcs.at(static_cast<size_t>((highest - 1) / 8)) & (1u << ((highest - 1) % 8));
    const bool mcs32 = mcs.at(4) & 1u;
    if (!previous && !mcs32) return;
    // These are the top indices for one to four streams, each worth 150 Mbit/s at 40 MHz with the
    // short guard interval. With the mask bytes ff ff 00 the highest index is 15 and the rate 300.
    // Another highest index leaves the counter as it was.
    switch (highest) {
    case 7:
        st.rate = 150;
        break;
    case 15:
        st.rate = 300;
        break;
    case 23:
        st.rate = 450;
        break;
    case 31:
        st.rate = 600;
        break;
    default:
        break;
    }
}

void ht_capabilities(parse_state &st, element_view e) {
    st.rec.flags |= survey_ht;
    const unsigned cap = e.le16(0);
    // Bit 0x02 announces 40 MHz; 0x20 and 0x40 are the short guard interval at 20 and 40 MHz.
    if (cap & 0x02) {
        add_word(st, cap & 0x40 ? "HT40SGI" : "HT40");
        st.rec.channel |= survey_ht40;
    } else {
        add_word(st, cap & 0x20 ? "HT20SGI" : "HT20");
    }
    // The rate mask follows the two capability bytes and one byte of A-MPDU parameters.
    ht_mcs_rate(st, e.from(3));
}

void ht_operation(parse_state &st, element_view e) {
    st.rec.channel |= survey_wide;
    st.rec.flags |= survey_ht;
    // The low two bits are the secondary channel's offset: 0 none, 1 above, 3 below.
    if (e.at(1) & 0x03) st.rec.flags |= survey_secondary;
}

// The mesh ID wins in either order: it overwrites an SSID read before, and the flag keeps a later
// SSID out.
void mesh_id(parse_state &st, element_view e) {
    st.rec.flags |= survey_mesh;
    copy_text(st.rec.ssid, sizeof st.rec.ssid, e);
}

void ssid(parse_state &st, element_view e) {
    if (!(st.rec.flags & survey_mesh)) copy_text(st.rec.ssid, sizeof st.rec.ssid, e);
}

void vht_capabilities(parse_state &st, element_view e) {
    st.rec.flags |= survey_vht;
    const unsigned first = e.at(0);
    // The supported width set: 0 stops at 80 MHz, 1 adds 160 MHz, 2 adds 160 and 80+80 MHz.
    switch ((first >> 2) & 3) {
    case 0:
        add_word(st, first & 0x20 ? "VHT80SGI" : "VHT80");
        break;
    case 1:
        add_word(st, first & 0x40 ? "VHT160SGI" : "VHT160");
        st.rec.channel |= survey_wide | survey_80;
        break;
    case 2:
        add_word(st, "VHT160");
        add_word(st, "VHT80+80");
        st.rec.channel |= survey_wide | survey_160;
        break;
    default:
        break;
    }
    const unsigned map = e.le16(8);
    uint32_t sum = 0;
    for (int i = 0; i < 8; ++i)
        sum += ((map >> (2 * i)) & 3) == 3 ? 1 : 2;
    st.rate = sum * 150;
}

void vht_operation(parse_state &st, element_view e) {
    st.rec.channel |= survey_wide;
    // The first byte is the width in use: 0 for 20 or 40 MHz, 1 for 80, 2 for 160, 3 for 80+80.
    // The last two share one bit in the channel word.
    if (e.at(0) == 1) st.rec.channel |= survey_wide | survey_80;
    if (e.at(0) == 2 || e.at(0) == 3) st.rec.channel |= survey_160;
}

void he_capabilities(parse_state &st, element_view e) {
    st.rec.flags |= survey_he;
    const unsigned widths = e.at(6); // the first PHY capability byte
    if (widths & 0x02) {
        add_word(st, "HE40");
        st.rec.channel |= survey_wide;
    }
    if (widths & 0x04) {
        add_word(st, "HE40");
        add_word(st, "HE80");
        st.rec.channel |= survey_wide | survey_80;
    }
    if (widths & 0x08) {
        add_word(st, "HE160");
        st.rec.channel |= survey_160;
    }
    if (widths & 0x10) {
        add_word(st, "HE80+80");
        st.rec.channel |= survey_160;
    }
    // Six bytes of MAC and eleven of PHY capabilities precede the rate map, which has two bits per
    // stream with 3 for "not supported". The map 0xfffa has two usable streams and gives 300. An
    // element of exactly 21 bytes passes the table but keeps the earlier rate.
    if (e.len > 21) {
        const unsigned map = e.le16(17);
        uint32_t streams = 0;
        for (int i = 0; i < 8; ++i)
            if (((map >> (2 * i)) & 3) != 3) ++streams;
        st.rate = streams * 150;
    }
}

void he_operation(parse_state &st, element_view e) {
    st.rec.flags |= survey_he;
    if (!(e.at(2) & 0x02) || e.len <= 10) return; // no 6 GHz operation information
    // After six fixed bytes the 6 GHz information has its primary channel in byte 6 and its
    // control byte in byte 7, whose low bits give the width: 0 for 20 MHz, 1 for 40, 2 for 80, 3
    // for 160 or 80+80.
    switch (e.at(7) & 3) {
    case 1:
        st.rec.channel |= survey_wide;
        break;
    case 2:
        st.rec.channel |= survey_wide | survey_80;
        break;
    case 3:
        st.rec.channel |= survey_wide | survey_160;
        break;
    default:
        break;
    }
}

// ---- The tables -----------------------------------------------------------------

constexpr element_parser element_table[] = {
    {0, "SSID", 0, 32, ssid},
    {1, "Supported rates", 0, 255, rates},
    {3, "DS Parameter set", 1, 1, ds_parameter},
    {45, "HT capabilities", 26, 26, ht_capabilities},
    {48, "RSN", 2, 255, rsn},
    {50, "Extended supported rates", 0, 255, rates},
    {61, "HT operation", 22, 22, ht_operation},
    {114, "MESH ID", 0, 32, mesh_id},
    {191, "VHT capabilities", 12, 255, vht_capabilities},
    {192, "VHT operation", 5, 255, vht_operation},
};
constexpr element_parser wifi_table[] = {{1, "WPA", 2, 255, wpa}};
constexpr element_parser wfa_table[] = {{28, "OWE", 1, 255, owe}};
constexpr element_parser extension_table[] = {
    {35, "HE capabilities", 21, 54, he_capabilities},
    {36, "HE Operation", 6, 15, he_operation},
};

// An unknown id or a length outside the row's bounds is passed over without a word, and the walk
// goes on. The search ends at the first row with the id, so a second row for it would not be
// reached.
template <size_t N>
void dispatch(const element_parser (&table)[N], unsigned id, parse_state &st, element_view e) {
    for (const element_parser &p : table)
        if (p.id == id) {
            if (e.len >= p.min && e.len <= p.max) p.parse(st, e);
            return;
        }
}

bool oui_is(element_view e, unsigned a, unsigned b, unsigned c) {
    return e.at(0) == a && e.at(1) == b && e.at(2) == c;
}

// Element 133 (no table row): the station count and the radio name.
void cisco_element(parse_state &st, element_view e) {
    // The name view below is built by hand, without the check that from() makes, so this test is
    // what keeps it inside the element: bytes 10 to 24 are the name, 26 and 27 the station count,
    // high byte first.
    if (e.len < 28) return;
    st.rec.numsta = static_cast<int16_t>(e.be16(26));
    copy_text(st.rec.radioname, sizeof st.rec.radioname, element_view{e.data + 10, 15});
}

void vendor_element(parse_state &st, element_view e) {
    if (e.len < 4) return;
    const unsigned type = e.at(3);
    if (oui_is(e, 0x00, 0x10, 0x18) && type == 2) {
        if (e.len < 7) return;
        st.rec.numsta = static_cast<int16_t>(e.at(4));
        if (e.at(6) & 0x80) st.rec.flags |= survey_ap_bit;
    } else if (oui_is(e, 0x00, 0x0c, 0x42)) {
        // A shorter element can still give the flag; the name is read only when the 18 bytes
        // before it are all there.
        if (e.len >= 9 && (e.at(8) & 0x04)) st.rec.flags |= survey_mtik_bit;
        if (e.len < 18) return;
        // The name field holds 15 characters and its end.
        size_t n = e.at(17) < 16 ? e.at(17) : 15;
        // The announced length is limited twice, by the field and by what was received: 20
        // announced with 10 bytes left becomes 15 and then 10.
        element_view name = e.from(18);
        if (n > name.len) n = name.len;
        copy_text(st.rec.radioname, sizeof st.rec.radioname, element_view{name.data, n});
    } else if (oui_is(e, 0x00, 0x50, 0xf2) && type <= 1) {
        // Behind the OUI and type the WPA element looks like an RSN element, so the parser gets it
        // from its version field on.
        dispatch(wifi_table, type, st, e.from(4));
    } else if (oui_is(e, 0x50, 0x6f, 0x9a) && type <= 28) {
        dispatch(wfa_table, type, st, e.from(4));
    }
}

} // namespace

survey_record empty_survey_record(bool mac80211) {
    survey_record rec;
    // Clears the reserved bytes and any padding as well, since other programs read the records
    // byte for byte.
    std::memset(&rec, 0, sizeof rec);
    if (mac80211) rec.numsta = -1;
    return rec;
}

void append_enc_word(survey_record &rec, std::string_view word) {
    if (word.empty()) return;
    std::string_view enc(rec.encinfo, strnlen(rec.encinfo, sizeof rec.encinfo));
    // Compares whole words, so "HT40" is still added beside "HT40SGI" or "VHT160". Only the first
    // 63 characters count.
    for (std::string_view w : split_blanks(enc, " "))
        if (w.substr(0, 63) == word.substr(0, 63)) return;
    const size_t need = enc.size() + (enc.empty() ? 0 : 1) + word.size();
    // The end byte needs room too, so the text may reach 127 characters: with 120 in place, a
    // blank and a 6-character word fit, a 7-character word does not.
    if (need >= sizeof rec.encinfo) return;
    std::string text(enc);
    strspcattach(text, word);
    std::memcpy(rec.encinfo, text.c_str(), text.size() + 1);
}

void parse_survey_elements(survey_record &rec, std::string_view ies, uint32_t &rate) {
    parse_state st{rec, rate};
    element_view rest{reinterpret_cast<const unsigned char *>(ies.data()), ies.size()};
    // An element that claims more bytes than are left ends the walk, because the start of the next
    // one cannot be known; what was read before stays. With 00 04 and three bytes after them, 6 is
    // more than 5 and the loop stops. Each round moves on by at least two bytes, so it always
    // ends.
    while (rest.len >= 2 && rest.at(1) + 2u <= rest.len) {
        const unsigned id = rest.at(0);
        const element_view e{rest.data + 2, rest.at(1)};
        // Ids 133 and 221 have layouts the tables cannot describe. Id 255 carries its real id in
        // the first payload byte, which is cut off before the lookup.
        if (id == 133)
            cisco_element(st, e);
        else if (id == 221)
            vendor_element(st, e);
        else if (id == 255 && e.len >= 1 && e.at(0) <= 36)
            dispatch(extension_table, e.at(0), st, e.from(1));
        else if (id <= 192)
            dispatch(element_table, id, st, e);
        rest = rest.from(2 + e.len);
    }
}
