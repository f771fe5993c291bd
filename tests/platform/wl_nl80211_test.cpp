// The nl80211 replies as the kernel sends them (built with libnl here, since
// this machine has no nl80211): a split wiphy dump merged per wiphy, bands,
// channel flags, antennas, features, interface combinations, the survey.
#include <gtest/gtest.h>

#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>

#include <memory>
#include <vector>

#include "platform/wiphy.h"
#include "support/nl_message.h"

namespace {

using message = nl_message;

// Builds nl80211 messages attribute by attribute with libnl and hands them to the platform
// parsers, which collect what they read in a vector the test owns. The wiphy test passes the same
// vector to every call, so each reply adds to what the earlier ones left, and the wiphy index
// decides which entry it joins. The survey test does the same with one full and one empty reply.
// The last test makes the live queries instead and depends on the machine having no nl80211.
message reply(uint8_t cmd) {
    return nl80211_reply(cmd);
}

// One channel to be written. The flags are attributes without a payload: being present is their
// whole meaning, so an empty list is a channel without restrictions.
struct freq {
    uint32_t mhz;
    std::vector<int> flags;
};

// Nests bands, band, frequency list and channel in the layout the kernel uses. Each call opens a
// bands attribute of its own, so a message here carries a single band.
void put_band(nl_msg *m, int id, const std::vector<freq> &freqs, int capa_attr, uint32_t capa) {
    nlattr *bands = nla_nest_start(m, NL80211_ATTR_WIPHY_BANDS);
    nlattr *band = nla_nest_start(m, id);
    // HT capabilities are a 16-bit attribute and VHT capabilities a 32-bit one, so the width must
    // follow the attribute. Another id would write no capability at all.
    if (capa_attr == NL80211_BAND_ATTR_HT_CAPA)
        nla_put_u16(m, capa_attr, static_cast<uint16_t>(capa));
    if (capa_attr == NL80211_BAND_ATTR_VHT_CAPA) nla_put_u32(m, capa_attr, capa);
    nlattr *list = nla_nest_start(m, NL80211_BAND_ATTR_FREQS);
    int i = 0;
    for (const freq &f : freqs) {
        // The attribute type is just the position in the list, counted from 0.
        nlattr *one = nla_nest_start(m, i++);
        nla_put_u32(m, NL80211_FREQUENCY_ATTR_FREQ, f.mhz);
        for (int flag : f.flags)
            nla_put_flag(m, flag);
        // Closing a nest sets its length from the current end of the message, so the nests have to
        // be closed from the inside out.
        nla_nest_end(m, one);
    }
    nla_nest_end(m, list);
    nla_nest_end(m, band);
    nla_nest_end(m, bands);
}

} // namespace

