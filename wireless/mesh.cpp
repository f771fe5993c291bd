// The 802.11s path-selection and peering parameters of mesh interfaces.
#include <string>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/wlutils.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

// The name serves twice: after "<if>_" it is the nvram key, and on its own it is the parameter
// name given to iw. The default is kept as text because it goes to the command line unchanged.
struct mesh_param {
    const char *name;
    const char *def;
};

// In the order they are applied. (mesh_sync_offset_max_neighor is the
// kernel's spelling.)
constexpr mesh_param mesh_params[] = {
    {"mesh_fwding", "1"},
    {"mesh_retry_timeout", "100"},
    {"mesh_confirm_timeout", "100"},
    {"mesh_holding_timeout", "100"},
    {"mesh_max_peer_links", "3"},
    {"mesh_max_retries", "3"},
    {"mesh_ttl", "5"},
    {"mesh_element_ttl", "3"},
    {"mesh_auto_open_plinks", "1"},
    {"mesh_hwmp_max_preq_retries", "2"},
    {"mesh_path_refresh_time", "1000"},
    {"mesh_min_discovery_timeout", "100"},
    {"mesh_hwmp_active_path_timeout", "5000"},
    {"mesh_hwmp_preq_min_interval", "10"},
    {"mesh_hwmp_net_diameter_traversal_time", "50"},
    {"mesh_hwmp_rootmode", "0"},
    {"mesh_hwmp_rann_interval", "5000"},
    {"mesh_gate_announcements", "0"},
    {"mesh_sync_offset_max_neighor", "10"},
    {"mesh_rssi_threshold", "-80"},
    {"mesh_hwmp_active_path_to_root_timeout", "6000"},
    {"mesh_hwmp_confirmation_interval", "5000"},
    {"mesh_power_mode", "active"},
    {"mesh_awake_window", "10"},
    {"mesh_plink_timeout", "0"},
    {"mesh_nolearn", "0"},
    {"mesh_connected_to_gate", "0"},
    {"mesh_connected_to_as", "0"},
};

// Looks at the mode only, and an unset mode counts as enabled. The "_net_mode" of a radio is a
// separate test in mesh_params_main.
bool enabled(const std::string &ifname) {
    return !nvram_match(ifname + "_mode", "disabled");
}

} // namespace

void set_mesh_params(const std::string &ifname) {
    qz_debug(2, "mac80211: start %s", "set_mesh_params");
    if (usable_ifname(ifname, "mesh interface"))
        for (const mesh_param &p : mesh_params) {
            // For wlan0 and mesh_ttl the key is "wlan0_mesh_ttl"; if that is unset, the command
            // becomes "iw dev wlan0 set mesh_param mesh_ttl 5". Each parameter gets its own iw run
            // and the result is not looked at, so one refused value does not keep the later ones
            // from being set.
            const std::string key = ifname + "_" + p.name;
            const std::string value = wl_value(key, p.def);
            eval_va("iw", "dev", ifname, "set", "mesh_param", p.name, value);
        }
    qz_debug(2, "mac80211: leave %s", "set_mesh_params");
}

// The arguments are ignored and the result is 0 in every case.
int mesh_params_main(int, char **) {
    qz_debug(2, "mac80211: start %s", "mesh_params_main");
    for (int n = 0; n < getdevicecount(); ++n) {
        const std::string radio = radio_ifname(n);
        // Skipping a disabled radio also skips its virtual interfaces and the wait below. The wait
        // is per radio, so two enabled radios take at least six seconds.
        if (nvram_match(radio + "_net_mode", "disabled") || !enabled(radio)) continue;
        // The radio's interfaces take a moment to join after the configuration.
        sleep(3);
        // The radio and its virtual interfaces are judged separately: a mesh interface is set up
        // even when the radio itself runs in another mode.
        if (nvram_match(radio + "_mode", "mesh")) set_mesh_params(radio);
        for (const std::string &vif : vif_names(radio))
            if (vif.size() < 32 && nvram_match(vif + "_mode", "mesh")) set_mesh_params(vif);
    }
    qz_debug(2, "mac80211: leave %s", "mesh_params_main");
    return 0;
}
