/*
 * Turns the nvram settings of a radio or virtual interface into ifconfig, iwconfig and iw
 * commands, and derives the names, channel-width words and flags that callers put in theirs.
 * Settings are read on each call under keys that begin with the interface name, and nothing is
 * cached, so a changed setting counts from the next call. radio_address and vif_address decide
 * between the bridge and an own address through is_bridged, then leave the work to
 * bridge_interface or own_address.
 */
#include "wireless/radio_iface.h"

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

std::string radio_ifname(int n) {
    return "wlan" + std::to_string(n);
}

// The kernel's phy number need not equal the radio's number, so it is looked up and not assumed.
std::string radio_phy(int n) {
    return "phy" + std::to_string(get_ath9k_phy_idx(n));
}

bool is_bridged(const std::string &ifname) {
    const std::string key = ifname + "_bridged";
    return !nvram_exists(key) || nvram_matchi(key, 1);
}

void bridge_interface(const std::string &ifname) {
    eval_va("ifconfig", ifname, "0.0.0.0", "up");
    const std::string bridge = getBridge(ifname);
    if (usable_ifname(bridge, ifname + "_bridged")) br_add_interface(bridge, ifname);
}

void own_address(const std::string &ifname) {
    const std::string mtu = getMTU(ifname), txq = getTXQ(ifname);
    // MTU and queue length are independent: a bad value is logged and skipped, and the address is
    // still set. A bad address or netmask ends the function before the final "up".
    if (valid_unsigned(mtu, 65535))
        eval_va("ifconfig", ifname, "mtu", mtu);
    else
        qz_loginfo("wireless", "%s_mtu is no number, not set", ifname.c_str());
    if (valid_unsigned(txq, 100000))
        eval_va("ifconfig", ifname, "txqueuelen", txq);
    else
        qz_loginfo("wireless", "%s_txq is no number, not set", ifname.c_str());
    const std::string addr = nvram_safe_get(ifname + "_ipaddr");
    const std::string mask = nvram_safe_get(ifname + "_netmask");
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        qz_loginfo("wireless", "%s_ipaddr/%s_netmask is no address, %s left without one",
                   ifname.c_str(), ifname.c_str(), ifname.c_str());
        return;
    }
    eval_va("ifconfig", ifname, addr, "netmask", mask, "up");
}

bool enabled_vif(const std::string &vif) {
    return !nvram_match(vif + "_net_mode", "disabled") && !nvram_match(vif + "_mode", "disabled");
}

void radio_address(const std::string &radio, bool client) {
    if (client) {
        // A bridged client gets nothing from this function.
        if (!is_bridged(radio)) own_address(radio);
    } else if (is_bridged(radio)) {
        bridge_interface(radio);
        eval_va("ifconfig", radio, "0.0.0.0", "up");
    } else {
        own_address(radio);
    }
}

void vif_address(const std::string &vif) {
    if (wl_value(vif + "_mode", "ap") == "sta") return;
    if (is_bridged(vif))
        bridge_interface(vif);
    else
        own_address(vif);
}

void radio_led(const std::string &radio, int led0, int led1, int state) {
    if (radio == "wlan0") led_control(led0, state);
    if (radio == "wlan1") led_control(led1, state);
}

void set_compression(const std::string &ifname) {
    static const char *const algorithms[] = {"lzo", "lzma", "lz4", "zstd"};
    const int fc = wl_int(ifname + "_fc", 0);
    // Values 1 to 4 pick from the list above, so 3 gives algorithms[2], "lz4". Zero, the default,
    // and all other values switch compression off.
    if (fc >= 1 && fc <= 4)
        eval_va("iw", "dev", ifname, "set", "compr", algorithms[fc - 1],
                wl_number(ifname, "fc_th", 0, 65535, "512"));
    else
        eval_va("iw", "dev", ifname, "set", "compr", "off");
}

std::string gethtmode(const std::string &ifname) {
    qz_debug(2, "mac80211: start %s", "gethtmode");
    const std::string bw = nvram_safe_get(ifname + "_channelbw");
    std::string width = "20";
    // Only listed widths are taken over; anything else stays at "20". "2040" is treated as "40"
    // from here on.
    for (const char *w : {"40", "5", "10", "2040", "80", "160", "80+80"})
        if (bw == w) width = std::string(w) == "2040" ? "40" : w;
    std::string word = "NOHT";
    // 802.11n does not allow WEP with high throughput, so a WEP interface stays at "NOHT" whatever
    // its width.
    if (is_ht_mode(nvram_safe_get(ifname + "_net_mode")) &&
        nvram_safe_get(ifname + "_akm") != "wep") {
        // Matters only at 40 MHz, where it places the second channel: "ull" or "upper" gives
        // "HT40+", and the default "luu" gives "HT40-". Widths 5, 10 and 20 all end as "HT20".
        const std::string sb = wl_value(ifname + "_nctrlsb", "luu");
        if (width == "80+80")
            word = "80+80MHz";
        else if (width == "160")
            word = "160MHz";
        else if (width == "40")
            word = sb == "ull" || sb == "upper" ? "HT40+" : "HT40-";
        else if (width == "80")
            word = "80MHz";
        else
            word = "HT20";
    }
    qz_debug(2, "mac80211: leave %s", "gethtmode");
    return word;
}

void setRTS(const std::string &ifname) {
    qz_debug(2, "mac80211: start %s", "setRTS");
    if (nvram_match(ifname + "_rts", "1"))
        eval_va("iwconfig", ifname, "rts", wl_number(ifname, "rtsvalue", 0, 2347, "500"));
    else
        eval_va("iwconfig", ifname, "rts", "off");
    qz_debug(2, "mac80211: leave %s", "setRTS");
}

std::string supplicant_flags(const std::string &ifname) {
    // Each level adds one "d" for more detail, and "s" sends the output to syslog, as a process in
    // the background has no terminal to print to.
    switch (nvram_geti(ifname + "_wpa_debug")) {
    case 1:
        return "-Bds";
    case 2:
        return "-Bdds";
    case 3:
        return "-Bddds";
    default:
        return "-B";
    }
}
