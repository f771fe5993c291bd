// The radios from the settings: each radio's interfaces by mode, its hostapd
// or supplicant file, one shared hostapd for every access point, the
// supplicants, the bridges, the WDS links and the second bridge br1.
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/radio_iface.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

constexpr char debugfs[] = "/sys/kernel/debug/ieee80211/";

// The virtual interface of a station radio that serves as its access point:
// the first enabled one in mode "ap" or "wdsap", else the last enabled one;
// its 1-based position, 0 when none.
int ap_vif_index(const std::string &radio) {
    // `last` follows every enabled interface, `index` only an access point. Enabled modes sta, ap,
    // sta give 2, as the loop stops at the ap; sta, mesh give 2 through the fallback.
    int index = 0, last = 0;
    const std::vector<std::string> vifs = vif_names(radio);
    for (size_t i = 0; i < vifs.size(); ++i) {
        if (!enabled_vif(vifs[i])) continue;
        last = static_cast<int>(i) + 1;
        const std::string mode = nvram_safe_get(vifs[i] + "_mode");
        if (mode == "ap" || mode == "wdsap") {
            index = last;
            break;
        }
    }
    return index ? index : last;
}

// Builds the command line as separate arguments, so no shell splits the names. The bridge is
// passed only when its name passes usable_ifname; otherwise the supplicant starts without -b. An
// empty `hostapd_ctrl` leaves out -H, the control socket of the hostapd to work with.
void start_supplicant(const std::string &ifname, bool pidfile, bool bridge,
                      const std::string &flags, const std::string &hostapd_ctrl) {
    std::vector<std::string> argv{"wpa_supplicant"};
    if (pidfile) argv.insert(argv.end(), {"-P", "/var/run/" + ifname + "_wpa_supplicant.pid"});
    if (bridge) {
        const std::string br = getBridge(ifname);
        if (usable_ifname(br, ifname + "_bridged")) argv.insert(argv.end(), {"-b", br});
    }
    argv.insert(argv.end(), {flags, "-Dnl80211", "-i" + ifname});
    if (!hostapd_ctrl.empty()) argv.insert(argv.end(), {"-H", hostapd_ctrl});
    argv.insert(argv.end(), {"-c", "/tmp/" + ifname + "_wpa_supplicant.conf"});
    log_eval_argv(argv);
}

// iw takes the power in hundredths of a dBm, so the default 16 becomes "1600". std::stoi throws on
// text that is no number, so wl_number has to hand back digits.
std::string txpower(int n) {
    const int dbm = std::stoi(wl_number(radio_ifname(n), "txpwrdbm", 0, 100, "16"));
    return std::to_string(dbm * 100);
}

// Acts only with mac_clone_enable at 1. An empty or all-zero address counts as no clone and passes
// silently, while malformed text is logged and the interface keeps its address.
void clone_mac(const std::string &ifname, const char *key) {
    const std::string mac = nvram_safe_get(key);
    if (!nvram_matchi("mac_clone_enable", 1) || mac.empty() || mac == "00:00:00:00:00:00") return;
    if (valid_mac(mac))
        set_hwaddr(ifname, mac);
    else
        qz_loginfo("wireless", "%s is no MAC, %s keeps its own", key, ifname.c_str());
}

// "iw dev <if> set freq" or "ibss join" arguments after the control channel:
// the width word, and the centre where the word is a width in MHz.
void add_width(std::vector<std::string> &argv, const std::string &radio, int freq) {
    const std::string word = gethtmode(radio);
    argv.push_back(word);
    // NOHT and the HT words are complete by themselves; a centre frequency after them would be a
    // surplus argument to iw.
    if (word == "NOHT" || word.rfind("HT", 0) == 0) return;
    int offset = 1, segment = 0;
    get_channeloffset(radio, &offset, &segment);
    // The segment counts steps of 5 MHz from the control channel and the offset gives their
    // direction: 5180 with offset 1 and segment 6 gives 5180 + 30 = 5210.
    argv.push_back(std::to_string(freq + offset * segment * 5));
    if (nvram_match(radio + "_channelbw", "80+80")) argv.push_back("5775");
}

bool psk_secured(const std::string &ifname) {
    return akm_has_any(ifname, {"psk", "psk2", "psk3"});
}

