// The site survey: its record (/tmp/site_survey holds 256 of them, in the
// machine's byte order, for other programs to read), the reading of a
// network's information elements into one, and the records of a scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wlscan.h"

struct survey_record {
    char ssid[33];  // the mesh ID for mesh points
    char bssid[19]; // "aa:bb:cc:dd:ee:ff"
    uint16_t channel;
    uint16_t frequency; // MHz
    int16_t signal;     // dBm
    int16_t noise;      // dBm
    uint16_t beacon_interval;
    uint16_t capability;
    uint16_t flags;
    char encinfo[128]; // blank-separated words
    char reserved1[2];
    uint32_t rate; // Mbit/s from HT/VHT/HE, else the number of legacy rates
    uint8_t dtim;
    char reserved2[7];
    uint64_t active, busy; // channel times, ms
    int16_t numsta;        // -1 unknown
    char radioname[16];
    char reserved3[6];
};
static_assert(sizeof(survey_record) == 248);
static_assert(offsetof(survey_record, channel) == 52 && offsetof(survey_record, flags) == 64);
static_assert(offsetof(survey_record, encinfo) == 66 && offsetof(survey_record, rate) == 196);
static_assert(offsetof(survey_record, dtim) == 200 && offsetof(survey_record, active) == 208);
static_assert(offsetof(survey_record, numsta) == 224 && offsetof(survey_record, radioname) == 226);

constexpr size_t survey_count = 256;
constexpr char survey_path[] = "/tmp/site_survey";

// The channel word: the low byte is the channel number.
constexpr uint16_t survey_wide = 0x1000; // HT or wider operation seen
constexpr uint16_t survey_80 = 0x0100;   // 80 MHz
constexpr uint16_t survey_160 = 0x0200;  // 160 or 80+80 MHz
constexpr uint16_t survey_ht40 = 0x2000; // HT 40 MHz capable
// Flags.
constexpr uint16_t survey_mesh = 0x01; // a mesh ID was seen
constexpr uint16_t survey_ht = 0x02;
constexpr uint16_t survey_vht = 0x04;
constexpr uint16_t survey_secondary = 0x08; // HT secondary channel in use
constexpr uint16_t survey_ap_bit = 0x10;    // vendor 00:10:18 bit
constexpr uint16_t survey_mtik_bit = 0x20;  // vendor 00:0c:42 bit
constexpr uint16_t survey_he = 0x40;

// A record without a network (the mac80211 scan marks the station count
// unknown).
survey_record empty_survey_record(bool mac80211);

// Appends `word` to the record's ENCINFO unless that word is there already
// or it would not fit.
void append_enc_word(survey_record &rec, std::string_view word);

// Reads a network's information elements (as any radio nearby sent them:
// every length is checked, an element outside its bounds is skipped) into
// `rec`; `rate` is the rate counter the rate elements add to and the HT, VHT
// and HE capabilities set.
void parse_survey_elements(survey_record &rec, std::string_view ies, uint32_t &rate);

// The 256 records of a mac80211 scan of `ifname`.
std::vector<survey_record> survey_from_scan(const scan_results &scan, const std::string &ifname);
// The 256 records of the legacy driver's scan-result buffer; the walk stops
// at an entry whose length does not fit.
std::vector<survey_record> survey_from_legacy(std::string_view buf, const std::string &ifname);

// The file's bytes, and the lines printed for the records up to the first
// without a network.
std::string survey_bytes(const std::vector<survey_record> &records);
std::string survey_printout(const std::vector<survey_record> &records, bool legacy);
