// A radio of the older driver, configured from its settings: the interfaces
// made on its device, the driver's tuning, the addresses and bridges, each
// interface's daemon, the WDS links; and its tear-down. Every value reaches
// the driver's tools as one argument, after the check its tool reads it by.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/legacy.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

void iwpriv(const std::string &ifname, const char *name, const std::string &value) {
    eval_va("iwpriv", ifname, name, value);
}

// `std::stol` throws on text that is no number, so `def` has to be numeric.
long number(const std::string &prefix, const char *name, long lo, long hi, const char *def) {
    return std::stol(wl_number(prefix, name, lo, hi, def));
}

// "infra" is not a client here: its interface is created as ad hoc, gets a channel of its own and
// takes the access point path in `interface_daemon`.
bool client_mode(const std::string &mode) {
    return one_of(mode, {"sta", "wdssta", "wdssta_mtik", "wet"});
}
// Overlaps with `client_mode`: "wdssta" and "wdssta_mtik" belong to both, "wdsap" only to this
// one.
bool wds_mode(const std::string &mode) {
    return one_of(mode, {"wdssta", "wdsap", "wdssta_mtik"});
}

// A rate in Mbit/s as the settings hold it ("0", "5.5", "13.5"); 0 for any
// other text, logged.
double rate_of(const std::string &key) {
    const std::string text = nvram_safe_get(key);
    if (text.empty()) return 0;
    // Without a dot `find` gives `npos`, and `substr` then returns the whole text. "13.5" is
    // checked as 13 and 5, the whole part up to 1000 and the fraction up to 99.
    const size_t dot = text.find('.');
    const bool ok = valid_unsigned(text.substr(0, dot), 1000) &&
                    (dot == std::string::npos || valid_unsigned(text.substr(dot + 1), 99));
    if (!ok) {
        qz_log_left_out("wireless", key, text, "no rate");
        return 0;
    }
    return std::strtod(text.c_str(), nullptr);
}

// Exact comparison works because the listed rates, such as 1.5, 4.5 and 13.5, have exact binary
// values, so `strtod` yields the same number as the literal.
bool rate_in(double r, std::initializer_list<double> rates) {
    return std::find(rates.begin(), rates.end(), r) != rates.end();
}

// "wlanconfig <if> create wlandev <device> wlanmode <mode> [nosbeacon]".
struct creator {
    // Makes the interfaces of one device and remembers which came first, since the WDS links are
    // added to that one at the end of `configure_legacy_radio`.
    std::string device;
    std::string primary; // the first interface made

    void create(const std::string &ifname, const char *mode, bool nosbeacon) {
        std::vector<std::string> argv{"wlanconfig", ifname,     "create", "wlandev",
                                      device,       "wlanmode", mode};
        if (nosbeacon) argv.push_back("nosbeacon");
        _evalpid(argv, nullptr, 0, nullptr);
        if (primary.empty()) primary = ifname;
    }
    // The four station modes become "sta", the two access point modes "ap", and anything else
    // "adhoc". Only access points are made without "nosbeacon".
    void create_vif(const std::string &vif) {
        const std::string mode = wl_value(vif + "_mode", "ap");
        if (one_of(mode, {"wet", "sta", "wdssta", "wdssta_mtik"}))
            create(vif, "sta", true);
        else if (one_of(mode, {"ap", "wdsap"}))
            create(vif, "ap", false);
        else
            create(vif, "adhoc", true);
        std::string mac;
        // The address can be read only after the interface exists, so it is stored here and not
        // earlier.
        if (get_hwaddr(vif, mac)) nvram_set(vif + "_hwaddr", mac);
    }
};

// The channel: automatic, or the frequency in MHz the radio's setting holds.
void channel_command(const std::string &radio, const std::string &ifname) {
    // 0 selects the automatic channel. Any other value is passed as a frequency, so 5180 becomes
    // "5180M".
    const std::string freq = wl_number(radio, "channel", 0, 7200, "0");
    if (freq == "0")
        eval_va("iwconfig", ifname, "channel", "0");
    else
        eval_va("iwconfig", ifname, "freq", freq + "M");
}

// The setting is in MHz, the driver's argument in 5 MHz steps with the opposite sign: 10 becomes
// "-2" and -15 becomes "3". A value between the steps, such as 7, gives "0".
std::string channel_shift(const std::string &radio) {
    const long shift = number(radio, "chanshift", -15, 15, "0");
    switch (shift) {
    case 15:
        return "-3";
    case 10:
        return "-2";
    case 5:
        return "-1";
    case -5:
        return "1";
    case -10:
        return "2";
    case -15:
        return "3";
    default:
        return "0";
    }
}