// Creates wlan<n> in the type its mode asks for; true when it was made an
// ad-hoc (IBSS) interface.
bool create_main_interface(int n, const std::string &mode) {
    const std::string radio = radio_ifname(n), phy = radio_phy(n);
    std::vector<std::string> add{"iw", "phy", phy, "interface", "add", radio, "type"};
    if (is_ap_mode(mode) || mode == "sta" || mode == "wet" || mode == "wdssta" ||
        mode == "wdssta_mtik") {
        // Access point modes start as managed as well; hostapd switches the interface to AP type
        // when it takes it over.
        add.push_back("managed");
        if (mode == "wdssta") add.insert(add.end(), {"4addr", "on", "mtikwds", "off"});
        if (mode == "wdssta_mtik") add.insert(add.end(), {"4addr", "on", "mtikwds", "on"});
        _evalpid(add, nullptr, 0, nullptr);
        return false;
    }
    const int freq = nvram_geti(radio + "_channel");
    const std::string ssid = wl_get(radio, "ssid");
    if (mode == "mesh") {
        add.push_back("mp");
        // Only a mesh without a PSK gets its mesh_id on the command line. A secured one is left to
        // the supplicant, which is started for mesh mode in either case.
        if (!psk_secured(radio)) add.insert(add.end(), {"mesh_id", ssid});
        _evalpid(add, nullptr, 0, nullptr);
        std::vector<std::string> set{"iw", "dev", radio, "set", "freq", std::to_string(freq)};
        add_width(set, radio, freq);
        _evalpid(set, nullptr, 0, nullptr);
        return false;
    }
    // Every mode not handled above ends here, so an unknown mode text also makes an ad-hoc
    // interface.
    add.push_back("ibss");
    _evalpid(add, nullptr, 0, nullptr);
    // The join needs a running interface, so it has to be brought up before the next command.
    eval_va("ifconfig", radio, "up");
    std::vector<std::string> join{"iw", "dev", radio, "ibss", "join", ssid, std::to_string(freq)};
    add_width(join, radio, freq);
    _evalpid(join, nullptr, 0, nullptr);
    return true;
}

// The settings count only when both are filled in; with one missing, all available antennas are
// used. Each value is limited by plain number comparison: 7 with 3 available becomes 3.
void set_antennas(const std::string &radio) {
    const int avail_rx = mac80211_get_avail_rx_antenna(radio);
    const int avail_tx = mac80211_get_avail_tx_antenna(radio);
    int rx = avail_rx, tx = avail_tx;
    if (!nvram_empty(radio + "_rxantenna") && !nvram_empty(radio + "_txantenna")) {
        rx = nvram_geti(radio + "_rxantenna");
        tx = nvram_geti(radio + "_txantenna");
        bool reduced = false;
        if (rx > avail_rx) rx = avail_rx, reduced = true;
        if (tx > avail_tx) tx = avail_tx, reduced = true;
        // A lowered value is stored back, so the settings show what the radio really uses. Both
        // keys are rewritten even if only one changed.
        if (reduced) {
            nvram_seti(radio + "_txantenna", tx);
            nvram_seti(radio + "_rxantenna", rx);
        }
    }
    mac80211_set_antennas(radio, tx, rx);
}

// Keeps an address already stored. It reads from the interface, so it has to run after
// create_main_interface; when the read fails the setting stays empty.
void fill_radio_mac(const std::string &radio) {
    if (!nvram_empty(radio + "_hwaddr")) return;
    unsigned char mac[6];
    if (wl_hwaddr(radio, mac) >= 0) nvram_set(radio + "_hwaddr", ether_etoa(mac));
}

