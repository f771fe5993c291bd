// Tearing every radio down: the wireless daemons, the radios' files and
// interfaces, the configured markers.
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "framework/daemon_control.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"

namespace {

// rm -f /var/run/ath*
void remove_ath_run_files() {
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/var/run"), closedir);
    if (!dir) return;
    while (struct dirent *e = readdir(dir.get()))
        if (std::string(e->d_name).rfind("ath", 0) == 0)
            unlink(("/var/run/" + std::string(e->d_name)).c_str());
}

void deconfigure_single_ath9k(int n) {
    qz_debug(2, "mac80211: start %s", "deconfigure_single_ath9k");
    fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", get_ath9k_phy_idx(n), n);
    const std::string radio = radio_ifname(n);
    unlink(("/tmp/" + radio + "_hostap.conf").c_str());
    unlink(("/tmp/" + radio + "_wpa_supplicant.conf").c_str());
    delete_ath9k_devices(radio_phy(n).c_str());
    qz_debug(2, "mac80211: leave %s", "deconfigure_single_ath9k");
}

} // namespace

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

void start_deconfigurewifi() {
    stop_process("olvex-radauth", "Radius daemon");
    stop_process("hostapd", "hostapd daemon");
    stop_process("wpa_supplicant", "wpa_supplicant daemon");
    remove_ath_run_files();
    for (int n = 0; n < getdevicecount(); ++n) {
        const std::string radio = radio_ifname(n);
        radio_led(radio, 17, 18, 1);
        radio_led(radio, 11, 12, 1);
        if (is_mac80211(radio))
            deconfigure_single_ath9k(n);
        else
            deconfigure_legacy_radio(n);
        unlink(("/tmp/" + radio + "_configured").c_str());
    }
    invalidate_channelcache();
}
