// The vifs service: the virtual interfaces of every radio up (with their
// access lists and bridges) or down.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

// Applies access lists to the virtual interfaces of all radios and brings them up, or takes them
// down. Each list is rebuilt from settings: command 3 goes first, then the mode, then the
// addresses, and a mode other than deny or allow stops after that first command. Malformed
// addresses are logged and skipped.
void set_legacy_maclist(const std::string &ifname) {
    eval_va("iwpriv", ifname, "maccmd", "3");
    const std::string mode = nvram_safe_get(ifname + "_macmode");
    if (mode != "deny" && mode != "allow") return;
    eval_va("iwpriv", ifname, "maccmd", mode == "deny" ? "2" : "1");
    for (const std::string &mac : split_words(nvram_safe_get(ifname + "_maclist"))) {
        if (valid_mac(mac))
            eval_va("iwpriv", ifname, "addmac", mac);
        else
            qz_loginfo("wireless", "%s_maclist: \"%s\" is no MAC, left out", ifname.c_str(),
                       line_value(mac).c_str());
    }
}

void start_vifs() {
    for (int n = 0; n < getdevicecount(); ++n)
        for (const std::string &vif : vif_names(radio_ifname(n))) {
            // An unusable name is skipped before it reaches a command line; stop_vifs applies the
            // same test, so both act on the same interfaces.
            if (!usable_ifname(vif, radio_ifname(n) + "_vifs")) continue;
            set_legacy_maclist(vif);
            vif_address(vif);
        }
}

void stop_vifs() {
    for (int n = 0; n < getdevicecount(); ++n)
        for (const std::string &vif : vif_names(radio_ifname(n)))
            if (usable_ifname(vif, radio_ifname(n) + "_vifs")) eval_va("ifconfig", vif, "down");
}