// The virtual interfaces of radio n. A station radio's first access point
// opens the hostapd file (`opens` is set on entry then); so does the next one
// when a BSS is left out. True when a BSS was written.
bool configure_vifs(int n, bool opens) {
    const std::string radio = radio_ifname(n), phy = radio_phy(n);
    // With `opens` false the main interface has already written its BSS, so the file is worth
    // launching even if no virtual interface adds one.
    bool written = !opens;
    const std::vector<std::string> vifs = vif_names(radio);
    for (size_t i = 0; i < vifs.size(); ++i) {
        const std::string &vif = vifs[i];
        const std::string mode = nvram_safe_get(vif + "_mode");
        if (mode == "disabled" || !usable_ifname(vif, radio + "_vifs")) continue;
        if (mode == "mesh") {
            std::vector<std::string> add{"iw", "phy", phy, "interface", "add", vif, "type", "mp"};
            if (!psk_secured(vif)) add.insert(add.end(), {"mesh_id", wl_get(vif, "ssid")});
            _evalpid(add, nullptr, 0, nullptr);
            write_supplicant_config(vif, false);
        } else {
            // Only the interface that opens the file is made here; hostapd creates those of the
            // further BSS entries itself. If the first write fails, `opens` stays set and the next
            // interface is created and tried as the opener.
            if (opens) eval_va("iw", "phy", phy, "interface", "add", vif, "type", "managed");
            // The position is 1-based because 0 stands for the radio's own BSS, as in
            // configure_single_ath9k.
            if (write_hostapd_config(radio, opens, static_cast<int>(i) + 1)) {
                opens = false;
                written = true;
            }
        }
        set_compression(vif);
        setRTS(vif);
    }
    return written;
}

// The supplicant the radio's own mode asks for (steps before hostapd runs).
void early_supplicant(int n, const std::string &mode) {
    const std::string radio = radio_ifname(n);
    const std::string flags = supplicant_flags(radio);
    // tdma runs without a supplicant. Of the other modes, only the bridging station modes and mesh
    // may pass a bridge; plain sta never does.
    if (mode == "tdma") return;
    const bool bridge_mode = mode == "wdssta" || mode == "wdssta_mtik" || mode == "wet";
    start_supplicant(radio, true, (bridge_mode || mode == "mesh") && is_bridged(radio), flags, "");
}

// Second pass over a radio, run after the shared hostapd was launched. Legacy and disabled radios
// are skipped, so their interfaces get no address or WDS link from here.
void post_start(int n) {
    const std::string radio = radio_ifname(n), phy = radio_phy(n);
    if (!is_mac80211(radio) || nvram_match(radio + "_net_mode", "disabled")) return;
    const std::string mode = wl_value(radio + "_mode", "ap");
    const std::string flags = supplicant_flags(radio);
    const std::vector<std::string> vifs = vif_names(radio);
    if (is_station_mode(mode) && !vifs.empty()) {
        const int index = ap_vif_index(radio);
        // These are the station radios whose supplicant configure_single_ath9k held back, because
        // it attaches to hostapd's control socket. mesh and infra were started there already and
        // would otherwise run twice. An index of 0 means no access point, and early_supplicant has
        // done the work.
        if (index > 0 && mode != "mesh" && mode != "infra" &&
            valid_ifname(vifs[static_cast<size_t>(index) - 1])) {
            const bool bridge_mode = mode == "wdssta" || mode == "wdssta_mtik" || mode == "wet";
            start_supplicant(radio, true, bridge_mode && is_bridged(radio), flags,
                             "/var/run/hostapd/" + vifs[static_cast<size_t>(index) - 1]);
        }
    }
    radio_address(radio, mode == "sta");
    for (const std::string &vif : vifs) {
        const std::string vmode = nvram_safe_get(vif + "_mode");
        if (vmode == "disabled" || !valid_ifname(vif)) continue;
        // Virtual interfaces run without a pid file and take the flags of their radio, not flags
        // of their own.
        if (vmode == "mesh" || vmode == "infra")
            start_supplicant(vif, false, is_bridged(vif), flags, "");
        vif_address(vif);
    }
    if (is_ap_mode(mode))
        for (int m = 1; m <= 10; ++m) {
            const std::string prefix = radio + "_wds" + std::to_string(m);
            const std::string ifname = nvram_safe_get(prefix + "_if");
            const std::string peer = nvram_safe_get(prefix + "_hwaddr");
            // Only an enable value of 0 skips the link here; which of the values 1 to 3 applies is
            // decided later by wds_link.
            if (ifname.empty() || nvram_matchi(prefix + "_enable", 0) || peer.empty()) continue;
            if (!usable_ifname(ifname, prefix + "_if")) continue;
            if (!valid_mac(peer)) {
                qz_loginfo("wireless", "%s_hwaddr is no MAC, WDS link left out", prefix.c_str());
                continue;
            }
            // Create, set the peer, then bring up: the link cannot run without knowing its peer.
            // It comes up without an address, and wds_link then takes it down and sets it up for
            // its mode.
            eval_va("iw", "phy", phy, "interface", "add", ifname, "type", "wds");
            eval_va("iw", "dev", ifname, "set", "peer", peer);
            eval_va("ifconfig", ifname, "0.0.0.0", "up");
        }
    eval_va("iw", "dev", radio, "set", "txpower", "fixed", txpower(n));
    if (is_ath9k(radio))
        writeproc(debugfs + phy + "/ath9k/ani", wl_number(radio, "intmit", -1, 1, "1"));
    if (has_airtime_fairness(radio))
        writeproc(debugfs + phy + "/airtime_flags", wl_int(radio + "_atf", 1) == 1 ? "3" : "0");
}

