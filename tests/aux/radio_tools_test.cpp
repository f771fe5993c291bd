// vhtcaps (the phy's VHT capabilities from the iw stand-in, narrowed to what
// the interface's settings ask for, checked by hostapd's parser) and the
// security LEDs of the radios.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"
#include "services/tools.h"

using namespace aux_test;

namespace {

// The phy of wlan0 with capability word `capa` as `iw phy#0 info` shows it
// (`iw dev wlan0 info` reads the same text for its wiphy line).
void phy_with(const std::string &capa) {
    stub_set("iw", 0,
             "Interface wlan0\n\tifindex 5\n\twiphy 0\n\ttype AP\nWiphy phy0\n\tBand 2:\n\t\tVHT "
             "Capabilities (0x" +
                 capa + "):\n\t\t\tMax MPDU length: 11454\n");
}

struct vht_case {
    const char *name;
    const char *capa;
    settings values;
    std::string caps;
};

// Capability words, bit by bit (IEEE 802.11 VHT capabilities):
// 0x339b79b2: MPDU 11454, 80 MHz only, RX LDPC, short GI 80, TX STBC, RX
// STBC 1, SU beamformer and beamformee, 4 beamformee antennas, 4 sounding
// dimensions, MU beamformer and beamformee (hostapd has no word for the
// latter), A-MPDU exponent 7, both antenna patterns.
// 0x0f8259fa: MPDU 11454, 160 and 80+80 MHz, RX LDPC, short GI 80 and 160,
// TX STBC, RX STBC 1, SU beamformer and beamformee, 3 antennas, 3 sounding
// dimensions, exponent 7, link adaptation 3.
// 0x09e00401: MPDU 7991, RX STBC 1234, TXOP power save, +HTC-VHT, exponent
// 3, link adaptation 2.
const vht_case vht_cases[] = {
    {"width_80",
     "339b79b2",
     {{"wlan0_channelbw", "80"}},
     "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE][BF"
     "-ANTENNA-4][SOUNDING-DIMENSION-4][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-AN"
     "TENNA-PATTERN]"},
    {"beamforming_asked",
     "339b79b2",
     {{"wlan0_channelbw", "80"}, {"wlan0_subf", "1"}, {"wlan0_mubf", "1"}},
     "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMER][SU"
     "-BEAMFORMEE][BF-ANTENNA-4][SOUNDING-DIMENSION-4][MU-BEAMFORMER][MAX-A-MPDU-LEN-E"
     "XP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN]"},
    {"short_gi_off",
     "339b79b2",
     {{"wlan0_channelbw", "80"}, {"wlan0_shortgi", "0"}},
     "[MAX-MPDU-11454][RXLDPC][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE][BF-ANTENNA-4][S"
     "OUNDING-DIMENSION-4][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN"
     "]"},
    // 20 MHz (the default width): no short guard interval for 80.
    {"width_20",
     "339b79b2",
     {},
     "[MAX-MPDU-11454][RXLDPC][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE][BF-ANTENNA-4][S"
     "OUNDING-DIMENSION-4][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-ANTENNA-PATTERN"
     "]"},
    {"width_160",
     "0f8259fa",
     {{"wlan0_channelbw", "160"}},
     "[MAX-MPDU-11454][VHT160][RXLDPC][SHORT-GI-80][SHORT-GI-160][TX-STBC-2BY1][RX-STB"
     "C-1][SU-BEAMFORMEE][BF-ANTENNA-3][SOUNDING-DIMENSION-3][MAX-A-MPDU-LEN-EXP7][VHT"
     "-LINK-ADAPT3]"},
    {"width_80_80",
     "0f8259fa",
     {{"wlan0_channelbw", "80+80"}},
     "[MAX-MPDU-11454][VHT160-80PLUS80][RXLDPC][SHORT-GI-80][SHORT-GI-160][TX-STBC-2BY"
     "1][RX-STBC-1][SU-BEAMFORMEE][BF-ANTENNA-3][SOUNDING-DIMENSION-3][MAX-A-MPDU-LEN-"
     "EXP7][VHT-LINK-ADAPT3]"},
    // A phy that cannot do 160 MHz is not given it, whatever is asked.
    {"160_asked_not_capable",
     "339b79b2",
     {{"wlan0_channelbw", "160"}},
     "[MAX-MPDU-11454][RXLDPC][SHORT-GI-80][TX-STBC-2BY1][RX-STBC-1][SU-BEAMFORMEE][BF"
     "-ANTENNA-4][SOUNDING-DIMENSION-4][MAX-A-MPDU-LEN-EXP7][RX-ANTENNA-PATTERN][TX-AN"
     "TENNA-PATTERN]"},
    {"other_fields",
     "09e00401",
     {{"wlan0_channelbw", "80"}},
     "[MAX-MPDU-7991][RX-STBC-1234][VHT-TXOP-PS][HTC-VHT][MAX-A-MPDU-LEN-EXP3][VHT-LINK-ADAPT2]"},
    {"nothing", "00000000", {{"wlan0_channelbw", "80"}}, ""},
    // What iw printed is no capability word: no capabilities.
    {"unreadable", "33x9b79b2", {{"wlan0_channelbw", "80"}}, ""},
};

void PrintTo(const vht_case &c, std::ostream *os) {
    *os << c.name;
}

class VhtCaps : public testing::TestWithParam<vht_case> {};

TEST_P(VhtCaps, PrintsWhatHostapdIsGiven) {
    const vht_case &c = GetParam();
    factory_settings(c.values);
    phy_with(c.capa);
    const run_result r = run_capture({"service", "vhtcaps", "main", "wlan0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "vhtcaps: caps = " + c.caps + "\n");
    EXPECT_EQ(calls_of("iw"), (std::vector<std::string>{"iw dev wlan0 info", "iw phy#0 info"}));
    if (c.caps.empty()) return;
    // hostapd ignores words it does not know: each must be one of its own.
    const std::string hostapd = read_text("/usr/sbin/hostapd");
    for (size_t at = c.caps.find('['); at != std::string::npos; at = c.caps.find('[', at + 1)) {
        const std::string word = c.caps.substr(at, c.caps.find(']', at) + 1 - at);
        EXPECT_NE(hostapd.find(word), std::string::npos) << word << " is no word of hostapd's";
    }
    // It reads the line (and stops at the radio it cannot find here).
    write_text("/tmp/vht.conf", "interface=wlan0\ndriver=nl80211\nssid=qz\nhw_mode=a\n"
                                "channel=36\nieee80211n=1\nieee80211ac=1\nvht_capab=" +
                                    c.caps + "\n");
    const run_result h = run_capture({"timeout", "5", "hostapd", "-dd", "/tmp/vht.conf"});
    EXPECT_EQ(h.out.find("errors found in configuration file"), std::string::npos) << h.out;
    EXPECT_NE(h.out.find("nl80211"), std::string::npos) << h.out << h.err;
}

INSTANTIATE_TEST_SUITE_P(Capabilities, VhtCaps, testing::ValuesIn(vht_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Security LEDs -------------------------------------------------------------

struct led_case {
    const char *name;
    int radios;
    settings values;
    std::vector<int> on;
};

const led_case led_cases[] = {
    {"psk2_ap",
     1,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "ap"}, {"wlan0_akm", "psk2"}},
     {17}},
    {"open_ap",
     1,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "ap"}, {"wlan0_akm", "disabled"}},
     {}},
    {"wep_wdsap",
     1,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "wdsap"}, {"wlan0_akm", "wep"}},
     {17}},
    // The words of the list count, not parts of them.
    {"akm_word_part",
     1,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "ap"}, {"wlan0_akm", "psk22 wepx"}},
     {}},
    {"station_not_counted",
     1,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "sta"}, {"wlan0_akm", "psk2"}},
     {}},
    {"radio_disabled",
     1,
     {{"wlan0_net_mode", "disabled"}, {"wlan0_mode", "ap"}, {"wlan0_akm", "psk2"}},
     {}},
    // A secured virtual interface lights its radio's LED whatever the mode.
    {"secured_vif_of_second_radio",
     2,
     {{"wlan0_net_mode", "disabled"},
      {"wlan1_net_mode", "mixed"},
      {"wlan1_mode", "sta"},
      {"wlan1_vifs", "wlan1.1 wlan1.2"},
      {"wlan1.2_akm", "owe wpa3"}},
     {18}},
    {"both_radios",
     3,
     {{"wlan0_net_mode", "mixed"},
      {"wlan0_mode", "apup"},
      {"wlan0_akm", "wpa2-sha384"},
      {"wlan1_net_mode", "mixed"},
      {"wlan1_mode", "ap"},
      {"wlan1_akm", "psk3"},
      {"wlan2_net_mode", "mixed"},
      {"wlan2_mode", "ap"},
      {"wlan2_akm", "psk2"}},
     {17, 18}},
    // The settings name radios the board does not have: nothing.
    {"no_radios",
     0,
     {{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "ap"}, {"wlan0_akm", "psk2"}},
     {}},
};

void PrintTo(const led_case &c, std::ostream *os) {
    *os << c.name;
}

class SecurityLeds : public testing::TestWithParam<led_case> {};

TEST_P(SecurityLeds, OnForSecuredInterfaces) {
    const led_case &c = GetParam();
    factory_settings(c.values);
    EXPECT_EQ(ses_leds_on(c.radios), c.on);
}

INSTANTIATE_TEST_SUITE_P(Settings, SecurityLeds, testing::ValuesIn(led_cases),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