std::string wmm_of(const std::string &ifname) {
    // Polling mode turns WMM on, whatever the `_wmm` setting says.
    if (nvram_match(ifname + "_pollingmode", "1")) return "1";
    return wl_number(ifname, "wmm", 0, 1, "0");
}

void set_essid(const std::string &ifname, const std::string &ssid) {
    // The "--" makes iwconfig take what follows as the literal name, so a network called "any" or
    // "off" is not read as a keyword.
    eval_va("iwconfig", ifname, "essid", "--", ssid);
}

bool in_bonding(const std::string &ifname) {
    for (const std::string &entry : split_words(nvram_safe_get("bondings")))
        if (getentrybyidx(entry, 1) == ifname) return true;
    return false;
}

void inactivity(const std::string &ifname) {
    iwpriv(ifname, "inact_tick", wl_number(ifname, "inact_tick", 1, 3600, "15"));
    iwpriv(ifname, "inact", wl_number(ifname, "inact", 1, 86400, "300"));
}

void radio_tuning(const std::string &radio, const std::string &device) {
    // Polling mode ignores the distance setting and writes the largest distance.
    if (nvram_match(radio + "_pollingmode", "1")) {
        write_radio_proc(device, "distance", 100000);
    } else {
        const long d = number(radio, "distance", -1, 100000, "500");
        // A positive distance is written as it is, with `dynack_count` at 0. Zero or -1 writes the
        // largest distance and a count of 20 instead. The default is 500.
        if (d > 0) {
            write_radio_proc(device, "dynack_count", 0);
            write_radio_proc(device, "distance", d);
        } else {
            write_radio_proc(device, "distance", 100000);
            write_radio_proc(device, "dynack_count", 20);
        }
    }
    write_radio_proc(device, "csma", number(radio, "csma", 0, 1, "1"));
    write_radio_proc(device, "intmit", number(radio, "intmit", -1, 255, "-1"));
    const long immunity = number(radio, "noise_immunity", -1, 255, "4");
    // A negative setting is replaced by 4, the same value as the default.
    write_radio_proc(device, "noise_immunity", immunity < 0 ? 4 : immunity);
    write_radio_proc(device, "ofdm_weak_det", number(radio, "ofdm_weak_det", 0, 1, "1"));
    if (isEMP(radio) && nvram_match(radio + "_cardtype", "1"))
        write_radio_proc(device, "powerfix", 7);
    write_radio_proc(device, "diversity", number(radio, "diversity", 0, 1, "0"));
    write_radio_proc(device, "rxantenna", number(radio, "rxantenna", 0, 255, "1"));
    write_radio_proc(device, "txantenna", number(radio, "txantenna", 0, 255, "1"));
}

// Tunes an interface that `creator` has already made. The channel shift is handed in because
// `configure_legacy_radio` works it out once for the whole radio.
void vif_settings(const std::string &radio, const std::string &vif, const std::string &shift) {
    const std::string mode = wl_value(vif + "_mode", "ap");
    iwpriv(vif, "maxassoc", wl_number(vif, "maxassoc", 0, 2007, "256"));
    iwpriv(vif, "channelshift", shift);
    set_legacy_scanlist(radio);
    set_legacy_protection(vif);
    iwpriv(vif, "bgscan", "0");
    // A client has to follow the channel of its access point, so none is fixed for it.
    if (!client_mode(mode)) channel_command(radio, vif);
    set_essid(vif, wl_get(vif, "ssid", "olvex_vap"));
    iwpriv(vif, "hide_ssid", wl_number(vif, "closed", 0, 1, "0"));
    iwpriv(vif, "wmm", wmm_of(vif));
    if (nvram_matchi(vif + "_ap_isolate", 1)) iwpriv(vif, "ap_bridge", "0");
    if (wds_mode(mode)) iwpriv(vif, "wds", "1");
    iwpriv(vif, "addmtikie", "1");
    // An access point with WDS gets "1" unless it is a member of a bond; the WDS client modes get
    // "0". Modes without WDS leave the option untouched.
    if (mode == "wdsap")
        iwpriv(vif, "wdssep", in_bonding(vif) ? "0" : "1");
    else if (wds_mode(mode))
        iwpriv(vif, "wdssep", "0");
}

