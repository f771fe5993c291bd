// Channel positions in wider channels, the HT mode words, the automatic
// choice from the survey and the HT capability words, for radios of the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/wlutils.h"
#include "support/sandbox.h"
#include "wireless/wireless.h"
#include "wireless/wl_support.h"

namespace {

// Each test starts with one radio whose 5260 MHz is disabled, so that pairs and blocks containing
// it can be checked as unusable. A test that needs other radios or a survey calls use_radios
// again.
class Channels : public ::testing::Test {
  protected:
    void SetUp() override { wl_test::use_radios(wl_test::radio_line(0, "disabled=5260")); }
};

// Returns the position bits of the first entry for freq. 0 is a valid answer (a 20 MHz channel has
// no position), so "not listed" needs a value of its own, above the eight position bits.
unsigned bits_of(int width, int freq) {
    for (const wifi_channel &c : mac80211_get_channels_simple("wlan0", "US", width, 0xff))
        if (c.freq == freq) return c.bits;
    return 0x100; // not listed
}

} // namespace

// The bit moves up by one for each 20 MHz inside the block. At 80 MHz the lowest channel has 0x04,
// so 5240 in the block from 5180 is three steps up: 0x04 << 3 = 0x20. At 160 MHz the lowest has
// 0x01, and 5640 is seven steps above 5500: 0x80. At 40 MHz 0x08 is the lower half and 0x10 the
// upper; 2437 can be either, hence 0x18.
TEST_F(Channels, PositionsInWiderChannels) {
    struct row {
        int width, freq;
        unsigned bits;
    } rows[] = {
        {20, 2412, 0},     {20, 5260, 0x100}, // disabled: not listed
        {40, 2412, 0x08},  {40, 2437, 0x18},  {40, 2472, 0x10},   {40, 5180, 0x08},
        {40, 5200, 0x10},  {40, 5280, 0x100}, // its pair 5260 is off
        {40, 5260, 0x100}, {80, 5180, 0x04},  {80, 5200, 0x08},   {80, 5220, 0x10},
        {80, 5240, 0x20},  {80, 5280, 0x100}, // the block 5260-5320 lacks 5260
        {80, 5745, 0x04},  {80, 5805, 0x20},  {160, 5180, 0x100}, {160, 5320, 0x100},
        {160, 5500, 0x01}, {160, 5640, 0x80}, {80, 2437, 0x100},
    };
    for (const row &r : rows)
        EXPECT_EQ(bits_of(r.width, r.freq), r.bits) << r.width << " MHz at " << r.freq;
}

// For 80 and 160 MHz, offset is the side on which the block's centre lies and segment its distance
// in 5 MHz steps. 5180 at 80 MHz has its centre at 5210, 30 MHz above: offset 1, segment 6. The HT
// word instead describes the 40 MHz pair, so 5200 gives HT40- together with offset 1.
TEST_F(Channels, OffsetOfTheConfiguredChannel) {
    struct row {
        const char *bw;
        int freq;
        const char *nctrlsb;
        const char *ht;
        int offset, segment; // segment -1: left alone
    } rows[] = {
        {"20", 5180, "", "HT20", 0, -1},         {"", 2412, "", "HT20", 0, -1},
        {"40", 5180, "", "HT40+", 1, -1},        {"40", 5200, "", "HT40-", -1, -1},
        {"40", 2437, "upper", "HT40+", 1, -1},   {"40", 2437, "", "HT40-", -1, -1},
        {"40", 2472, "ull", "HT40-", -1, -1},    {"40", 2412, "luu", "HT40+", 1, -1},
        {"2040", 2412, "lower", "HT40+", 1, -1}, {"80", 5180, "", "HT40+", 1, 6},
        {"80", 5200, "", "HT40-", 1, 2},         {"80", 5220, "", "HT40+", -1, 2},
        {"80", 5240, "", "HT40-", -1, 6},        {"80+80", 5745, "", "HT40+", 1, 6},
        {"160", 5180, "", "HT40+", 1, 14},       {"160", 5320, "", "HT40-", -1, 14},
        {"160", 5260, "", "HT40+", -1, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.bw) + " " + std::to_string(r.freq) + " " + r.nctrlsb);
        nvram_set("wlan0_channelbw", r.bw);
        nvram_set("wlan0_channel", std::to_string(r.freq));
        nvram_set("wlan0_nctrlsb", r.nctrlsb);
        // No row expects a wide segment of -1, so that start value shows whether the call left it
        // alone.
        int offset = 0, segment = -1;
        EXPECT_EQ(get_channeloffset("wlan0", &offset, &segment), r.ht);
        EXPECT_EQ(offset, r.offset);
        EXPECT_EQ(segment, r.segment);
    }
}