// br1 is a single bridge for all radios. Each radio that enables it deletes and rebuilds it, so
// the last enabled radio decides its address. This must come before wds_links, since a rebuild
// drops the ports added earlier. Missing settings get their defaults even when br1 is off.
void second_bridge(int n) {
    const std::string radio = radio_ifname(n);
    if (!nvram_exists(radio + "_br1_enable")) nvram_set(radio + "_br1_enable", "0");
    if (!nvram_exists(radio + "_br1_ipaddr")) nvram_set(radio + "_br1_ipaddr", "0.0.0.0");
    if (!nvram_exists(radio + "_br1_netmask")) nvram_set(radio + "_br1_netmask", "255.255.255.0");
    if (!nvram_matchi(radio + "_br1_enable", 1)) return;
    // A bridge can only be deleted while it is down.
    ifconfig("br1", 0, nullptr, nullptr);
    br_del_bridge("br1");
    br_add_bridge("br1");
    br_set_stp_state("br1", getBridgeSTP("br1"));
    br_set_bridge_max_age("br1", getBridgeMaxAge("br1"));
    br_set_bridge_forward_delay("br1", getBridgeForwardDelay("br1"));
    const std::string addr = nvram_safe_get(radio + "_br1_ipaddr");
    const std::string mask = nvram_safe_get(radio + "_br1_netmask");
    if (addr == "0.0.0.0") return;
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        qz_loginfo("wireless", "%s_br1_ipaddr/_netmask is no address, br1 left without one",
                   radio.c_str());
        return;
    }
    ifconfig("br1", IFUP, addr.c_str(), mask.c_str());
    br_set_stp_state("br1", getBridgeSTP("br1"));
}

// The enable value picks the use of the link: 1 gives it its own address, 2 puts it into br1, 3
// into the bridge getBridge names. Anything else leaves it down.
void wds_link(int n, int m) {
    const std::string radio = radio_ifname(n);
    const std::string prefix = radio + "_wds" + std::to_string(m);
    if (!nvram_exists(prefix + "_enable")) nvram_set(prefix + "_enable", "0");
    const std::string ifname = nvram_safe_get(prefix + "_if");
    if (ifname.empty() || !usable_ifname(ifname, prefix + "_if")) return;
    // Taking the link down first means that each early return below leaves it down, whatever an
    // earlier run had set.
    ifconfig(ifname, 0, nullptr, nullptr);
    switch (nvram_geti(prefix + "_enable")) {
    case 1: {
        const std::string addr = nvram_safe_get(prefix + "_ipaddr");
        const std::string mask = nvram_safe_get(prefix + "_netmask");
        const std::string bcast = get_broadcast(addr, mask);
        if (bcast.empty() || !valid_netmask(mask)) {
            qz_loginfo("wireless", "%s_ipaddr/_netmask is no address, %s left down", prefix.c_str(),
                       ifname.c_str());
            return;
        }
        eval_va("ifconfig", ifname, addr, "broadcast", bcast, "netmask", mask, "up");
        break;
    }
    case 2:
        // Depends on this radio's own br1 switch, the same one that makes second_bridge build br1.
        if (!nvram_matchi(radio + "_br1_enable", 1)) return;
        eval_va("ifconfig", ifname, "up");
        br_add_interface("br1", ifname);
        break;
    case 3: {
        ifconfig(ifname, IFUP, nullptr, nullptr);
        const std::string bridge = getBridge(ifname);
        if (usable_ifname(bridge, prefix + "_if")) br_add_interface(bridge, ifname);
        break;
    }
    default:
        break;
    }
}

