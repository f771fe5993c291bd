// The survey records of a scan: from nl80211's results (with the channel
// survey) or from the legacy driver's scan-result buffer, the file's bytes
// and the printed lines.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/wlutils.h"
#include "wireless/site_survey.h"

namespace {

// Turns the result of a wireless scan into a fixed array of survey records, then turns that array
// into raw bytes or printed lines. One builder reads nl80211 results and the other walks the
// legacy driver's packed buffer; both start from survey_count empty records and fill them from the
// front. The bytes therefore cover the unused tail as well, while the printout stops at the first
// record without a frequency. Both builders store the BSSID as lower-case text and ask
// ieee80211_mhz2ieee for a channel number, the nl80211 one only when the elements gave none.
void bssid_text(survey_record &rec, const unsigned char mac[6]) {
    snprintf(rec.bssid, sizeof rec.bssid, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
}

// A field of the legacy buffer, in the machine's byte order.
template <typename T> T field_at(std::string_view entry, size_t offset) {
    // Copied bytewise because an entry can start at any address, where a direct wide read could be
    // misaligned. Nothing checks the offset here; the caller must have made sure the entry reaches
    // that far.
    T value{};
    std::memcpy(&value, entry.data() + offset, sizeof value);
    return value;
}

// The cast keeps bytes from 0x80 up positive: 0xc8 reads as 200, not -56, where char is signed.
uint8_t byte_at(std::string_view entry, size_t offset) {
    return static_cast<uint8_t>(entry[offset]);
}

// The legacy scan names what it finds in words of its own, in element order.
void append_legacy_word(survey_record &rec, std::string_view word) {
    const size_t used = strnlen(rec.encinfo, sizeof rec.encinfo);
    // Counts one separator between words. A word that would leave no room for the terminating null
    // is dropped whole, so the text never ends in half a word.
    const size_t need = used + (used ? 1 : 0) + word.size();
    if (need >= sizeof rec.encinfo) return;
    std::string text(rec.encinfo, used);
    strspcattach(text, word);
    std::memcpy(rec.encinfo, text.c_str(), text.size() + 1);
}

void legacy_elements(survey_record &rec, std::string_view ies) {
    // Each element is an id byte, a length byte and that many bytes of body. One whose length runs
    // past the end stops the walk: a length of 20 needs 22 bytes left.
    while (ies.size() >= 2 && byte_at(ies, 1) + 2u <= ies.size()) {
        const unsigned id = byte_at(ies, 0), len = byte_at(ies, 1);
        const std::string_view e = ies.substr(2, len);
        ies.remove_prefix(2 + len);
        // Element 48 is the RSN element of 802.11; its presence alone gives the word, its contents
        // are not read.
        if (id == 48) {
            append_legacy_word(rec, "WPA2");
            continue;
        }
        // Element 221 is vendor specific: three OUI bytes and a type byte must be there before the
        // table comparison reads them.
        if (id != 221 || e.size() < 4) continue;
        struct vendor_word {
            unsigned char oui[3];
            unsigned char type;
            const char *word;
        };
        static constexpr vendor_word words[] = {{{0x00, 0x50, 0xf2}, 1, "WPA"},
                                                {{0x00, 0x0f, 0xac}, 1, "WPA2"},
                                                {{0x00, 0x50, 0xf2}, 2, "WME"},
                                                {{0x00, 0x03, 0x7f}, 1, "ATH"},
                                                {{0x00, 0x0c, 0x42}, 0, "MTIK"}};
        for (const vendor_word &w : words)
            if (std::memcmp(e.data(), w.oui, 3) == 0 && byte_at(e, 3) == w.type)
                append_legacy_word(rec, w.word);
    }
}

// The share of the active time in which the channel was not busy, in percent. Busy 25 of active
// 200 gives 100 - 12 = 88, as the division drops the fraction. The two early returns keep out a
// division by zero and an unsigned result below zero.
unsigned long long quality(const survey_record &rec) {
    if (rec.active == 0) return 100;
    if (rec.busy >= rec.active) return 0;
    return 100 - rec.busy * 100 / rec.active;
}

// The SSID as printed: "hidden" when empty, control bytes shown as '?' (the
// text is whatever a radio nearby announced).
std::string printed_ssid(const survey_record &rec) {
    // Bounded by the field size, since a name that fills the field has no terminating null.
    std::string ssid(rec.ssid, strnlen(rec.ssid, sizeof rec.ssid));
    if (ssid.empty()) return "hidden";
    // The cast leaves bytes from 0x80 up alone, so UTF-8 names survive; as signed chars they would
    // compare below 0x20.
    for (char &c : ssid)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return ssid;
}

} // namespace

std::vector<survey_record> survey_from_scan(const scan_results &scan, const std::string &ifname) {
    std::vector<survey_record> out(survey_count, empty_survey_record(true));
    std::map<int, scan_channel> channels; // frequencies below 7000 MHz
    // Keyed by frequency for the lookup per BSS; a later survey entry for the same frequency
    // replaces the earlier one.
    for (const scan_channel &c : scan.survey)
        if (c.freq > 0 && c.freq < 7000) channels[c.freq] = c;
    size_t n = 0;
    for (const scan_bss &b : scan.bss) {
        if (n == survey_count) break;
        survey_record &rec = out[n++];
        bssid_text(rec, b.bssid);
        rec.frequency = static_cast<uint16_t>(b.freq);
        rec.beacon_interval = b.beacon_interval;
        rec.capability = b.capability;
        // From hundredths of a dBm to whole dBm, cut toward zero: -6750 becomes -67.
        rec.signal = static_cast<int16_t>(b.signal_mbm / 100);
        uint32_t rate = 0;
        parse_survey_elements(rec, b.ies, rate);
        rec.rate = rate;
        auto c = channels.find(static_cast<int>(rec.frequency));
        // Without a survey entry for its frequency the record keeps the noise and times of the
        // empty record.
        if (c != channels.end()) {
            rec.noise = static_cast<int16_t>(c->second.noise);
            rec.active = c->second.active;
            rec.busy = c->second.busy;
        }
        // Must follow the element parsing, which may already have set the channel. Only the low
        // byte is the channel number, so the upper bits are kept while a missing number is derived
        // from the frequency, 2437 MHz giving 6.
        if ((rec.channel & 0xff) == 0)
            rec.channel |= static_cast<uint16_t>(ieee80211_mhz2ieee(ifname, rec.frequency) & 0xff);
    }
    return out;
}

std::vector<survey_record> survey_from_legacy(std::string_view buf, const std::string &ifname) {
    std::vector<survey_record> out(survey_count, empty_survey_record(false));
    size_t n = 0;
    // The fixed header takes 64 bytes, so every fixed offset read below lies inside the buffer.
    while (buf.size() > 63 && n < survey_count) {
        const size_t length = field_at<uint16_t>(buf, 0);
        const size_t ssid_len = byte_at(buf, 35), ie_len = byte_at(buf, 36);
        // The stated length must hold the header, the SSID and the elements, and fit in what is
        // left. A bad entry ends the walk but keeps the records before it; as an accepted one is
        // at least 64 bytes long, each turn moves forward.
        if (length < 64 + ssid_len + ie_len || length > buf.size()) break;
        const std::string_view entry = buf.substr(0, length);
        buf.remove_prefix(length);
        survey_record &rec = out[n++];
        // The copy is capped at 32 bytes, but the elements are later found behind the full
        // ssid_len.
        const std::string_view ssid = entry.substr(64, ssid_len < 32 ? ssid_len : 32);
        std::memcpy(rec.ssid, ssid.data(), ssid.size());
        bssid_text(rec, reinterpret_cast<const unsigned char *>(entry.data()) + 13);
        rec.frequency = field_at<uint16_t>(entry, 2);
        rec.channel = static_cast<uint16_t>(ieee80211_mhz2ieee(ifname, rec.frequency));
        // The noise byte is a negative dBm value stored unsigned, with 0 standing for -95. The
        // signal byte counts upward from the noise: bytes 161 and 40 give a noise of -95 and a
        // signal of -55.
        const int noise = byte_at(entry, 6) == 0 ? -95 : byte_at(entry, 6) - 256;
        rec.noise = static_cast<int16_t>(noise);
        rec.signal = static_cast<int16_t>(noise + byte_at(entry, 7));
        rec.capability = field_at<uint16_t>(entry, 10);
        rec.rate = byte_at(entry, 19);
        rec.active = field_at<uint64_t>(entry, 48);
        rec.busy = field_at<uint64_t>(entry, 56);
        legacy_elements(rec, entry.substr(64 + ssid_len, ie_len));
    }
    return out;
}

std::string survey_bytes(const std::vector<survey_record> &records) {
    // The memory image is the format: changing the record's fields, their order or padding changes
    // what readers of these bytes see.
    return std::string(reinterpret_cast<const char *>(records.data()),
                       records.size() * sizeof(survey_record));
}

std::string survey_printout(const std::vector<survey_record> &records, bool legacy) {
    std::string out;
    for (size_t i = 0; i < records.size(); ++i) {
        const survey_record &r = records[i];
        // Records are filled from the front, so the first one without a frequency ends the list;
        // for legacy records a zero channel ends it too.
        if (r.frequency == 0 || (legacy && r.channel == 0)) break;
        const std::string ssid = printed_ssid(r);
        const int index = static_cast<int>(i);
        // Copied into the exact type that %llu expects.
        const unsigned long long active = r.active, busy = r.busy;
        if (legacy)
            out += strprintf("[%2d] SSID[%20s] BSSID[%s] channel[%2d] frequency[%4d] rssi[%d] "
                             "noise[%d] active[%llu] busy[%llu] quality[%llu] beacon[%d] cap[%x] "
                             "dtim[%d] rate[%d] enc[%s]\n",
                             index, ssid.c_str(), r.bssid, r.channel, r.frequency, r.signal,
                             r.noise, active, busy, quality(r), r.beacon_interval, r.capability,
                             r.dtim, static_cast<int>(r.rate), r.encinfo);
        else
            out +=
                strprintf("[%2d] SSID[%20s] BSSID[%s] channel[%2d/%4d] frequency[%4d] "
                          "numsta[%d] rssi[%d] noise[%d] active[%llu] busy[%llu] "
                          "quality[%llu] beacon[%d] cap[%x] dtim[%d] rate[%d] enc[%s] "
                          "extcap[0x%02X]\n",
                          index, ssid.c_str(), r.bssid, r.channel & 0xff, r.channel, r.frequency,
                          r.numsta, r.signal, r.noise, active, busy, quality(r), r.beacon_interval,
                          r.capability, r.dtim, static_cast<int>(r.rate), r.encinfo, r.flags);
    }
    return out;
}