TEST(Nl80211, SplitWiphyDumpIsMergedPerWiphy) {
    std::vector<wiphy_info> radios;
    {
        message m = reply(NL80211_CMD_NEW_WIPHY);
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 3);
        nla_put_string(m.get(), NL80211_ATTR_WIPHY_NAME, "phy3");
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY_ANTENNA_AVAIL_TX, 3);
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY_ANTENNA_AVAIL_RX, 7);
        nla_put_u32(m.get(), NL80211_ATTR_FEATURE_FLAGS, NL80211_FEATURE_STATIC_SMPS);
        nla_put_flag(m.get(), NL80211_ATTR_SUPPORT_AP_UAPSD);
        nl80211_add_wiphy_reply(m.get(), radios);
    }
    {
        message m = reply(NL80211_CMD_NEW_WIPHY);
        // The same index without a name: the reply has to join the entry for phy3 and leave its
        // name and antennas as they are.
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 3);
        put_band(m.get(), NL80211_BAND_2GHZ,
                 {{2412, {}},
                  {2417, {NL80211_FREQUENCY_ATTR_DISABLED}},
                  {2437, {NL80211_FREQUENCY_ATTR_NO_HT40_MINUS}}},
                 NL80211_BAND_ATTR_HT_CAPA, 0x19ef);
        nl80211_add_wiphy_reply(m.get(), radios);
    }
    {
        // The 5 GHz band, the extended features and the combinations come later.
        message m = reply(NL80211_CMD_NEW_WIPHY);
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 3);
        put_band(m.get(), NL80211_BAND_5GHZ,
                 {{5180, {NL80211_FREQUENCY_ATTR_NO_80MHZ, NL80211_FREQUENCY_ATTR_NO_160MHZ}}},
                 NL80211_BAND_ATTR_VHT_CAPA, 0x338001b2);
        // One bit for each feature, rounded up to whole bytes: 9 features would need (9 + 7) / 8 =
        // 2. The array starts zeroed so that a single feature is reported.
        unsigned char ext[(NUM_NL80211_EXT_FEATURES + 7) / 8] = {};
        // The index selects byte and bit, lowest bit first: a feature numbered 10 would be bit 2
        // of byte 1, the value 4.
        ext[NL80211_EXT_FEATURE_AIRTIME_FAIRNESS / 8] |=
            static_cast<unsigned char>(1u << (NL80211_EXT_FEATURE_AIRTIME_FAIRNESS % 8));
        nla_put(m.get(), NL80211_ATTR_EXT_FEATURES, sizeof(ext), ext);
        nlattr *combs = nla_nest_start(m.get(), NL80211_ATTR_INTERFACE_COMBINATIONS);
        nlattr *comb = nla_nest_start(m.get(), 1);
        nla_put_u32(m.get(), NL80211_IFACE_COMB_MAXNUM, 8);
        // A minimum common divisor for the beacon intervals; beacon_limit is expected to be true
        // for the radio that reports it.
        nla_put_u32(m.get(), NL80211_IFACE_COMB_BI_MIN_GCD, 100);
        nla_nest_end(m.get(), comb);
        nla_nest_end(m.get(), combs);
        nl80211_add_wiphy_reply(m.get(), radios);
    }
    {
        message m = reply(NL80211_CMD_NEW_WIPHY);
        nla_put_u32(m.get(), NL80211_ATTR_WIPHY, 5);
        nla_put_string(m.get(), NL80211_ATTR_WIPHY_NAME, "phy5");
        nl80211_add_wiphy_reply(m.get(), radios);
        // A reply without a wiphy index adds nothing.
        message none = reply(NL80211_CMD_NEW_WIPHY);
        nla_put_string(none.get(), NL80211_ATTR_WIPHY_NAME, "stray");
        nl80211_add_wiphy_reply(none.get(), radios);
    }
    // Three replies for index 3 make one entry, index 5 makes the second and the stray makes none.
    // This is an assertion because the entries are indexed below.
    ASSERT_EQ(radios.size(), 2u);
    const wiphy_info &w = radios[0];
    EXPECT_EQ(w.index, 3);
    EXPECT_EQ(w.name, "phy3");
    // The antenna values are bit masks, not counts: 3 means two chains and 7 means three.
    EXPECT_EQ(w.avail_tx, 3u);
    EXPECT_EQ(w.avail_rx, 7u);
    EXPECT_TRUE(w.static_smps);
    // Only the static bit was set in the feature flags.
    EXPECT_FALSE(w.dynamic_smps);
    EXPECT_TRUE(w.uapsd);
    EXPECT_TRUE(w.airtime_fairness);
    EXPECT_TRUE(w.beacon_limit);
    ASSERT_EQ(w.bands.size(), 2u);
    EXPECT_EQ(w.bands[0].id, NL80211_BAND_2GHZ);
    EXPECT_TRUE(w.bands[0].ht);
    EXPECT_EQ(w.bands[0].ht_capa, 0x19ef);
    EXPECT_FALSE(w.bands[0].vht);
    ASSERT_EQ(w.bands[0].freqs.size(), 3u);
    EXPECT_EQ(w.bands[0].freqs[1].mhz, 2417);
    // A disabled channel stays in the list, marked, so the positions match the order sent.
    EXPECT_TRUE(w.bands[0].freqs[1].disabled);
    EXPECT_TRUE(w.bands[0].freqs[2].no_ht40_minus);
    EXPECT_FALSE(w.bands[0].freqs[2].no_ht40_plus);
    EXPECT_EQ(w.bands[1].id, NL80211_BAND_5GHZ);
    EXPECT_EQ(w.bands[1].vht_capa, 0x338001b2u);
    ASSERT_EQ(w.bands[1].freqs.size(), 1u);
    EXPECT_TRUE(w.bands[1].freqs[0].no_80 && w.bands[1].freqs[0].no_160);
    EXPECT_EQ(radios[1].index, 5);
    EXPECT_TRUE(radios[1].bands.empty());
}

TEST(Nl80211, SurveyEntries) {
    std::vector<wiphy_survey> survey;
    message m = reply(NL80211_CMD_NEW_SURVEY_RESULTS);
    nlattr *info = nla_nest_start(m.get(), NL80211_ATTR_SURVEY_INFO);
    nla_put_u32(m.get(), NL80211_SURVEY_INFO_FREQUENCY, 5180);
    // The noise is a signed dBm value carried in an unsigned byte: -92 travels as 164 and must be
    // read back as signed.
    nla_put_u8(m.get(), NL80211_SURVEY_INFO_NOISE, static_cast<uint8_t>(-92));
    nla_put_u64(m.get(), NL80211_SURVEY_INFO_TIME, 1000);
    nla_put_u64(m.get(), NL80211_SURVEY_INFO_TIME_BUSY, 250);
    nla_nest_end(m.get(), info);
    nl80211_add_survey_reply(m.get(), survey);
    // Without the nested survey attribute no entry may be added, not even one of zeros.
    message empty = reply(NL80211_CMD_NEW_SURVEY_RESULTS); // no survey information
    nl80211_add_survey_reply(empty.get(), survey);
    ASSERT_EQ(survey.size(), 1u);
    EXPECT_EQ(survey[0].mhz, 5180);
    EXPECT_EQ(survey[0].noise, -92);
    EXPECT_EQ(survey[0].active, 1000u);
    EXPECT_EQ(survey[0].busy, 250u);
}

TEST(Nl80211, NoNl80211HereMeansNoRadio) {
    EXPECT_TRUE(nl80211_wiphys().empty());
    // The loopback interface exists but is not wireless; the query ends in an empty list.
    EXPECT_TRUE(nl80211_survey("lo").empty());
}
