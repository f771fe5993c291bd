// Scan results of a radio interface: the networks nl80211 reports with their
// information elements and the channel survey, and the legacy driver's
// scan-result buffer (wl_scan.cpp). The elements are what any radio nearby
// sent: outside input, to be read with every length checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct scan_bss {
    unsigned char bssid[6] = {};
    uint32_t freq = 0; // MHz
    uint16_t beacon_interval = 0;
    uint16_t capability = 0;
    int32_t signal_mbm = 0; // 1/100 dBm
    std::string ies;        // the probe response's elements, else the beacon's
};

struct scan_channel {
    int freq = 0;                  // MHz
    int noise = -95;               // dBm; -95 when the driver gives none
    uint64_t active = 0, busy = 0; // ms; both 0 unless both were given
};

struct scan_results {
    std::vector<scan_channel> survey;
    std::vector<scan_bss> bss;
};

// The channel survey and the scan results of `ifname` over nl80211 (the scan
// itself is triggered beforehand, with iw). Nothing when the interface or
// nl80211 cannot be reached or the scan dump fails; a survey the driver does
// not give stays empty.
std::optional<scan_results> nl80211_scan_results(const std::string &ifname);

struct nl_msg;
// One reply of the scan dump, added to `bss` when it names a BSSID. A reply
// without the BSS attribute, or whose nested attributes do not parse (a value
// shorter than its type), is reported on standard error and skipped.
void nl80211_add_scan_reply(nl_msg *msg, std::vector<scan_bss> &bss);
// One reply of the survey dump, added to `survey` when it names a frequency.
void nl80211_add_scan_survey_reply(nl_msg *msg, std::vector<scan_channel> &survey);

// The legacy driver's private call `op` (a wireless-extensions ioctl with a
// data buffer) on `ifname`: up to `size` bytes (at most 65535) into `out`.
// False when the interface or the driver cannot answer.
bool do80211priv(const std::string &ifname, int op, std::string &out, size_t size);
