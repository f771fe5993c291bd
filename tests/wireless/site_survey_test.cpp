// The site survey from scan results in the shape nl80211 sends them (built
// with libnl here: this machine has no radio): one table of networks of each
// security kind and of truncated, oversized and malformed elements, the
// records a scan fills, the legacy driver's buffer, the file and the lines
// printed, and the command itself, which still leaves a file when the radio
// cannot be asked.
#include <gtest/gtest.h>

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/wlscan.h"
#include "support/nl_message.h"
#include "support/sandbox.h"
#include "wireless/site_survey.h"
#include "wireless/wl_support.h"

namespace {

// ---- Elements as radios send them ---------------------------------------------

std::string raw(std::initializer_list<int> bytes) {
    // Bytes are appended one at a time because many elements contain zero bytes, at which a string
    // built from a literal would end.
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}
std::string zeros(size_t n) {
    return std::string(n, '\0');
}
std::string le16(int v) {
    return raw({v & 0xff, (v >> 8) & 0xff});
}
// The length byte is taken from the body, so it is right for bodies up to 255 bytes; a longer one
// would wrap. Cases that need a wrong length write the bytes out with raw instead.
std::string ie(int id, const std::string &body) {
    return raw({id, static_cast<int>(body.size())}) + body;
}
std::string ieee(int type) {
    return raw({0x00, 0x0f, 0xac, type});
}
std::string wifi(int type) {
    return raw({0x00, 0x50, 0xf2, type});
}
// The count in front follows the list, so it always agrees with it. The cases whose count runs
// past the end assemble that part by hand.
std::string suites(const std::vector<std::string> &list) {
    std::string s = le16(static_cast<int>(list.size()));
    for (const std::string &one : list)
        s += one;
    return s;
}
// The tail holds whatever follows the key management suites. By default that is an empty
// capability field; the PMKID and management cipher cases pass a longer one.
std::string rsn(const std::string &group, const std::vector<std::string> &pairwise,
                const std::vector<std::string> &akms, const std::string &tail = le16(0)) {
    return ie(48, le16(1) + group + suites(pairwise) + suites(akms) + tail);
}
// The older WPA form travels in a vendor element: its type comes first, then the same version,
// group, pairwise and key management layout as in rsn.
std::string wpa(const std::string &group, const std::vector<std::string> &pairwise,
                const std::vector<std::string> &akms) {
    return ie(221, wifi(1) + le16(1) + group + suites(pairwise) + suites(akms));
}
// The number of bytes matters here, not their value: without usable HT, VHT or HE data the
// record's rate is how many rates were announced. In open_network these 8 and the 4 of element 50
// give 12.
std::string rates(int n) {
    return ie(1, std::string(static_cast<size_t>(n), '\x82'));
}
std::string ds(int channel) {
    return ie(3, raw({channel}));
}
// Capability field, A-MPDU byte, the 16-byte MCS set, the rest.
std::string ht_cap(int cap, const std::string &mcs) {
    // The body comes to 2 + 1 + 16 + 7 = 26 bytes; the wrong-length case sends 25. The set given
    // must not exceed 16 bytes, since the unsigned subtraction would wrap to a huge size.
    return ie(45, le16(cap) + zeros(1) + mcs + zeros(16 - mcs.size()) + zeros(7));
}
std::string ht_op(int primary, int info) {
    return ie(61, raw({primary, info}) + zeros(20));
}
// VHT capability word, then the MCS maps; the one read is at bytes 8-9.
std::string vht_cap(int first, int map) {
    return ie(191, raw({first, 0, 0, 0}) + zeros(4) + le16(map) + zeros(2));
}
std::string vht_op(int width) {
    return ie(192, raw({width, 0, 0}) + le16(0));
}
// MAC capabilities (6), PHY capabilities (11, the first holds the widths),
// the receive MCS map for up to 80 MHz, padded to `len` bytes.
std::string he_cap(int widths, size_t len, int map) {
    // The fixed part is 6 + 1 + 10 + 2 = 19 bytes, so a length of 22 adds three zero bytes. The
    // length does not count the extension number 35, which is put in front afterwards.
    std::string data = zeros(6) + raw({widths}) + zeros(10) + le16(map);
    data += zeros(len > data.size() ? len - data.size() : 0);
    return ie(255, raw({35}) + data.substr(0, len));
}
// HE operation with 6 GHz operation information (primary channel, control).
std::string he_op_6ghz(int width) {
    // The 0x02 in the third byte announces that 6 GHz information follows. After it come three
    // more fixed bytes, then the primary channel 37 and the width.
    return ie(255, raw({36}) + raw({0, 0, 0x02}) + zeros(3) + raw({37, width}) + zeros(3));
}

// ---- Replies of the scan dump -----------------------------------------------------

using message = nl_message;

message reply(uint8_t cmd) {
    message m = nl80211_reply(cmd);
    nla_put_u32(m.get(), NL80211_ATTR_IFINDEX, 7);
    return m;
}

// The defaults describe a well-formed network, and a test changes just the fields it is about.
// Signal is in hundredths of a dBm, so -6550 is -65.5 dBm.
struct bss_spec {
    std::string bssid = raw({0x02, 0x11, 0x22, 0x33, 0x44, 0x55});
    uint32_t freq = 2437;
    int32_t mbm = -6550;
    uint16_t capability = 0x0411;
    std::string ies;
    bool beacon_only = false;
};

message scan_reply(const bss_spec &b) {
    message m = reply(NL80211_CMD_NEW_SCAN_RESULTS);
    nlattr *bss = nla_nest_start(m.get(), NL80211_ATTR_BSS);
    // An empty address leaves the attribute out altogether, while a short one is sent as it is;
    // the parser meets a missing and a malformed address in this way.
    if (!b.bssid.empty())
        nla_put(m.get(), NL80211_BSS_BSSID, static_cast<int>(b.bssid.size()), b.bssid.data());
    nla_put_u32(m.get(), NL80211_BSS_FREQUENCY, b.freq);
    nla_put_u16(m.get(), NL80211_BSS_BEACON_INTERVAL, 100);
    nla_put_u16(m.get(), NL80211_BSS_CAPABILITY, b.capability);
    // The attribute carries a signed number in an unsigned field. The cast keeps the bits, and the
    // reader has to turn them back into a negative value.
    nla_put_u32(m.get(), NL80211_BSS_SIGNAL_MBM, static_cast<uint32_t>(b.mbm));
    nla_put(m.get(), b.beacon_only ? NL80211_BSS_BEACON_IES : NL80211_BSS_INFORMATION_ELEMENTS,
            static_cast<int>(b.ies.size()), b.ies.data());
    // Closing the nest fills in its length, so it must follow the last attribute put into it.
    nla_nest_end(m.get(), bss);
    return m;
}

// Replies are added in the order given, and a reply that the parser skips leaves no gap, so the
// output can be shorter than the input. Each message lives until its call has returned.
std::vector<scan_bss> parsed(const std::vector<bss_spec> &specs) {
    std::vector<scan_bss> out;
    for (const bss_spec &b : specs)
        nl80211_add_scan_reply(scan_reply(b).get(), out);
    return out;
}

// Sends one network through both steps, from the netlink reply to the scan entry and from there to
// the survey record. The tests of the table below use it.
survey_record record_of(const std::string &ies, uint32_t freq) {
    bss_spec b;
    b.ies = ies;
    b.freq = freq;
    scan_results scan;
    scan.bss = parsed({b});
    return survey_from_scan(scan, "wlan0").at(0);
}

// ---- The table ------------------------------------------------------------------------

struct element_case {
    const char *name;
    uint32_t freq;
    std::string ies;
    std::string ssid;
    uint16_t channel;
    uint16_t flags;
    std::string enc;
    uint32_t rate;
    int16_t numsta = -1;
    std::string radioname = "";
};

void PrintTo(const element_case &c, std::ostream *os) {
    *os << c.name;
}

// The flag byte lands at offset 8, the name length at 17 and the name from 18 on. The length is
// given apart from the name so that a row can make the two disagree.
std::string mikrotik(int flag_byte, int name_len, const std::string &name) {
    return ie(221, raw({0x00, 0x0c, 0x42, 0x00}) + zeros(4) + raw({flag_byte}) + zeros(8) +
                       raw({name_len}) + name);
}

std::vector<element_case> element_cases() {
    // Shared by the HT40 and VHT80 rows: both bytes of the MCS set are full, which is MCS 0 to 15,
    // and the primary channel is 36.
    const std::string ht40 = ht_cap(0x006e, raw({0xff, 0xff})) + ht_op(36, 0x05);
    // Broken elements must cost only themselves. The SSID of 40 bytes is over the limit of 32 and
    // is skipped, yet the channel element after it still counts. An element claiming 200 bytes
    // with one left is ignored, so the channel stays 6 and does not become 9. Suite lists whose
    // count runs past the end add no words, while what was read before them stays.
    return {
        {"open_network", 2437, ie(0, "cafe") + rates(8) + ds(6) + ie(50, zeros(4)), "cafe", 6, 0,
         "", 12},
        {"hidden_ssid", 2462, ie(0, "") + rates(4) + ds(11), "", 11, 0, "", 4},
        {"wpa2_psk", 2412, ie(0, "home") + rsn(ieee(4), {ieee(4)}, {ieee(2)}), "home", 1, 0,
         "CCMP PSK2", 0},
        {"wpa_psk_tkip", 2412, wpa(wifi(2), {wifi(2)}, {wifi(2)}), "", 1, 0, "TKIP PSK", 0},
        {"wpa_with_the_rsn_suites", 2412, wpa(ieee(4), {ieee(4)}, {ieee(2)}), "", 1, 0, "CCMP PSK",
         0},
        {"wpa_and_wpa2", 2412,
         rsn(ieee(4), {ieee(4)}, {ieee(2)}) + wpa(wifi(2), {wifi(2)}, {wifi(2)}), "", 1, 0,
         "CCMP PSK2 TKIP PSK", 0},
        {"wpa2_enterprise_with_management_cipher", 2412,
         rsn(ieee(4), {ieee(4)}, {ieee(1)}, le16(0x80) + le16(0) + ieee(6)), "", 1, 0,
         "CCMP EAP/WPA2 AES-128-CMAC", 0},
        {"wpa3_transition", 2412, rsn(ieee(4), {ieee(4)}, {ieee(2), ieee(8)}), "", 1, 0,
         "CCMP PSK2 SAE/PSK3", 0},
        {"owe", 2412,
         rsn(ieee(4), {ieee(4)}, {ieee(18)}) + ie(221, raw({0x50, 0x6f, 0x9a, 28}) + "x"), "", 1, 0,
         "CCMP OWE", 0},
        {"rsn_version_only", 2412, ie(48, le16(1)), "", 1, 0, "CCMP", 0},
        {"rsn_group_only", 2412, ie(48, le16(1) + ieee(2)), "", 1, 0, "TKIP IEEE 802.1X", 0},
        {"pairwise_count_past_the_end", 2412, ie(48, le16(1) + ieee(4) + le16(5) + ieee(4)), "", 1,
         0, "CCMP", 0},
        {"pmkid_count_past_the_end", 2412,
         rsn(ieee(4), {ieee(2)}, {ieee(2)}, le16(0) + le16(3) + ieee(6)), "", 1, 0,
         "CCMP TKIP PSK2", 0},
        {"unknown_suites", 2412, rsn(raw({0x00, 0x11, 0x22, 4}), {ieee(14)}, {ieee(10)}), "", 1, 0,
         "", 0},
        {"ht40_mcs_0_to_15", 5180, ht40, "", 0x3024, 0x0a, "HT40SGI", 300},
        {"ht20_one_stream", 2437, ds(6) + ht_cap(0x0020, raw({0xff})), "", 6, 0x02, "HT20SGI", 150},
        {"ht_mcs_with_a_gap", 2412, rates(8) + ht_cap(0x000c, raw({0xff, 0x80})), "", 1, 0x02,
         "HT20", 8},
        {"ht_mcs_32_counts_as_contiguous", 2412, ht_cap(0, raw({0x00, 0x80, 0, 0, 0x01})), "", 1,
         0x02, "HT20", 300},
        {"vht80", 5180, ht40 + vht_cap(0x20, 0xfffa) + vht_op(1), "", 0x3124, 0x0e,
         "HT40SGI VHT80SGI", 1500},
        {"vht160", 5180, vht_cap(0x44, 0xfffe), "", 0x1124, 0x04, "VHT160SGI", 1350},
        {"vht80_80", 5180, vht_cap(0x08, 0xffff), "", 0x1224, 0x04, "VHT160 VHT80+80", 1200},
        {"he_5ghz", 5180, he_cap(0x06, 22, 0xfffa), "", 0x1124, 0x40, "HE40 HE80", 300},
        {"he_minimal_capabilities", 5180, rates(2) + he_cap(0x0c, 21, 0xfffa), "", 0x1324, 0x40,
         "HE40 HE80 HE160", 2},
        {"he_6ghz_operation", 5975, he_op_6ghz(2), "", 0x1105, 0x40, "", 0},
        {"mesh_point", 2412, ie(0, "") + ie(114, "meshnet"), "meshnet", 1, 0x01, "", 0},
        {"mesh_id_before_ssid", 2412, ie(114, "meshnet") + ie(0, "other"), "meshnet", 1, 0x01, "",
         0},
        {"ssid_too_long_is_skipped", 2412, ie(0, std::string(40, 'a')) + ds(9), "", 9, 0, "", 0},
        {"ht_capabilities_of_a_wrong_length", 2412, ie(45, zeros(25)), "", 1, 0, "", 0},
        {"element_past_the_end", 2437, ie(0, "edge") + raw({3, 200, 9}), "edge", 6, 0, "", 0},
        {"ds_without_a_channel", 2462, ie(3, ""), "", 11, 0, "", 0},
        {"short_vendor_and_extension", 2412,
         ie(221, raw({0x00, 0x50, 0xf2})) + ie(255, "") + ie(0, "after"), "after", 1, 0, "", 0},
        {"cisco_radio_name", 2412, ie(133, zeros(10) + "AP-Hallway" + zeros(6) + raw({0x01, 0x05})),
         "", 1, 0, "", 0, 261, "AP-Hallway"},
        {"cisco_element_too_short", 2412, ie(133, zeros(27)), "", 1, 0, "", 0},
        {"station_count_vendor", 2412, ie(221, raw({0x00, 0x10, 0x18, 0x02, 7, 0, 0x80})), "", 1,
         0x10, "", 0, 7},
        {"mikrotik_radio_name", 2412, mikrotik(0x04, 5, "tower"), "", 1, 0x20, "", 0, -1, "tower"},
        {"mikrotik_name_longer_than_the_field", 2412, mikrotik(0, 40, std::string(30, 'n')), "", 1,
         0, "", 0, -1, std::string(15, 'n')},
        {"mikrotik_name_past_the_element", 2412, mikrotik(0, 10, "abc"), "", 1, 0, "", 0, -1,
         "abc"},
    };
}

class Elements : public testing::TestWithParam<element_case> {};

TEST_P(Elements, FillTheRecord) {
    const element_case &c = GetParam();
    const survey_record r = record_of(c.ies, c.freq);
    EXPECT_EQ(std::string(r.ssid), c.ssid);
    // The low byte is the channel number and the higher bits vary with the width: 5180 MHz is
    // channel 36, or 0x24, seen as 0x3024 with HT40. A channel element wins over the frequency, as
    // channel 9 at 2412 MHz shows. At 6 GHz the low byte is 5, from (5975 - 5950) / 5, and not the
    // 37 that the element names.
    EXPECT_EQ(r.channel, c.channel);
    // The rows show how the bits add up: HT gives 0x02, VHT 0x04 and HT40 0x08, so the VHT80
    // network has 0x0e. HE gives 0x40 and a mesh 0x01.
    EXPECT_EQ(r.flags, c.flags);
    // Words come in the order group cipher, pairwise ciphers, key management, management cipher,
    // and a cipher already named is not repeated: CCMP for both group and pairwise reads "CCMP
    // PSK2". Suites without a known word add nothing.
    EXPECT_EQ(std::string(r.encinfo), c.enc);
    // For HT, MCS 0 to 7 gives 150 and 0 to 15 gives 300; a set with a gap falls back to the
    // number of announced rates, 8 in that row. The VHT maps 0xffff, 0xfffe and 0xfffa give 1200,
    // 1350 and 1500. An HE element of 21 bytes is too short for its map to count, so the rate
    // stays at the 2 announced.
    EXPECT_EQ(r.rate, c.rate);
    // The Cisco element stores its count with the high byte first: 0x01 0x05 is 261. With 27 bytes
    // the element ends before the count is complete, and neither the count nor the name is taken.
    EXPECT_EQ(r.numsta, c.numsta);
    // A name is limited by what the element holds and by the field: a stated length of 10 with
    // three bytes present gives "abc", and 30 bytes with a stated length of 40 are cut to 15.
    EXPECT_EQ(std::string(r.radioname), c.radioname);
    EXPECT_EQ(std::string(r.bssid), "02:11:22:33:44:55");
    EXPECT_EQ(r.frequency, c.freq);
    // -6550 divided by 100 is cut toward zero, giving -65 and not -66.
    EXPECT_EQ(r.signal, -65);
    EXPECT_EQ(r.beacon_interval, 100);
    EXPECT_EQ(r.capability, 0x0411);
}

INSTANTIATE_TEST_SUITE_P(Networks, Elements, testing::ValuesIn(element_cases()),
                         [](const auto &row) { return std::string(row.param.name); });

// Every suite there is: the words stop where the field is full, each whole
// and once.
TEST(Encryption, WordsAreAppendedOnlyWhileTheyFit) {
    std::vector<std::string> ciphers, akms;
    for (int t = 0; t <= 13; ++t)
        ciphers.push_back(ieee(t));
    for (int t = 1; t <= 18; ++t)
        akms.push_back(ieee(t));
    const survey_record r = record_of(rsn(ieee(4), ciphers, akms), 2412);
    const std::string enc(r.encinfo);
    // Strictly less, because the field also has to hold the terminating zero.
    ASSERT_LT(enc.size(), sizeof r.encinfo);
    // CCMP comes first as the group cipher, then the pairwise ciphers from type 0 up. Type 0 is
    // the only one whose text is a phrase of several words.
    EXPECT_EQ(enc.rfind("CCMP Use group cipher suite WEP-40 TKIP", 0), 0u) << enc;
    const std::set<std::string> vocabulary = {"CCMP",           "Use",          "group",
                                              "cipher",         "suite",        "WEP-40",
                                              "TKIP",           "WEP-104",      "AES-128-CMAC",
                                              "NO-GROUP",       "GCMP-128",     "GCMP-256",
                                              "CCMP-256",       "AES-128-GMAC", "AES-256-GMAC",
                                              "AES-256-CMAC",   "EAP/WPA2",     "PSK2",
                                              "FT/EAP",         "FT/PSK",       "EAP/SHA-256",
                                              "PSK/SHA-256",    "TDLS/TPK",     "SAE/PSK3",
                                              "FT/SAE",         "EAP/SUITE-B",  "EAP/SUITE-B-192",
                                              "FILS/SHA256",    "FILS/SHA384",  "FT-FILS/SHA256",
                                              "FT-FILS/SHA384", "OWE"};
    std::set<std::string> seen;
    for (const std::string &w : split_words(enc)) {
        // A word cut off in the middle would not be in the vocabulary. One cut to a valid word,
        // such as CCMP-256 to CCMP, is caught by the check for repeated words below.
        EXPECT_TRUE(vocabulary.count(w)) << w << " in " << enc;
        // These four belong to the phrase of type 0 and are left out of the check for repeats.
        if (w != "Use" && w != "group" && w != "cipher" && w != "suite") {
            EXPECT_TRUE(seen.insert(w).second) << w << " twice in " << enc;
        }
    }
    EXPECT_EQ(enc.find("FT-FILS/SHA384"), std::string::npos) << "the last words cannot fit";
}

// ---- Records of a scan ---------------------------------------------------------------

TEST(ScanRecords, RepliesWithoutABssAreReportedAndSkipped) {
    std::vector<scan_bss> out;
    testing::internal::CaptureStderr();
    nl80211_add_scan_reply(reply(NL80211_CMD_NEW_SCAN_RESULTS).get(), out);
    bss_spec short_bssid;
    short_bssid.bssid = raw({1, 2, 3});
    nl80211_add_scan_reply(scan_reply(short_bssid).get(), out);
    bss_spec no_bssid;
    no_bssid.bssid.clear();
    nl80211_add_scan_reply(scan_reply(no_bssid).get(), out);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(out.empty());
    // Three replies but two messages: the one without a network and the one with a three-byte
    // address are reported, and the one without an address is dropped silently. The order of the
    // messages follows the order of the replies.
    EXPECT_EQ(err, "bss info missing!\nfailed to parse nested attributes!\n");
}

TEST(ScanRecords, BeaconElementsWhenThereIsNoProbeResponse) {
    bss_spec b;
    b.ies = ie(0, "beacon");
    // The elements are sent only as those of a beacon, so the name can come from nowhere else.
    b.beacon_only = true;
    scan_results scan;
    scan.bss = parsed({b});
    EXPECT_EQ(std::string(survey_from_scan(scan, "wlan0")[0].ssid), "beacon");
}

TEST(ScanRecords, AtMost256AndTheRestEmpty) {
    scan_results scan;
    bss_spec b;
    b.ies = ie(0, "many");
    scan.bss = parsed({b});
    // 300 copies of one entry exceed the 256 records of a survey. Since all are alike, the name in
    // the last record shows that it was filled and not left empty.
    scan.bss.resize(300, scan.bss[0]);
    std::vector<survey_record> records = survey_from_scan(scan, "wlan0");
    ASSERT_EQ(records.size(), 256u);
    EXPECT_EQ(std::string(records[255].ssid), "many");

    // With two networks the result still has 256 records, and index 2 is the first one without a
    // network. A frequency of 0 marks it as empty.
    scan.bss.resize(2);
    records = survey_from_scan(scan, "wlan0");
    const survey_record empty = records[2];
    EXPECT_EQ(empty.frequency, 0);
    EXPECT_EQ(empty.numsta, -1);
    EXPECT_EQ(empty.flags, 0);
    EXPECT_EQ(empty.ssid[0], '\0');
}

TEST(ScanRecords, ChannelSurveyByFrequency) {
    std::vector<scan_channel> survey;
    // Builds a reply for one channel. A noise of 0 leaves the noise attribute out, and without
    // times the busy time is missing while the active time is still sent.
    auto survey_reply = [&](uint32_t freq, int noise, bool times) {
        message m = reply(NL80211_CMD_NEW_SURVEY_RESULTS);
        nlattr *info = nla_nest_start(m.get(), NL80211_ATTR_SURVEY_INFO);
        nla_put_u32(m.get(), NL80211_SURVEY_INFO_FREQUENCY, freq);
        // The attribute is an unsigned byte, so -90 travels as 166 and has to come back as a
        // signed value.
        if (noise) nla_put_u8(m.get(), NL80211_SURVEY_INFO_NOISE, static_cast<uint8_t>(noise));
        nla_put_u64(m.get(), NL80211_SURVEY_INFO_TIME, 1000);
        if (times) nla_put_u64(m.get(), NL80211_SURVEY_INFO_TIME_BUSY, 250);
        nla_nest_end(m.get(), info);
        nl80211_add_scan_survey_reply(m.get(), survey);
    };
    survey_reply(2412, -90, true);
    survey_reply(2437, 0, false); // no noise and only one of the times
    ASSERT_EQ(survey.size(), 2u);
    // A channel without a noise value gets -95. Its active time of 1000 was sent but is not kept,
    // because the times count only when both are there.
    EXPECT_EQ(survey[1].noise, -95);
    EXPECT_EQ(survey[1].active, 0u);

    scan_results scan;
    scan.survey = survey;
    bss_spec a, b, c;
    a.freq = 2412, b.freq = 2437, c.freq = 2462;
    scan.bss = parsed({a, b, c});
    const std::vector<survey_record> r = survey_from_scan(scan, "wlan0");
    EXPECT_EQ(r[0].noise, -90);
    EXPECT_EQ(r[0].active, 1000u);
    EXPECT_EQ(r[0].busy, 250u);
    EXPECT_EQ(r[1].noise, -95);
    EXPECT_EQ(r[1].busy, 0u);
    // The default of -95 belongs to channels the survey names without noise; a network on a
    // channel it does not name keeps 0.
    EXPECT_EQ(r[2].noise, 0) << "a channel the survey does not name";
}

TEST(ScanRecords, PrintedLines) {
    scan_results scan;
    scan.survey = {{2412, -92, 200, 50}};
    bss_spec open, named;
    open.freq = 2412;
    open.ies = ie(0, "") + rates(8) + ds(1);
    named.freq = 2412;
    named.ies = ie(0, "bad\x1b[2Jname") + rsn(ieee(4), {ieee(4)}, {ieee(2)});
    scan.bss = parsed({open, named});
    const std::string out = survey_printout(survey_from_scan(scan, "wlan0"), false);
    const std::vector<std::string> lines = lines_of(out);
    ASSERT_EQ(lines.size(), 2u) << out;
    // Quality is the idle share of the channel time: 50 busy out of 200 active is 25 percent,
    // which leaves 75. An empty SSID is printed as "hidden", and the capability is in hexadecimal
    // without a prefix.
    EXPECT_EQ(lines[0], "[ 0] SSID[              hidden] BSSID[02:11:22:33:44:55] channel[ 1/   1] "
                        "frequency[2412] numsta[-1] rssi[-65] noise[-92] active[200] busy[50] "
                        "quality[75] beacon[100] cap[411] dtim[0] rate[8] enc[] extcap[0x00]");
    // The escape byte becomes a question mark and the rest of the name stays. Names are padded on
    // the left to 20 characters.
    EXPECT_NE(lines[1].find("SSID[         bad?[2Jname]"), std::string::npos) << lines[1];
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "a control byte reached the printout";
    EXPECT_NE(lines[1].find("enc[CCMP PSK2]"), std::string::npos);
}

// ---- The legacy driver's buffer ----------------------------------------------------------

// One entry: a 64-byte head in the machine's byte order, the SSID, the elements.
std::string legacy_entry(uint16_t freq, int noise, int rssi, const std::string &ssid,
                         const std::string &ies, int length = -1) {
    std::string e = zeros(64);
    // The copy keeps the machine's byte order, and the string is captured by reference, so the
    // address is taken anew at each call even after the string has grown.
    auto put16 = [&e](size_t at, uint16_t v) { std::memcpy(&e[at], &v, 2); };
    auto put64 = [&e](size_t at, uint64_t v) { std::memcpy(&e[at], &v, 8); };
    put16(2, freq);
    e[6] = static_cast<char>(noise);
    e[7] = static_cast<char>(rssi);
    put16(10, 0x0431);
    const std::string mac = raw({0x00, 0x15, 0x6d, 0xaa, 0xbb, 0xcc});
    e.replace(13, 6, mac);
    e[19] = 12;
    e[35] = static_cast<char>(ssid.size());
    e[36] = static_cast<char>(ies.size());
    put64(48, 5000);
    put64(56, 1000);
    e += ssid + ies;
    // Entries are padded to a multiple of four bytes, and the outer remainder keeps a size that
    // already fits from getting four more.
    e += zeros((4 - e.size() % 4) % 4);
    // The length is written last because it covers the head, the SSID, the elements and the
    // padding. A length given by the caller replaces it, which is how the entries with a wrong
    // length are made.
    put16(0, static_cast<uint16_t>(length < 0 ? e.size() : static_cast<size_t>(length)));
    return e;
}

TEST(LegacyScan, EntriesWithTheirWords) {
    const std::string ies = ie(48, zeros(2)) + ie(221, wifi(1)) + ie(221, wifi(2)) +
                            ie(221, raw({0x00, 0x03, 0x7f, 1})) +
                            ie(221, raw({0x00, 0x0c, 0x42, 0}));
    const std::string buf =
        legacy_entry(2437, 0, 40, "legacy", ies) + legacy_entry(5180, 160, 20, "five", "");
    // Two entries lie back to back, so reading the second also shows that the walk advances by the
    // length of the first.
    const std::vector<survey_record> r = survey_from_legacy(buf, "wlan0");
    EXPECT_EQ(std::string(r[0].ssid), "legacy");
    EXPECT_EQ(std::string(r[0].bssid), "00:15:6d:aa:bb:cc");
    EXPECT_EQ(r[0].channel, 6);
    EXPECT_EQ(r[0].noise, -95);
    // The driver reports the signal as a distance above the noise. A noise byte of 0 is read as
    // -95, so 40 gives -95 + 40 = -55.
    EXPECT_EQ(r[0].signal, -55);
    EXPECT_EQ(r[0].capability, 0x0431);
    EXPECT_EQ(r[0].rate, 12u);
    EXPECT_EQ(r[0].active, 5000u);
    EXPECT_EQ(r[0].busy, 1000u);
    // One word for each element, in the order they were sent: element 48 gives WPA2, and the four
    // vendor elements give WPA, WME, ATH and MTIK by their first bytes.
    EXPECT_EQ(std::string(r[0].encinfo), "WPA2 WPA WME ATH MTIK");
    EXPECT_EQ(r[0].numsta, 0);
    EXPECT_EQ(std::string(r[1].ssid), "five");
    EXPECT_EQ(r[1].channel, 36);
    // The byte 160 is -96 when read as signed, and the signal is then -96 + 20 = -76.
    EXPECT_EQ(r[1].noise, -96);
    EXPECT_EQ(r[1].signal, -76);
    EXPECT_EQ(r[2].frequency, 0);
    const std::vector<std::string> lines = lines_of(survey_printout(r, true));
    ASSERT_EQ(lines.size(), 2u);
    // The legacy form has no station count and no extended capabilities, and shows a single
    // channel number. Quality is again the idle share: 1000 busy out of 5000 active leaves 80.
    // Empty records are not printed, hence just two lines.
    EXPECT_EQ(lines[1], "[ 1] SSID[                five] BSSID[00:15:6d:aa:bb:cc] channel[36] "
                        "frequency[5180] rssi[-76] noise[-96] active[5000] busy[1000] quality[80] "
                        "beacon[0] cap[431] dtim[0] rate[12] enc[]");
}

struct legacy_case {
    const char *name;
    std::string second; // what follows a good first entry
};

void PrintTo(const legacy_case &c, std::ostream *os) {
    *os << c.name;
}

class LegacyBadLength : public testing::TestWithParam<legacy_case> {};

// The walk keeps what came before a bad length and stops there.
TEST_P(LegacyBadLength, StopsTheWalk) {
    // A good entry follows the bad one on purpose: a walk that skipped the bad entry and went on
    // would put "never" into the second record.
    const std::string buf = legacy_entry(2412, 0, 30, "first", "") + GetParam().second +
                            legacy_entry(2462, 0, 30, "never", "");
    const std::vector<survey_record> r = survey_from_legacy(buf, "wlan0");
    EXPECT_EQ(std::string(r[0].ssid), "first");
    EXPECT_EQ(r[1].frequency, 0);
    EXPECT_EQ(r[1].ssid[0], '\0');
}

// A length of 0 would keep the walk in the same place for ever. 60 is less than the head of 64,
// and 68 covers the head and the four bytes of the SSID but not the five of the element. 30000
// reaches past the end of the buffer.
INSTANTIATE_TEST_SUITE_P(
    Entries, LegacyBadLength,
    testing::Values(legacy_case{"zero", legacy_entry(2437, 0, 30, "zero", "", 0)},
                    legacy_case{"shorter_than_its_head", legacy_entry(2437, 0, 30, "x", "", 60)},
                    legacy_case{"shorter_than_its_ssid_and_elements",
                                legacy_entry(2437, 0, 30, "ssid", ie(0, "abc"), 68)},
                    legacy_case{"longer_than_the_buffer",
                                legacy_entry(2437, 0, 30, "x", "", 30000)}),
    [](const auto &row) { return std::string(row.param.name); });

// ---- The command ----------------------------------------------------------------------------

std::string expected_empty_file(bool mac80211) {
    // The file always holds the full number of records. What an empty one looks like depends on
    // the kind of driver, so the caller has to say which.
    return survey_bytes(std::vector<survey_record>(survey_count, empty_survey_record(mac80211)));
}

struct command_case {
    const char *name;
    const char *radio;     // the radio table
    const char *interface; // argument; null: none
    const char *trace;     // the scan the command triggers
    bool mac80211;
};

void PrintTo(const command_case &c, std::ostream *os) {
    *os << c.name;
}

class SurveyCommand : public testing::TestWithParam<command_case> {};

// No radio answers here: the command fails but leaves the file, without a
// network and in place of whatever stood there (a link is not followed).
TEST_P(SurveyCommand, LeavesEmptyRecordsWhenTheRadioCannotBeAsked) {
    const command_case &c = GetParam();
    wl_test::use_radios(c.radio);
    write_text("/tmp/victim", "keep");
    // The survey path starts out as a link to another file. Writing through it would change that
    // file, so its content is checked after the run.
    make_symlink("/tmp/victim", survey_path);
    clear_trace();
    std::vector<std::string> argv{"/sbin/service", "site_survey", "main"};
    // A null interface leaves the argument off, which is not the same as passing an empty one.
    if (c.interface) argv.push_back(c.interface);
    const run_result r = run_capture(argv);
    // An exit code of -1 is seen as 255, since only the low eight bits reach the parent process.
    EXPECT_EQ(r.status, 255) << r.err;
    EXPECT_EQ(read_text("/tmp/victim"), "keep");
    const std::string file = read_own_file(survey_path);
    // 256 records of 248 bytes each.
    EXPECT_EQ(file.size(), 63488u);
    // Compared inside EXPECT_TRUE so that a failure does not print both binary files, 63 KB each.
    EXPECT_TRUE(file == expected_empty_file(c.mac80211));
    std::vector<std::string> scans;
    // Only the scan commands are picked, since the service may run other programs as well.
    for (const std::string &l : sandbox_trace())
        if (l.rfind("iw ", 0) == 0 || l.rfind("iwlist ", 0) == 0) scans.push_back(l);
    EXPECT_EQ(scans, c.trace[0] ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
}

// The driver decides which tool is asked, iw or iwlist. With no interface to use, or with a text
// that is no interface name, no scan is started, but the empty file is still written.
INSTANTIATE_TEST_SUITE_P(
    Radios, SurveyCommand,
    testing::Values(command_case{"mac80211", "radio driver=ath9k bands=2g\n", "wlan0",
                                 "iw dev wlan0 scan", true},
                    command_case{"legacy", "radio legacy=1\n", "wlan0", "iwlist wlan0 scan", false},
                    command_case{"no_interface", "radio legacy=1\n", nullptr, "", false},
                    command_case{"not_an_interface_name", "", "-x; reboot", "", false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST(SurveyCommandDefault, ScansOnTheDisplayedInterface) {
    wl_test::use_radios("radio legacy=1\nradio legacy=1\n");
    // With two radios and no argument, wlan1 can only come from this setting. The trace is
    // compared as a whole, so a scan on wlan0 as well would fail the test.
    nvram_set("wifi_display", "wlan1");
    clear_trace();
    const run_result r = run_capture({"/sbin/service", "site_survey", "main"});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("unable to get scan results"), std::string::npos) << r.err;
    EXPECT_EQ(sandbox_trace(), std::vector<std::string>{"iwlist wlan1 scan"});
}

} // namespace
