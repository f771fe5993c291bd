// The radios of this process's view (read once, again after a domain change)
// and their capabilities.
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <optional>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wiphy.h"
#include "platform/wl_radios.h"
#include "platform/wlutils.h"

namespace {

// The position of an entry in this list is the radio number n of wlan<n>; the index inside an
// entry is the kernel's own wiphy number and may differ. "loaded" is a separate flag so that an
// empty list also counts as read.
struct radio_cache {
    bool loaded = false;
    std::vector<wiphy_info> radios;
};

radio_cache &cache() {
    static radio_cache c;
    return c;
}

// An empty variable counts as unset. The variable is looked up at each call, while the list from
// it is cached, so a changed path reaches the list only after forget_wiphy_radios().
const char *table_path() {
    const char *path = std::getenv("QZ_WIPHY_TABLE");
    return path && *path ? path : nullptr;
}

// Leaves n untouched on failure, so the caller's preset value survives.
bool parse_radio_number(std::string_view text, int &n) {
    std::optional<uint64_t> v = parse_unsigned(text, 1000);
    if (!v) return false;
    n = static_cast<int>(*v);
    return true;
}

} // namespace

const std::vector<wiphy_info> &wiphy_radios() {
    radio_cache &c = cache();
    if (!c.loaded) {
        // With a table the kernel is not asked at all, neither for wiphys nor for radios of the
        // older driver.
        const char *table = table_path();
        c.radios = table ? table_wiphys(table) : nl80211_wiphys();
        // A kernel whose nl80211 cannot be asked still lists its wiphys in
        // sysfs: those radios are known by name only.
        if (!table && c.radios.empty()) c.radios = sysfs_wiphys();
        // Radios of the older driver follow, numbered after them.
        if (!table)
            for (wiphy_info &w : legacy_wiphys())
                c.radios.push_back(std::move(w));
        // Set last: if reading throws, the next call starts over and replaces whatever was
        // gathered so far.
        c.loaded = true;
    }
    return c.radios;
}

// Only the flag is cleared; the old entries stay until the next query replaces them. Pointers and
// references obtained from wiphy_of() or wiphy_band_of() must not be kept across that query.
void forget_wiphy_radios() {
    cache().loaded = false;
}

// get_radio_index() takes the number from the name without checking that such a radio exists, so
// the range is checked here: with two radios, "wlan5" gives 5 and then null.
const wiphy_info *wiphy_of(std::string_view ifname) {
    int n = get_radio_index(ifname);
    const std::vector<wiphy_info> &radios = wiphy_radios();
    return n >= 0 && static_cast<size_t>(n) < radios.size() ? &radios[static_cast<size_t>(n)]
                                                            : nullptr;
}

std::vector<wiphy_survey> wiphy_survey_of(std::string_view ifname) {
    const char *table = table_path();
    // Table surveys are matched by radio number, kernel surveys are asked of the interface itself.
    if (table) return table_survey(table, get_radio_index(ifname));
    return nl80211_survey(std::string(ifname));
}

int getdevicecount() {
    return static_cast<int>(wiphy_radios().size());
}

// The part between "wlan" and the first dot is the radio number: "wlan1.2" and "wlan1" both give
// 1. Other names are searched for in each radio's wlan<n>_vifs setting, and the lowest matching
// radio wins.
int get_radio_index(std::string_view ifname) {
    int n = -1;
    if (ifname.rfind("wlan", 0) == 0) {
        std::string_view rest = ifname.substr(4);
        size_t dot = rest.find('.');
        if (parse_radio_number(rest.substr(0, dot), n)) return n;
    }
    // A virtual interface the settings name otherwise.
    for (int radio = 0; radio < getdevicecount(); ++radio)
        if (nvhas("wlan" + std::to_string(radio) + "_vifs", ifname)) return radio;
    return -1;
}

// Turns a radio number into the kernel's wiphy number: if the first radio is phy2, 0 gives 2.
int get_ath9k_phy_idx(int n) {
    const std::vector<wiphy_info> &radios = wiphy_radios();
    return n >= 0 && static_cast<size_t>(n) < radios.size() ? radios[static_cast<size_t>(n)].index
                                                            : -1;
}

