// The wireless stack's modules and the radio drivers the cards in the PCI
// slots ask for (ath9k for mac80211 cards, the legacy driver for the older
// ones), loaded at the start of every wireless configuration. A driver that
// brings no radio is taken out again, unless it was loaded before: then it
// drives radios of an earlier run.
#include <string>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

constexpr std::string_view ath9k_ids[] = {
    "0x0023", "0x0024", "0x0027", "0x0029", "0x002a", "0x002b", "0x002c",
    "0x002d", "0x002e", "0x0030", "0x0031", "0x0032", "0x0033", "0x0034",
    "0x0035", "0x0036", "0x0037", "0x0038", "0x000b", "0xabcd",
};
constexpr std::string_view legacy_ids[] = {
    "0x001b", "0x0013", "0x0207", "0x0007", "0xff16", "0x0012", "0x1014",
    "0x101a", "0x0015", "0x0016", "0x0017", "0x0018", "0x0019", "0x001a",
    "0x018a", "0x001c", "0x001d", "0x9013", "0xff1a",
};

template <size_t N> bool listed(const std::string_view (&ids)[N], std::string_view id) {
    for (std::string_view i : ids)
        if (i == id) return true;
    return false;
}

// The phys seen in this process: the highest count so far and how many
// drivers added some.
struct phy_record {
    int highest = -1;
    int drivers = 0;
};
phy_record &phys() {
    static phy_record r;
    return r;
}

// Loads `module` with its parameters; true when it was loaded before (then,
// as for insmod(), the loader is not run: it could only fail).
bool load(const std::string &module, const std::vector<std::string> &params = {}) {
    const bool before = module_loaded(module);
    if (before) return true;
    std::vector<std::string> argv{"insmod", module};
    argv.insert(argv.end(), params.begin(), params.end());
    _evalpid(argv, ">/dev/null", 0, nullptr);
    return before;
}

// A driver that added no phy goes again, unless it was there before.
void keep_if_phys(const std::string &module, bool before) {
    if (!new_phys_appeared() && !before) rmmod(module);
}

void legacy_driver() {
    qz_loginfo("sysinit", "load ATH 802.11 a/b/g Driver");
    insmod("ath_hal");
    const std::string rate = nvram_safe_get("rate_control");
    if (!rate.empty() && !valid_module_name(rate))
        qz_log_left_out("sysinit", "rate_control", rate, "no rate-control module name");
    if (!rate.empty() && valid_module_name(rate)) {
        load("ath_pci", {"ratectl=" + rate});
        load("ath_ahb", {"ratectl=" + rate});
    } else {
        insmod("ath_pci ath_ahb");
    }
}

void ath9k_driver(bool ath_before) {
    qz_loginfo("sysinit", "load ATH9K 802.11n Driver");
    const std::string overdrive = wl_number("power", "overdrive", 0, 255, "0");
    keep_if_phys("ath9k", load("ath9k", {"overdrive=" + overdrive}));
    keep_if_phys("ath9k_htc", load("ath9k_htc"));
    if (phys().drivers == 0 && !ath_before) rmmod("ath");
    delete_ath9k_devices(nullptr);
}

} // namespace

std::string pci_device_id(const std::string &slot) {
    std::string text;
    if (!read_file_limited("/sys/bus/pci/devices/0000:00:" + slot + "/device", 64, text)) return "";
    std::vector<std::string_view> words = split_blanks(text);
    return words.empty() ? "" : std::string(words[0]);
}

bool new_phys_appeared() {
    int count = 0;
    for (long index; getValueFromPath(strprintf("/sys/class/ieee80211/phy%d/index", count), index);)
        ++count;
    phy_record &r = phys();
    if (count == 0 || count <= r.highest) return false;
    r.highest = count;
    ++r.drivers;
    return true;
}

void start_wifi_drivers() {
    bool ath9k = false, legacy = false;
    for (int slot = 0; slot < 16; ++slot) {
        const std::string id = pci_device_id(strprintf("0%x.0", slot));
        ath9k = ath9k || listed(ath9k_ids, id);
        legacy = legacy || listed(legacy_ids, id);
    }
    insmod("xxhash zstd_common zstd_compress zstd_decompress lzo_compress lzo_decompress "
           "lz4_compress lz4_decompress lzma_compress lzma_decompress");
    if (insmod("compat") != 0) return;
    const bool ath_before = module_loaded("ath");
    insmod("compat_firmware_class cfg80211 mac80211 ath");
    if (legacy) legacy_driver();
    if (nvram_match("no_ath9k", "1")) ath9k = false;
    if (ath9k) ath9k_driver(ath_before);
    insmod("thermal_sys hwmon");
    if (!nvram_match("noath11k", "1")) insmod("ath11k qrtr mhi qrtr-mhi ath11k_pci");
    for (int i = 0; i < 6; ++i) {
        invalidate_channelcache(); // the radios are read anew
        if (getdevicecount() > 0) break;
        sleep(1);
    }
}
