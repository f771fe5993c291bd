// The site survey's readers of what radios nearby send: the information
// elements of scanned networks (mac80211) and the legacy driver's
// scan-result buffer. Whatever the bytes, every record stays within its
// fields (texts end inside them, ENCINFO holds whole known words, each once),
// the reserved bytes stay zero, at most 256 records are filled and the
// printout holds no control byte but its line ends.
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "platform/shutils.h"
#include "wireless/site_survey.h"

namespace {

// Holds single words, since check_record splits ENCINFO at blanks: a name with blanks in it has to
// be listed word by word. The set is built on the first call and kept, and its views point at
// string literals, which live as long as the program. A word the survey can write but this set
// lacks makes check_record abort.
const std::set<std::string_view> &vocabulary() {
    static const std::set<std::string_view> words = {"Use",
                                                     "group",
                                                     "cipher",
                                                     "suite",
                                                     "WEP-40",
                                                     "TKIP",
                                                     "CCMP",
                                                     "WEP-104",
                                                     "AES-128-CMAC",
                                                     "NO-GROUP",
                                                     "GCMP-128",
                                                     "GCMP-256",
                                                     "CCMP-256",
                                                     "AES-128-GMAC",
                                                     "AES-256-GMAC",
                                                     "AES-256-CMAC",
                                                     "EAP/WPA2",
                                                     "EAP/WPA",
                                                     "PSK2",
                                                     "PSK",
                                                     "FT/EAP",
                                                     "FT/PSK",
                                                     "EAP/SHA-256",
                                                     "PSK/SHA-256",
                                                     "TDLS/TPK",
                                                     "SAE/PSK3",
                                                     "FT/SAE",
                                                     "EAP/SUITE-B",
                                                     "EAP/SUITE-B-192",
                                                     "FILS/SHA256",
                                                     "FILS/SHA384",
                                                     "FT-FILS/SHA256",
                                                     "FT-FILS/SHA384",
                                                     "OWE",
                                                     "IEEE",
                                                     "802.1X",
                                                     "HT40SGI",
                                                     "HT40",
                                                     "HT20SGI",
                                                     "HT20",
                                                     "VHT80SGI",
                                                     "VHT80",
                                                     "VHT160SGI",
                                                     "VHT160",
                                                     "VHT80+80",
                                                     "HE40",
                                                     "HE80",
                                                     "HE160",
                                                     "HE80+80",
                                                     "WPA2",
                                                     "WPA",
                                                     "WME",
                                                     "ATH",
                                                     "MTIK"};
    return words;
}

// Words that are parts of a longer name and may come again with it.
bool part_of_a_name(std::string_view w) {
    // Exempt from the once-only rule because the split takes names with blanks apart. A name
    // without blanks, such as EAP/WPA2, gets no exemption.
    return w == "Use" || w == "group" || w == "cipher" || w == "suite" || w == "IEEE" ||
           w == "802.1X";
}

// Length of the text in a fixed field. The search stops at the field's size, where strlen would
// run on into whatever follows; a field with no NUL aborts, so the result is at most size - 1.
size_t text_length(const char *field, size_t size) {
    const void *end = std::memchr(field, '\0', size);
    FUZZ_CHECK(end != nullptr);
    return static_cast<size_t>(static_cast<const char *>(end) - field);
}

bool all_zero(const char *bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Run on every record, filled or not, so each check has to accept an empty one. `legacy` drops the
// rule against repeated words and adds that flags, numsta and radioname stay unset.
void check_record(const survey_record &r, bool legacy) {
    FUZZ_CHECK(text_length(r.ssid, sizeof r.ssid) <= 32);
    FUZZ_CHECK(text_length(r.radioname, sizeof r.radioname) <= 15);
    const size_t bssid = text_length(r.bssid, sizeof r.bssid);
    // Six pairs of hex digits and five separators make 17 characters; an empty text is a record
    // without a network.
    FUZZ_CHECK(bssid == 0 || bssid == 17);
    const size_t enc = text_length(r.encinfo, sizeof r.encinfo);
    FUZZ_CHECK(enc < sizeof r.encinfo);
    // Starts at the text's own NUL and runs to the field's end, so bytes left behind by a longer
    // text are caught although a reader of the text would not see them.
    FUZZ_CHECK(all_zero(r.encinfo + enc, sizeof r.encinfo - enc));
    std::set<std::string_view> seen;
    for (std::string_view w : split_blanks(std::string_view(r.encinfo, enc), " ")) {
        // A word cut short where the field ends fails here: "CCM" is not in the set, "CCMP" is.
        FUZZ_CHECK(vocabulary().count(w) == 1);
        // insert gives false in `second` when the word is already there, so a second "CCMP" in one
        // record aborts.
        if (!legacy && !part_of_a_name(w)) FUZZ_CHECK(seen.insert(w).second);
    }
    FUZZ_CHECK(all_zero(r.reserved1, sizeof r.reserved1));
    FUZZ_CHECK(all_zero(r.reserved2, sizeof r.reserved2));
    FUZZ_CHECK(all_zero(r.reserved3, sizeof r.reserved3));
    if (legacy) FUZZ_CHECK(r.flags == 0 && r.numsta == 0 && r.radioname[0] == '\0');
}

void check_printout(const std::vector<survey_record> &records, bool legacy) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative and fail the
    // comparison, though bytes from 0x80 up are allowed. Tab and carriage return are not.
    for (char c : survey_printout(records, legacy))
        FUZZ_CHECK(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f));
}

