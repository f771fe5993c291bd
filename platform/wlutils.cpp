// Radio switching, and the small wireless helpers of the platform.
#include <net/if.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

namespace {

void switch_radios(int index, bool up) {
    int first = index < 0 ? 0 : index;
    int last = index < 0 ? getdevicecount() - 1 : index;
    for (int n = first; n <= last; ++n) {
        std::string name = "wlan" + std::to_string(n);
        if (if_nametoindex(name.c_str()) == 0) continue;
        ifconfig(name, up ? IFUP : 0, nullptr, nullptr);
    }
}

void sync_port(const std::string &ifname) {
    if (!valid_ifname(ifname)) return;
    const std::string path = "/sys/class/net/" + ifname + "/brport/multicast_to_unicast";
    if (!f_exists(path)) return;
    writeproc(path, nvram_match(ifname + "_m2u", "1") ? "1" : "0");
}

} // namespace

void radio_on(int index) {
    switch_radios(index, true);
}
void radio_off(int index) {
    switch_radios(index, false);
}

std::string hostapd_eap_get_types() {
    // hostapd only relays EAP to the RADIUS server here (eap_server=0), which
    // decides the methods: no type needs naming.
    return "";
}

void sync_multicast_to_unicast() {
    for (int n = 0; n < getdevicecount(); ++n) {
        const std::string radio = "wlan" + std::to_string(n);
        sync_port(radio);
        for (const std::string &vif : split_words(nvram_safe_get(radio + "_vifs")))
            sync_port(vif);
    }
}
