// Tearing every radio down: the wireless daemons, the radios' files and
// interfaces, the configured markers.
#include <cstdio>
#include <string>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"

namespace {

// The interfaces are looked up by phy rather than by the settings, so those made under earlier
// settings are removed as well.
void deconfigure_single_ath9k(int n) {
    qz_debug(2, "mac80211: start %s", "deconfigure_single_ath9k");
    fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", get_ath9k_phy_idx(n), n);
    const std::string radio = radio_ifname(n);
    remove_file("/tmp/" + radio + "_hostap.conf");
    remove_file("/tmp/" + radio + "_wpa_supplicant.conf");
    delete_ath9k_devices(radio_phy(n).c_str());
    qz_debug(2, "mac80211: leave %s", "deconfigure_single_ath9k");
}

} // namespace

// A null `phy` is turned into an empty name. Each interface leaves its bridge, goes down and is
// then deleted; names that fail valid_ifname are skipped and never reach a command.
void delete_ath9k_devices(const char *phy) {
    qz_debug(2, "mac80211: start %s", "delete_ath9k_devices");
    for (const std::string &ifname : get_phy_interfaces(phy ? phy : "")) {
        if (!valid_ifname(ifname)) continue;
        br_del_interface(getBridge(ifname), ifname);
        eval_va("ifconfig", ifname, "down");
        eval_va("iw", "dev", ifname, "del");
    }
    qz_debug(2, "mac80211: leave %s", "delete_ath9k_devices");
}

// The daemons stop first, so none is still using an interface while it is deleted. Every radio is
// then handled whatever its mode, including disabled ones.
void start_deconfigurewifi() {
    stop_process("olvex-radauth", "Radius daemon");
    stop_process("hostapd", "hostapd daemon");
    stop_process("wpa_supplicant", "wpa_supplicant daemon");
    remove_with_prefix("/var/run", "ath");
    for (int n = 0; n < getdevicecount(); ++n) {
        const std::string radio = radio_ifname(n);
        radio_led(radio, 17, 18, 1);
        radio_led(radio, 11, 12, 1);
        if (is_mac80211(radio))
            deconfigure_single_ath9k(n);
        else
            deconfigure_legacy_radio(n);
        // Without its marker a radio counts as not configured until configure_single_ath9k writes
        // a new one.
        remove_file("/tmp/" + radio + "_configured");
    }
    // Cached channel data describes interfaces that are now gone.
    invalidate_channelcache();
}