// Networks: a two-byte length, a frequency choice, then that many element
// bytes; up to 300 of them.
scan_results networks(fuzz_input &in) {
    // Covers the 2.4, 5 and 6 GHz bands, and 0 for a frequency that fits none.
    static const uint32_t freqs[] = {2412, 2437, 2484, 5180, 5745, 5975, 7115, 0};
    scan_results scan;
    // Only 2412 and 5180 get a survey entry, so networks on the other choices are read without
    // one.
    scan.survey = {{2412, -90, 100, 30}, {5180, -95, 0, 0}};
    // 300 is more than the records there are, so the surplus is exercised too. Each pass takes at
    // least one byte, so the loop ends.
    while (!in.empty() && scan.bss.size() < 300) {
        const size_t len = in.byte() | static_cast<size_t>(in.byte()) << 8;
        scan_bss b;
        b.freq = freqs[in.byte() % 8];
        b.signal_mbm = -4200;
        // With 20 bytes left, a length of 500 yields those 20 and ends the loop. Elements cut off
        // midway are thus a normal case.
        b.ies = std::string(in.bytes(len));
        scan.bss.push_back(b);
    }
    return scan;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("site_survey_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_input in(data, size);
    // The lowest bit of the first byte picks the reader: 1 is legacy, 2 a scan. Empty input reads
    // as 0, a scan without networks.
    const bool legacy = in.byte() & 1;
    std::vector<survey_record> records;
    size_t filled = 0; // records a scan of networks fills
    if (legacy) {
        records = survey_from_legacy(in.rest.substr(0, 24576), "wlan0");
    } else {
        const scan_results scan = networks(in);
        records = survey_from_scan(scan, "wlan0");
        // 3 networks give 3, and 300 give survey_count.
        filled = scan.bss.size() < survey_count ? scan.bss.size() : survey_count;
    }
    // The table has its full size however few networks came in.
    FUZZ_CHECK(records.size() == survey_count);
    for (size_t i = 0; i < records.size(); ++i) {
        check_record(records[i], legacy);
        // Tested one way only: past `filled` the BSSID must be empty, but a record before it may
        // have an empty one too.
        if (!legacy && i >= filled) FUZZ_CHECK(records[i].bssid[0] == '\0');
    }
    // For 256 records this is 248 bytes each, so a changed field size or padding in survey_record
    // shows up here.
    FUZZ_CHECK(survey_bytes(records).size() == 63488);
    check_printout(records, legacy);
    return 0;
}