// The last row repeats the "ull" row with wep added: the same width and sideband then give NOHT.
// b-only and g-only give NOHT at either width tried.
TEST_F(Channels, ModeWordForIw) {
    struct row {
        const char *net_mode, *bw, *nctrlsb, *akm, *word;
    } rows[] = {
        {"mixed", "20", "", "", "HT20"},           {"mixed", "", "", "", "HT20"},
        {"ng-only", "40", "ull", "", "HT40+"},     {"ng-only", "40", "", "", "HT40-"},
        {"na-only", "2040", "upper", "", "HT40+"}, {"ac-only", "80", "", "", "80MHz"},
        {"ac-only", "160", "", "", "160MHz"},      {"ac-only", "80+80", "", "", "80+80MHz"},
        {"ac-only", "10", "", "", "HT20"},         {"b-only", "20", "", "", "NOHT"},
        {"g-only", "40", "", "", "NOHT"},          {"ng-only", "40", "ull", "wep", "NOHT"},
    };
    for (const row &r : rows) {
        // All four settings are written for each row, as values from the row before would
        // otherwise remain.
        nvram_set("wlan0_net_mode", r.net_mode);
        nvram_set("wlan0_channelbw", r.bw);
        nvram_set("wlan0_nctrlsb", r.nctrlsb);
        nvram_set("wlan0_akm", r.akm);
        EXPECT_EQ(gethtmode("wlan0"), r.word) << r.net_mode << " " << r.bw << " " << r.akm;
    }
}

TEST_F(Channels, AutomaticChoiceIsTheLeastBusyUsableChannel) {
    // The busy shares are 60, 20, 30, 10, 1 and 1 per cent, in this order. 5280 and 5300 tie, and
    // the lower noise of 5300 decides.
    wl_test::use_radios(wl_test::radio_line(0, "disabled=5260") +
                        "survey radio=0 freq=2412 active=100 busy=60\n"
                        "survey radio=0 freq=2437 active=100 busy=20\n"
                        "survey radio=0 freq=5180 active=1000 busy=300\n"
                        "survey radio=0 freq=5200 active=1000 busy=100\n"
                        "survey radio=0 freq=5280 active=1000 busy=10 noise=-90\n"
                        "survey radio=0 freq=5300 active=1000 busy=10 noise=-95\n");
    struct row {
        int htflags, freq;
        unsigned bits;
    } rows[] = {
        {0, 5300, 0},    // the least busy; of two, the quieter (5280 is louder)
        {1, 5300, 0x08}, // 40 MHz: 5300/5320 is a usable pair
        {2, 5200, 0x08}, // 80 MHz: the block 5260-5320 lacks 5260
    };
    for (const row &r : rows) {
        std::optional<wifi_channel> c = mac80211autochannel("wlan0", 0, 2, 0, r.htflags);
        // An empty result has to end the test here, because the next lines dereference it.
        ASSERT_TRUE(c) << r.htflags;
        EXPECT_EQ(c->freq, r.freq) << r.htflags;
        EXPECT_EQ(c->bits, r.bits) << r.htflags;
    }
    // Without a survey there is no choice.
    wl_test::use_radios(wl_test::radio_line(0));
    mac80211autochannel_cleanup();
    EXPECT_FALSE(mac80211autochannel("wlan0", 0, 2, 0, 0));
}

// In most bands the number is the distance from a base in 5 MHz steps: (5180 - 5000) / 5 = 36,
// (6415 - 5950) / 5 = 93 and (4920 - 4000) / 5 = 184. 2484 is off that grid and is 14. Both 2412
// and 5955 give 1, so a number alone does not tell the band.
TEST_F(Channels, NumbersCountriesAndCapabilityWords) {
    struct row {
        int freq, channel;
    } rows[] = {{2412, 1}, {2472, 13}, {2484, 14},  {5180, 36}, {5825, 165},
                {5955, 1}, {6415, 93}, {4920, 184}, {0, 0}};
    for (const row &r : rows)
        EXPECT_EQ(ieee80211_mhz2ieee("wlan0", r.freq), r.channel) << r.freq;
    EXPECT_STREQ(getIsoName("UNITED_STATES"), "US");
    EXPECT_STREQ(getIsoName("GERMANY"), "DE");
    EXPECT_EQ(getIsoName("ATLANTIS"), nullptr);
    EXPECT_EQ(mac80211_get_caps("wlan0", true, false, true, true, 0),
              "[LDPC][SHORT-GI-20][SHORT-GI-40][TX-STBC][RX-STBC1][MAX-AMSDU-7935][DSSS_CCK-40]");
    // With all four flags off, the STBC and AMSDU words remain; the others of the first call are
    // gone.
    EXPECT_EQ(mac80211_get_caps("wlan0", false, false, false, false, 0),
              "[TX-STBC][RX-STBC1][MAX-AMSDU-7935]");
    EXPECT_EQ(mac80211_get_caps("wlan9", true, true, true, true, 0), ""); // no such radio
    EXPECT_TRUE(has_2ghz("wlan0.3") && has_5ghz("wlan0") && !has_6ghz("wlan0"));
    EXPECT_TRUE(has_ac("wlan0") && !has_qam256("wlan0"));
    // The number may have several digits, and the part after the dot does not count.
    EXPECT_EQ(get_radio_index("wlan12.3"), 12);
    EXPECT_EQ(get_radio_index("eth0"), -1);
}
