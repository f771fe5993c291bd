// What the wireless-information functions know of a radio, from the kernel's
// nl80211 (wl_nl80211.cpp) or from a table (wl_table.cpp). Inside platform/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct wiphy_freq {
    int mhz = 0;
    bool disabled = false;
    bool no_ht40_minus = false, no_ht40_plus = false, no_80 = false, no_160 = false;
};

struct wiphy_band {
    int id = 0; // 0: 2.4 GHz, 1: 5 GHz, 3: 6 GHz (nl80211's band numbers)
    std::vector<wiphy_freq> freqs;
    bool ht = false, vht = false;
    uint16_t ht_capa = 0;
    uint32_t vht_capa = 0;
};

struct wiphy_survey {
    int mhz = 0;
    uint64_t active = 0, busy = 0; // ms
    int noise = 0;                 // dBm
    bool has_noise = false;        // the noise was reported
    bool has_times = false;        // both times were reported
};

struct wiphy_info {
    int index = -1;   // wiphy index: "phy<index>"; -1 for a legacy radio
    std::string name; // "phy<index>" as the kernel names it; "wifi<k>" for a legacy radio
    // A radio of the older wireless-extensions driver: its parent device
    // wifi<k>, no nl80211.
    bool legacy = false;
    std::string driver;
    unsigned char mac[6] = {};
    bool has_mac = false;
    std::vector<wiphy_band> bands;
    uint32_t avail_tx = 0, avail_rx = 0;
    bool uapsd = false, static_smps = false, dynamic_smps = false, airtime_fairness = false;
    bool beacon_limit = false;
};

struct nl_msg;
// One reply of the wiphy dump (split: several per wiphy) or of the survey,
// added to what the earlier replies gave.
void nl80211_add_wiphy_reply(nl_msg *msg, std::vector<wiphy_info> &radios);
void nl80211_add_survey_reply(nl_msg *msg, std::vector<wiphy_survey> &survey);

// Every radio, in wiphy order; empty when the kernel has no nl80211.
std::vector<wiphy_info> nl80211_wiphys();
// The wiphys sysfs lists (/sys/class/ieee80211/phy<k>), by name, driver and
// MAC only, in wiphy order.
std::vector<wiphy_info> sysfs_wiphys();
// The survey of the radio's interface; empty when there is none.
std::vector<wiphy_survey> nl80211_survey(const std::string &ifname);
// A dump request for `cmd` on interface `ifname`, every reply handed to
// `handler`; false when the interface or nl80211 cannot be reached or the
// request failed.
bool nl80211_dump_of(const std::string &ifname, uint8_t cmd, int (*handler)(nl_msg *, void *),
                     void *arg);
// The legacy radios: a parent device wifi<k> for each, in number order.
std::vector<wiphy_info> legacy_wiphys();
// The table's radios and surveys (QZ_WIPHY_TABLE).
std::vector<wiphy_info> table_wiphys(const std::string &path);
std::vector<wiphy_survey> table_survey(const std::string &path, int radio);