void main_settings(const std::string &radio, const std::string &mode) {
    iwpriv(radio, "addmtikie", "1");
    if (nvram_matchi(radio + "_ap_isolate", 1)) iwpriv(radio, "ap_bridge", "0");
    const std::string cell = nvram_safe_get(radio + "_cellid");
    // The cell id is used only in "infra" mode. One that is no MAC address is logged and skipped,
    // and the rest of the setup continues.
    if (mode == "infra" && !cell.empty()) {
        if (valid_mac(cell))
            eval_va("iwconfig", radio, "ap", cell);
        else
            qz_log_left_out("wireless", radio + "_cellid", cell, "no MAC");
    }
    const std::string ssid = wl_get(radio, "ssid", "olvex");
    set_essid(radio, ssid);
    iwpriv(radio, "hide_ssid", wl_number(radio, "closed", 0, 1, "0"));
    iwpriv(radio, "bgscan", "0");
    iwpriv(radio, "shpreamble", nvram_matchi(radio + "_preamble", 1) ? "1" : "0");
    // The station modes and "infra" get the SSID a second time, after the other settings of this
    // function.
    if (one_of(mode, {"sta", "infra", "wet", "wdssta", "wdssta_mtik"})) set_essid(radio, ssid);
}

void addresses(const std::string &radio, const std::string &mode,
               const std::vector<std::string> &vifs) {
    // Brought up without an address in "wet" mode, before `radio_address` runs.
    if (mode == "wet") eval_va("ifconfig", radio, "0.0.0.0", "up");
    radio_address(radio, mode == "sta" || mode == "wet");
    for (const std::string &vif : vifs) {
        inactivity(vif);
        vif_address(vif);
    }
}

// Each interface is judged by its own mode, so a station radio can carry access points as virtual
// interfaces. Every mode that is not a client, ad hoc included, takes the access point path.
void interface_daemon(const std::string &ifname) {
    if (client_mode(wl_value(ifname + "_mode", "ap")))
        setup_legacy_supplicant(ifname.c_str(), nullptr);
    else
        setup_legacy_ap_security(ifname);
}

struct wds_link {
    std::string ifname, peer;
};

// The WDS links that are set, enabled and have a peer.
std::vector<wds_link> wds_links(const std::string &radio) {
    std::vector<wds_link> links;
    for (int m = 1; m <= 10; ++m) {
        const std::string prefix = radio + "_wds" + std::to_string(m);
        const std::string ifname = nvram_safe_get(prefix + "_if");
        const std::string peer = nvram_safe_get(prefix + "_hwaddr");
        // A link that is unset, disabled or without a peer is skipped silently; a peer that is no
        // MAC address is logged below.
        if (ifname.empty() || nvram_geti(prefix + "_enable") == 0 || peer.empty()) continue;
        if (!usable_ifname(ifname, prefix + "_if")) continue;
        if (!valid_mac(peer)) {
            qz_log_left_out("wireless", prefix + "_hwaddr", peer, "no MAC");
            continue;
        }
        links.push_back({ifname, peer});
    }
    return links;
}

// Kept between calls so that a later radio does not write a smaller limit than an earlier one.
// `configure_legacy_radio` resets it at radio 0, so the radios have to be configured starting from
// 0.
int earlier_maxvaps = 0; // the largest value written in this run

} // namespace

void write_radio_proc(const std::string &device, const char *name, long value) {
    writeproc("/proc/sys/dev/" + device + "/" + name, std::to_string(value));
}

// Reads the radio's settings but applies them to `ifname`, so a virtual interface can be given the
// radio's mode. A net mode missing from the table sends no table entry to the driver.
void set_legacy_phy_mode(const std::string &radio, const std::string &ifname) {
    iwpriv(ifname, "xr", "0");
    const std::string net_mode = wl_value(radio + "_net_mode", "mixed");
    struct phy_mode {
        const char *net_mode, *mode;
    };
    static constexpr phy_mode modes[] = {{"mixed", "0"},   {"b-only", "2"},  {"g-only", "3"},
                                         {"ng-only", "7"}, {"na-only", "6"}, {"bg-mixed", "3"},
                                         {"a-only", "1"}};
    for (const phy_mode &m : modes)
        if (net_mode == m.net_mode) iwpriv(ifname, "mode", m.mode);
    if (net_mode == "g-only") iwpriv(ifname, "pureg", "1");
    // At 40 MHz a second "mode" command replaces the one from the table: "g-only" goes from 3 to 6
    // and "a-only" from 1 to 5. "xr" then stays at the 0 written first, since its setting is
    // applied only at other widths.
    if (nvram_match(radio + "_channelbw", "40")) {
        if (net_mode == "g-only") iwpriv(ifname, "mode", "6");
        if (net_mode == "a-only") iwpriv(ifname, "mode", "5");
    } else {
        iwpriv(ifname, "xr", nvram_matchi(radio + "_xr", 1) ? "1" : "0");
    }
    iwpriv(ifname, "ff", nvram_matchi(radio + "_ff", 1) ? "1" : "0");
}