// "00" is the world domain; going through it first makes the country code apply from a neutral
// state instead of on top of the previous country.
void set_regulatory_domain() {
    const std::string code = regulatory_code();
    eval_va("iw", "reg", "set", "00");
    eval_va("iw", "reg", "set", code);
}

} // namespace

// Expects the old interfaces to be gone already. It starts no hostapd: it appends the radio's file
// to `hostapd_files`, and the caller launches one daemon for the whole list. A legacy radio goes
// to configure_legacy_radio, and a disabled one gets no interface.
void configure_single_ath9k(int n, std::vector<std::string> &hostapd_files) {
    const std::string radio = radio_ifname(n), phy = radio_phy(n);
    radio_led(radio, 17, 18, 1);
    if (!is_mac80211(radio)) {
        configure_legacy_radio(n);
    } else {
        qz_debug(2, "mac80211: start %s", "configure_single_ath9k");
        fprintf(stderr, "ath9k configure_single: phy%d wlan%d\n", get_ath9k_phy_idx(n), n);
        radio_led(radio, 11, 12, 1);
        if (!nvram_match(radio + "_net_mode", "disabled")) {
            radio_led(radio, 11, 12, 0);
            writeproc(debugfs + phy + "/turboqam",
                      nvram_match(radio + "_turbo_qam", "1") ? "1" : "0");
            // Antennas are set while the radio has no running interface, since mac80211 refuses
            // the change afterwards. The calls below that name the radio need the interface
            // create_main_interface makes.
            set_antennas(radio);
            const std::string mode = wl_value(radio + "_mode", "ap");
            const bool adhoc = create_main_interface(n, mode);
            fill_radio_mac(radio);
            const int distance = wl_int(radio + "_distance", 500);
            // Zero or a negative distance selects iw's automatic setting; 2000 is passed on as
            // "2000".
            eval_va("iw", "phy", phy, "set", "distance",
                    distance <= 0 ? std::string("auto") : std::to_string(distance));
            eval_va("iw", "dev", radio, "set", "power_save", "off");
            setRTS(radio);

            const bool station = is_station_mode(mode);
            bool written = false;
            if (station) {
                clone_mac(radio, mode == "sta" ? "def_hwaddr" : "def_whwaddr");
                write_supplicant_config(radio, adhoc);
            } else {
                written = write_hostapd_config(radio, true, 0);
            }
            // The main interface opens the file unless it is a station or
            // its own BSS was left out.
            written = configure_vifs(n, !written) || written;
            set_compression(radio);

            // ath9k's width switch knows 5, 10 and 20 MHz; wider channels run on 20.
            const int bw =
                nvram_match(radio + "_channelbw", "80+80") ? 80 : wl_int(radio + "_channelbw", 20);
            writeproc(debugfs + phy + "/ath9k/chanbw", std::to_string(bw < 2    ? 2
                                                                      : bw > 20 ? 20
                                                                                : bw));
            eval_va("iw", "phy", phy, "set", "txpower", "fixed", txpower(n));
            const std::string file = "/tmp/" + radio + "_hostap.conf";
            // Three cases: an access point radio only hands in its file; a station with an access
            // point beside it also hands in its file, and its supplicant waits for post_start
            // unless the mode is mesh or infra; a station alone starts its supplicant now.
            if (!station) {
                if (written) hostapd_files.push_back(file);
            } else if (!vif_names(radio).empty() && ap_vif_index(radio) > 0) {
                if (written) hostapd_files.push_back(file);
                if (mode == "mesh" || mode == "infra")
                    start_supplicant(radio, true, is_bridged(radio), supplicant_flags(radio), "");
            } else {
                early_supplicant(n, mode);
            }
        }
        qz_debug(2, "mac80211: leave %s", "configure_single_ath9k");
    }
    // Written on every path, for legacy and disabled radios too, so the marker says that the radio
    // was processed, not that it is on the air.
    write_file_atomic("/tmp/" + radio + "_configured", "", 0644);
}

