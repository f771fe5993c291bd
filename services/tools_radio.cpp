// Radio tools: the VHT capabilities hostapd is given for an interface, and
// the security LEDs of the radios.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "platform/wlstation.h"
#include "platform/wlutils.h"
#include "services/tools.h"

namespace {

constexpr int wlan0_led = 17, wlan1_led = 18;

// Channel width codes of "<if>_channelbw".
struct width_code {
    std::string_view setting;
    int code;
};
// Settings that are not listed, among them an unset one, fall through to 20 in channel_width. 8080
// is a code for two separate 80 MHz blocks, not a width, so codes must not be compared by size.
constexpr width_code width_codes[] = {{"40", 40}, {"10", 10},   {"5", 5},       {"2040", 40},
                                      {"80", 80}, {"160", 160}, {"80+80", 8080}};

int channel_width(const std::string &ifname) {
    const std::string bw = nvram_nget("%s_channelbw", ifname.c_str());
    for (const width_code &w : width_codes)
        if (w.setting == bw) return w.code;
    return 20;
}

// A read with a default that, unlike nvram_default_geti, leaves the store alone.
int setting_or(const std::string &key, int fallback) {
    return nvram_exists(key) ? nvram_geti(key) : fallback;
}

constexpr std::string_view secure_akms[] = {
    "psk",  "psk2", "psk3",     "owe",      "psk2-sha256", "wpa",
    "wpa2", "wpa3", "wpa3-128", "wpa3-192", "wpa2-sha256", "wpa2-sha384"};

// WEP must be the whole value of the key, while the other methods are looked up one by one with
// nvhas, so a setting that combines several still counts.
bool secured(const std::string &ifname) {
    const std::string key = ifname + "_akm";
    if (nvram_match(key, "wep")) return true;
    for (std::string_view akm : secure_akms)
        if (nvhas(key, akm)) return true;
    return false;
}

// The match is by prefix, so a virtual interface such as wlan0.1 lights the LED of its radio.
void light_for(const std::string &ifname, std::vector<int> &leds) {
    int led = 0;
    if (ifname.starts_with("wlan0"))
        led = wlan0_led;
    else if (ifname.starts_with("wlan1"))
        led = wlan1_led;
    // A name that belongs to neither radio leaves `led` at 0 and adds nothing. The search keeps
    // each LED in the list once, however many secured interfaces a radio has.
    if (led != 0 && std::find(leds.begin(), leds.end(), led) == leds.end()) leds.push_back(led);
}

} // namespace

int vhtcaps_main(int argc, char **argv) {
    if (argc < 2) return tool_usage(argv[0], "<interface>");
    const std::string ifname = argv[1];
    if (!valid_ifname(ifname)) {
        fprintf(stderr, "%s: invalid interface %s\n", argv[0], argv[1]);
        return 1;
    }
    const int width = channel_width(ifname);
    // Without a setting, the short guard interval counts as on and both beamforming options as
    // off.
    const bool shortgi = setting_or(ifname + "_shortgi", 1) != 0;
    const bool subf = setting_or(ifname + "_subf", 0) != 0;
    const bool mubf = setting_or(ifname + "_mubf", 0) != 0;
    // The wider modes include the 80 MHz flag: 160 passes true, true, false for the three width
    // arguments, and 80+80 passes true, false, true.
    const std::string caps =
        mac80211_get_vhtcaps(ifname, shortgi, width == 80 || width == 160 || width == 8080,
                             width == 160, width == 8080, subf, mubf);
    printf("%s: caps = %s\n", argv[0], caps.c_str());
    return 0;
}

std::vector<int> ses_leds_on(int radios) {
    std::vector<int> leds;
    for (int i = 0; i < radios; ++i) {
        const std::string radio = "wlan" + std::to_string(i);
        // This skips the virtual interfaces of a disabled radio as well, not just the radio
        // itself.
        if (nvram_nmatch("disabled", "%s_net_mode", radio.c_str())) continue;
        const std::string mode = nvram_nget("%s_mode", radio.c_str());
        // The radio's own interface counts only in an access point mode, but its virtual
        // interfaces are judged by their security alone. A wlan0 in "sta" mode with one secured
        // virtual interface therefore still yields 17.
        if ((mode == "ap" || mode == "wdsap" || mode == "apup") && secured(radio))
            light_for(radio, leds);
        for (const std::string &vif : split_words(nvram_nget("%s_vifs", radio.c_str())))
            if (secured(vif)) light_for(vif, leds);
    }
    return leds;
}

void start_ses_led_control() {
    // The value 1 turns a LED off and 0 turns it on. Both go dark first, so a radio that is no
    // longer secured loses its light.
    led_control(wlan0_led, 1);
    led_control(wlan1_led, 1);
    for (int led : ses_leds_on(getdevicecount()))
        led_control(led, 0);
}