void set_legacy_rates(const std::string &radio, const std::string &ifname) {
    const std::string key = radio + "_minrate";
    double r = rate_of(key);
    const int width = wl_int(radio + "_channelbw", 20);
    const bool xr = nvram_matchi(radio + "_xr", 1);
    bool absent = false;
    // Each width has its own set of minimum rates that are not accepted. At 20 MHz the list is
    // skipped when "xr" is on.
    if ((width == 20 && !xr) || width == 40) absent = rate_in(r, {27, 1.5, 2, 3, 4.5, 9, 13.5});
    if (width == 10) absent = r > 27 || rate_in(r, {1.5, 2, 13.5});
    if (width == 5) absent = r > 13.5;
    if (width == 2) absent = r > 6.75;
    // The setting itself is reset, not just the local value. A minimum of 13.5 at 40 MHz is stored
    // as "0", and no "minrate" command follows.
    if (absent) {
        nvram_set(key, "0");
        r = 0;
    }
    if (nvram_match(radio + "_net_mode", "b-only"))
        eval_va("iwconfig", ifname, "rate", "11M", "auto");
    // The text of the setting is passed on, not the parsed number; `rate_of` has to accept it
    // first. The maximum is not compared with the channel width.
    if (rate_of(radio + "_maxrate") > 0)
        iwpriv(ifname, "maxrate", nvram_safe_get(radio + "_maxrate"));
    if (r > 0) iwpriv(ifname, "minrate", nvram_safe_get(key));
}

void set_legacy_scanlist(const std::string &ifname) {
    // The list is emptied first, so the entries added below replace the earlier ones instead of
    // joining them.
    iwpriv(ifname, "setscanlist", "-ALL");
    const std::string list = wl_value(ifname + "_scanlist", "default");
    if (list.empty() || list == "default") {
        iwpriv(ifname, "setscanlist", "+ALL");
        return;
    }
    for (const std::string &word : split_words(list))
        iwpriv(ifname, "setscanlist", "+" + line_value(word));
}

void set_legacy_protection(const std::string &ifname) {
    setRTS(ifname);
    const std::string mode = wl_value(ifname + "_protmode", "None");
    if (mode == "None") iwpriv(ifname, "protmode", "0");
    if (mode == "CTS") iwpriv(ifname, "protmode", "1");
    if (mode == "RTS/CTS") iwpriv(ifname, "protmode", "2");
}