// An empty phy selects the interfaces of all wiphys.
std::vector<std::string> get_phy_interfaces(std::string_view phy) {
    std::vector<std::string> out;
    if (table_path()) {
        for (int n = 0; n < getdevicecount(); ++n) {
            if (wiphy_radios()[static_cast<size_t>(n)].legacy) continue; // no wiphy
            if (!phy.empty() && phy != "phy" + std::to_string(get_ath9k_phy_idx(n))) continue;
            const std::string main = "wlan" + std::to_string(n);
            // The dot in the prefix matters: for wlan1 it accepts wlan1.1 but not wlan10.
            for (const std::string &dev : split_words(getIfList(main)))
                if (dev == main || dev.rfind(main + ".", 0) == 0) out.push_back(dev);
        }
        return out;
    }
    for (const wiphy_info &w : wiphy_radios()) {
        if (!phy.empty() && phy != w.name) continue;
        const std::string dir = "/sys/class/ieee80211/" + w.name + "/device/net";
        std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
        // A radio with no such directory adds nothing, and the others are still listed.
        if (!d) continue;
        while (struct dirent *e = readdir(d.get()))
            if (e->d_name[0] != '.') out.push_back(e->d_name);
    }
    return out;
}

bool is_mac80211(std::string_view ifname) {
    const wiphy_info *w = wiphy_of(ifname);
    return w && !w->legacy;
}

// No card of that family fits this board's slots.
bool isEMP(std::string_view) {
    return false;
}

bool is_ath9k(std::string_view ifname) {
    const wiphy_info *w = wiphy_of(ifname);
    return w && w->driver == "ath9k";
}

// Returns 0 on success; on -1 the caller's buffer is left unwritten.
int wl_hwaddr(std::string_view ifname, unsigned char mac[6]) {
    const wiphy_info *w = wiphy_of(ifname);
    if (!w || !w->has_mac) return -1;
    for (int i = 0; i < 6; ++i)
        mac[i] = w->mac[i];
    return 0;
}

// A band whose channels are all disabled counts as absent, so the has_*ghz functions follow the
// regulatory limits as well as the hardware. One enabled channel is enough.
const wiphy_band *wiphy_band_of(std::string_view ifname, int id) {
    const wiphy_info *w = wiphy_of(ifname);
    if (!w) return nullptr;
    for (const wiphy_band &b : w->bands)
        if (b.id == id)
            for (const wiphy_freq &f : b.freqs)
                if (!f.disabled) return &b;
    return nullptr;
}

// The ids here and below are nl80211's band numbers: 0 is 2.4 GHz, 1 is 5 GHz and 3 is 6 GHz; 2 is
// 60 GHz.
bool has_2ghz(std::string_view ifname) {
    return wiphy_band_of(ifname, 0) != nullptr;
}
bool has_5ghz(std::string_view ifname) {
    return wiphy_band_of(ifname, 1) != nullptr;
}
bool has_6ghz(std::string_view ifname) {
    return wiphy_band_of(ifname, 3) != nullptr;
}

// Looks at the bands directly, so VHT counts even on a band with no enabled channel, unlike in
// has_qam256().
bool has_ac(std::string_view ifname) {
    const wiphy_info *w = wiphy_of(ifname);
    if (!w) return false;
    for (const wiphy_band &b : w->bands)
        if (b.vht) return true;
    return false;
}

bool has_qam256(std::string_view ifname) {
    const wiphy_band *b = wiphy_band_of(ifname, 0);
    return b && b->vht;
}

// Each generated function answers false for an interface without a radio.
#define QZ_WIPHY_FLAG(fn, field)                                                                   \
    bool fn(std::string_view ifname) {                                                             \
        const wiphy_info *w = wiphy_of(ifname);                                                    \
        return w && w->field;                                                                      \
    }
QZ_WIPHY_FLAG(has_uapsd, uapsd)
QZ_WIPHY_FLAG(has_beacon_limit, beacon_limit)
QZ_WIPHY_FLAG(has_static_smps, static_smps)
QZ_WIPHY_FLAG(has_dynamic_smps, dynamic_smps)
QZ_WIPHY_FLAG(has_airtime_fairness, airtime_fairness)
#undef QZ_WIPHY_FLAG

int mac80211_get_avail_tx_antenna(std::string_view ifname) {
    // A bitmask of antennas, not a count: 7 stands for three antennas. 0 also means that no radio
    // was found.
    const wiphy_info *w = wiphy_of(ifname);
    return w ? static_cast<int>(w->avail_tx) : 0;
}
int mac80211_get_avail_rx_antenna(std::string_view ifname) {
    const wiphy_info *w = wiphy_of(ifname);
    return w ? static_cast<int>(w->avail_rx) : 0;
}

// Both values are bitmasks, passed to iw in decimal: 3 selects the first two antennas. An empty
// mask is refused before iw is run.
int mac80211_set_antennas(std::string_view ifname, int tx, int rx) {
    const wiphy_info *w = wiphy_of(ifname);
    if (!w || tx <= 0 || rx <= 0) return -1;
    return eval_va("iw", "phy", w->name, "set", "antenna", std::to_string(tx), std::to_string(rx));
}