// The steps of one configuration run, in their fixed order; what a step
// finds is kept for the later ones.
namespace {

// `domain_set` tells the later regulatory step whether a mac80211 radio was found; `hostapd_files`
// is filled by configure_radios and read by shared_hostapd.
struct configure_run {
    bool domain_set = false;
    std::vector<std::string> hostapd_files;
};
configure_run run;

int radio_count() {
    return getdevicecount();
}

void tear_down() {
    invalidate_channelcache();
    start_deconfigurewifi();
    mac80211autochannel_cleanup();
}

void regulatory_domain() {
    // The domain belongs to the whole system, so the first mac80211 radio sets it and ends the
    // loop. adjust_regulatory then runs for each radio, legacy ones included.
    for (int n = 0; n < radio_count() && !run.domain_set; ++n)
        if (is_mac80211(radio_ifname(n))) {
            set_regulatory_domain();
            run.domain_set = true;
        }
    for (int n = 0; n < radio_count(); ++n)
        adjust_regulatory(n);
}

// Highest radio first; each adds its hostapd file.
void configure_radios() {
    // With two radios the list holds the file of wlan1 before that of wlan0. The old marker goes
    // first, so a marker present during the run means that this radio is done.
    for (int n = radio_count() - 1; n >= 0; --n) {
        remove_file("/tmp/" + radio_ifname(n) + "_configured");
        configure_single_ath9k(n, run.hostapd_files);
    }
}

// One hostapd for every radio's file, once all of them are written.
void shared_hostapd() {
    if (!run.hostapd_files.empty()) launch_hostapd(run.hostapd_files, nullptr);
}

// Repeats the domain once hostapd has been launched, and does nothing when only legacy radios
// exist.
void regulatory_domain_again() {
    if (!run.domain_set) return;
    set_regulatory_domain();
    for (int n = 0; n < radio_count(); ++n)
        adjust_regulatory(n);
}

// Follows the second domain change, because the domain in force limits the power a radio accepts.
void transmit_power() {
    for (int n = 0; n < radio_count(); ++n)
        eval_va("iw", "phy", radio_phy(n), "set", "txpower", "fixed", txpower(n));
}

// Addresses, bridges and the supplicants that attach to hostapd.
void post_start_radios() {
    for (int n = 0; n < radio_count(); ++n)
        post_start(n);
    invalidate_channelcache();
    killall("roaming_daemon", SIGKILL);
}

void second_bridges() {
    for (int n = 0; n < radio_count(); ++n)
        second_bridge(n);
}

void wds_links() {
    for (int n = 0; n < radio_count(); ++n)
        for (int m = 1; m <= 10; ++m)
            wds_link(n, m);
}

// Reads wlan0 only after configure_radios has created it and clone_mac may have changed its
// address, so wl0_hwaddr records the address in use.
void lan_mac_and_leds() {
    std::string mac;
    get_hwaddr("wlan0", mac);
    nvram_set("wl0_hwaddr", mac);
    apply_lan_mac(nvram_safe_get("lan_ifname"));
    eval_va_silence("startservice", "resetleds", "-f");
    sync_multicast_to_unicast();
}

// The order matters: interfaces are torn down before new ones are made, files are written before
// hostapd reads them, hostapd runs before the supplicants attach to it, and br1 exists before WDS
// links join it.
constexpr step configure_steps[] = {
    {"start_wifi_drivers", start_wifi_drivers},
    {"deconfigure_radios", tear_down},
    {"regulatory_domain", regulatory_domain},
    {"configure_radios", configure_radios},
    {"launch_hostapd", shared_hostapd},
    {"regulatory_domain_again", regulatory_domain_again},
    {"transmit_power", transmit_power},
    {"post_start_radios", post_start_radios},
    {"second_bridges", second_bridges},
    {"wds_links", wds_links},
    {"lan_mac_and_leds", lan_mac_and_leds},
};

} // namespace

void start_configurewifi() {
    // Clears what an earlier run in the same process left; otherwise its hostapd files would be
    // launched again.
    run = {};
    run_steps(configure_steps);
}