// The order is the point here: limits before the interfaces, interfaces before their tuning,
// addresses before the daemons, and WDS links last. A disabled radio returns before anything is
// written.
void configure_legacy_radio(int n) {
    const std::string radio = radio_ifname(n), device = "wifi" + std::to_string(n);
    if (nvram_match(radio + "_net_mode", "disabled")) return;
    write_radio_proc(device, "pollingmode", number(radio, "pollingmode", 0, 1, "0"));
    std::vector<std::string> vifs;
    for (const std::string &vif : vif_names(radio))
        if (usable_ifname(vif, radio + "_vifs")) vifs.push_back(vif);
    if (n == 0) earlier_maxvaps = 0;
    // Counts the virtual interfaces plus the radio's own, with a minimum of 4. Six virtual
    // interfaces on radio 0 give 7; radio 1 with two would need 3 but also writes 7.
    earlier_maxvaps = std::max({4, static_cast<int>(vifs.size()) + 1, earlier_maxvaps});
    // Written before the first interface is created, so the limit is in place when they are made.
    write_radio_proc(device, "maxvaps", earlier_maxvaps);

    const std::string mode = wl_value(radio + "_mode", "ap");
    creator made{device, ""};
    // An access point radio is created before its virtual interfaces, any other radio after them.
    // This also decides which interface becomes `made.primary`.
    if (mode == "ap" || mode == "wdsap") {
        made.create(radio, "ap", false);
        for (const std::string &vif : vifs)
            made.create_vif(vif);
    } else {
        for (const std::string &vif : vifs)
            made.create_vif(vif);
        // A station radio gets "nosbeacon" only when there are virtual interfaces beside it.
        if (client_mode(mode))
            made.create(radio, "sta", !vifs.empty());
        else
            made.create(radio, "adhoc", true);
    }
    // The first virtual interface gets the radio's mode before the radio itself does. The pair is
    // repeated after the scan list is set, so a change to one place probably belongs in the other
    // too.
    if (!vifs.empty()) set_legacy_phy_mode(radio, vifs.front());
    set_legacy_phy_mode(radio, radio);

    iwpriv(radio, "bintval", wl_number(radio, "bcn", 15, 65535, "100"));
    iwpriv(radio, "dtim_period", wl_number(radio, "dtim", 1, 255, "2"));
    iwpriv(radio, "wmm", wmm_of(radio));
    iwpriv(radio, "doth", wl_number(radio, "doth", 0, 1, "0"));
    set_legacy_scanlist(radio);
    if (!vifs.empty()) set_legacy_phy_mode(radio, vifs.front());
    set_legacy_phy_mode(radio, radio);
    set_legacy_protection(radio);
    unsigned char mac[6];
    // Replaces the stored address with the one the driver reports for the new interface.
    if (wl_hwaddr(radio, mac) >= 0) nvram_set(radio + "_hwaddr", ether_etoa(mac));

    radio_tuning(radio, device);
    iwpriv(radio, "maxassoc", wl_number(radio, "maxassoc", 0, 2007, "256"));
    const std::string shift = channel_shift(radio);
    iwpriv(radio, "channelshift", shift);
    if (wds_mode(mode)) {
        iwpriv(radio, "wds", "1");
        iwpriv(radio, "wdssep", mode == "wdsap" ? "1" : "0");
    }
    // A virtual interface whose own net mode is "disabled" skips this tuning, but it has been
    // created and still takes part in the later loops.
    for (const std::string &vif : vifs)
        if (!nvram_match(vif + "_net_mode", "disabled")) vif_settings(radio, vif, shift);
    main_settings(radio, mode);

    eval_va("iwconfig", radio, "txpower", wl_number(radio, "txpwrdbm", 0, 100, "16") + "dBm");
    set_legacy_rates(radio, radio);
    set_legacy_phy_mode(radio, radio);
    set_legacy_maclist(radio);
    for (const std::string &vif : vifs)
        set_legacy_maclist(vif);
    // As with the virtual interfaces, a client radio is given no channel.
    if (!client_mode(mode)) channel_command(radio, radio);
    inactivity(radio);

    addresses(radio, mode, vifs);
    // The daemons start once interfaces, keys of the MAC lists and addresses have been set up.
    interface_daemon(radio);
    for (const std::string &vif : vifs)
        interface_daemon(vif);

    const std::vector<wds_link> links = wds_links(radio);
    for (const wds_link &l : links) {
        // The peers are added to the interface that was created first, which is a virtual one on a
        // non-access-point radio that has any.
        iwpriv(made.primary, "wds_add", l.peer);
        set_legacy_rates(radio, made.primary);
    }
    // The link interfaces come up in reverse order, and only after all peers have been added.
    for (auto l = links.rbegin(); l != links.rend(); ++l)
        eval_va("ifconfig", l->ifname, "0.0.0.0", "up");
    // "infra" mode ends with a restart of the interface, one second apart, after all other
    // settings are in place.
    if (mode == "infra") {
        eval_va("ifconfig", radio, "0.0.0.0", "down");
        sleep(1);
        eval_va("ifconfig", radio, "0.0.0.0", "up");
    }
}

// Goes by the interfaces that exist, not by the settings, so one whose setting has since been
// removed is still taken down if it has a standard name such as "wlan0.3".
void deconfigure_legacy_radio(int n) {
    const std::string radio = radio_ifname(n);
    auto down = [](const std::string &ifname) {
        br_del_interface("br0", ifname);
        eval_va("ifconfig", ifname, "down");
    };
    for (int i = 0; i <= 9; ++i) {
        const std::string wds = radio + ".wds" + std::to_string(i);
        if (ifexists(wds)) down(wds);
    }
    if (ifexists(radio)) down(radio);
    // The names are collected while everything still exists; the destroy commands follow once the
    // interfaces are down.
    std::vector<std::string> vifs;
    for (int i = 1; i <= 9; ++i) {
        const std::string vif = radio + "." + std::to_string(i);
        if (!ifexists(vif)) continue;
        eval_va("ifconfig", vif, "down");
        vifs.push_back(vif);
    }
    eval_va("wlanconfig", radio, "destroy");
    for (const std::string &vif : vifs)
        eval_va("wlanconfig", vif, "destroy");
}
