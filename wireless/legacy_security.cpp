// Security of the older driver's interfaces: an access point's own hostapd
// (WEP or WPA, driver "madwifi") or the RADIUS MAC authentication daemon, and
// a station's own wpa_supplicant (driver "wext").
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "wireless/conf_lines.h"
#include "wireless/hostapd_blocks.h"
#include "wireless/legacy.h"
#include "wireless/radio_iface.h"
#include "wireless/supplicant_lines.h"
#include "wireless/wireless.h"
#include "wireless/wl_settings.h"

namespace {

// Both entry points below hand this to insmod as one space-separated list.
constexpr char crypto_modules[] = "crypto_hash crypto_null aead ctr ccm cmac";

// An access point whose security is missing would serve everyone: it stays
// down instead.
void refuse_open(const std::string &ifname, const std::string &why) {
    qz_loginfo("hostapd", "%s: %s, interface left down", ifname.c_str(), why.c_str());
    ifconfig(ifname, 0, nullptr, nullptr);
}

// The file is readable by its owner only because conf can hold WEP keys or WPA secrets. If the
// write fails, hostapd is not launched and the interface goes down, as it does for a missing key.
void start_own_hostapd(const std::string &ifname, const std::string &conf) {
    const std::string path = "/tmp/" + ifname + "_hostap.conf";
    if (write_file_atomic(path, conf, 0600) != 0) {
        refuse_open(ifname, "cannot write " + path);
        return;
    }
    launch_hostapd({path}, ifname.c_str());
}

// The whole configuration is built in memory first. When wep_lines finds no usable key, the
// function ends before a file is written or hostapd is launched.
void wep_access_point(const std::string &ifname) {
    wl_bss_leds(ifname);
    std::string out;
    put_setting(out, "interface", ifname);
    bridge_line(out, ifname);
    put_line(out, "driver=madwifi");
    put_line(out, "logger_syslog=-1");
    put_line(out, "logger_syslog_level=2");
    put_line(out, "logger_stdout=-1");
    put_line(out, "logger_stdout_level=2");
    put_line(out, "debug=0");
    if (!wep_lines(out, ifname)) return refuse_open(ifname, "no usable WEP key");
    start_own_hostapd(ifname, out);
}

void wpa_access_point(const std::string &ifname) {
    std::string out;
    put_setting(out, "interface", ifname);
    put_line(out, "driver=madwifi");
    if (!write_wpa_settings(out, ifname, true)) return refuse_open(ifname, "no usable WPA setting");
    // The user's own lines go in after all generated ones, with an empty line between them.
    out += '\n';
    user_config_lines(out, ifname);
    start_own_hostapd(ifname, out);
}

// The daemon's command line is fixed; the shared secret is masked where the
// line is logged.
void radius_mac_authentication(const std::string &ifname) {
    // All three settings are checked before the command line is built, and a bad one takes the
    // interface down instead of starting the daemon with it.
    const std::string server = nvram_safe_get(ifname + "_radius_ipaddr");
    const std::string port = nvram_safe_get(ifname + "_radius_port");
    const std::string secret = nvram_safe_get(ifname + "_radius_key");
    if (!valid_server_address(server))
        return refuse_open(ifname, ifname + "_radius_ipaddr is no server address");
    if (!valid_port(port)) return refuse_open(ifname, ifname + "_radius_port is no port");
    if (secret.empty() || has_control_chars(secret))
        return refuse_open(ifname, ifname + "_radius_key is empty or holds a control character");
    std::vector<std::string> argv{"olvex-radauth"};
    static const char *const formats[] = {"-n1", "-n2", "-n3"};
    const int format = nvram_geti(ifname + "_radmactype");
    // The setting counts from 0 and the daemon's flags from 1, so a value of 2 gives "-n3". Any
    // other number adds no flag and the daemon starts without one.
    if (format >= 0 && format <= 2) argv.push_back(formats[format]);
    argv.insert(argv.end(), {ifname, server, port});
    // The index of the secret depends on whether a format flag was added: with "-n1" the list
    // holds five entries here and the secret becomes argv[5], without it argv[4]. Take the size
    // right before the secret is inserted, or the log masks the wrong argument and shows the
    // secret.
    const size_t secret_at = argv.size();
    argv.insert(argv.end(), {secret, "1", "1", "0"});
    pid_t pid = 0;
    _log_evalpid_masked(argv, secret_at, nullptr, 0, &pid);
}

// The one source of the path: setup_legacy_supplicant writes this file, removes it on failure and
// passes it to wpa_supplicant with "-c", so the three must agree.
std::string supplicant_conf(const std::string &ifname) {
    return "/tmp/" + ifname + "_wpa_supplicant.conf";
}

// Settings that stand outside any network block, so they are written before the first "network={".
// The PSK and EAP configurations share them; open_or_wep_network writes a shorter head of its own,
// since key_mgmt=NONE involves no EAPOL exchange.
void global_lines(std::string &out, const std::string &ifname) {
    put_line(out, "ctrl_interface=/var/run/wpa_supplicant");
    put_line(out, "ap_scan=1");
    put_line(out, "fast_reauth=1");
    put_setting(out, "eapol_version", wl_number(ifname, "eapol_version", 1, 2, "1"));
}

// Appends a complete configuration to out and returns true. The key is checked before anything is
// appended, but a failing SSID line leaves a half-written block in out, so the caller must drop
// the text when the result is false.
bool psk_network(std::string &out, const std::string &ifname, const std::string &ssid) {
    const bool psk = akm_has(ifname, "psk"), psk2 = akm_has(ifname, "psk2");
    const std::string key = wl_get(ifname, "wpa_psk");
    if (!valid_wpa_key(key))
        return refuse_station(ifname, ifname + "_wpa_psk is neither a passphrase of 8-63 "
                                               "characters nor 64 hexadecimal digits");
    global_lines(out, ifname);
    put_line(out, "network={");
    if (!supplicant_ssid_line(out, ifname, ssid)) return false;
    supplicant_bssid_line(out, ifname);
    // Makes wpa_supplicant probe for this SSID by name, which finds access points that hide it in
    // their beacons.
    put_line(out, "\tscan_ssid=1");
    put_line(out, "\tkey_mgmt=WPA-PSK ");
    supplicant_cipher_lines(out, ifname, false);
    // The caller gets here with psk, psk2 or both set. Both give "WPA RSN", psk2 alone gives
    // "RSN", and the last branch is therefore psk alone.
    if (psk2)
        put_line(out, psk ? "\tproto=WPA RSN" : "\tproto=RSN");
    else
        put_line(out, "\tproto=WPA");
    // The quotes decide how wpa_supplicant reads the value: unquoted it is the 256-bit key in
    // hexadecimal, quoted it is a passphrase to derive the key from. A passphrase has at most 63
    // characters, so a length of 64 can only be the hexadecimal form.
    if (key.size() == 64)
        put_setting(out, "\tpsk", key);
    else
        out += strprintf("\tpsk=\"%s\"\n", key.c_str());
    put_line(out, "}");
    return true;
}

// WEP keys are numbered from 0 in the order they are set, so the transmit
// index names the slot its key was given.
bool open_or_wep_network(std::string &out, const std::string &ifname, const std::string &ssid) {
    const bool wep = akm_has(ifname, "wep");
    std::string keys;
    int tx_slot = -1;
    if (wep) {
        // An empty result means success, with keys and tx_slot filled in; otherwise it is the
        // reason to log. This runs before out is touched, and an open network skips it, leaving
        // tx_slot at -1 and unused.
        const std::string why = wep_keys(ifname, keys, tx_slot, true);
        if (!why.empty()) return refuse_station(ifname, why);
    }
    put_line(out, "ctrl_interface=/var/run/wpa_supplicant");
    put_line(out, "ap_scan=1");
    put_line(out, "network={");
    if (!supplicant_ssid_line(out, ifname, ssid)) return false;
    supplicant_bssid_line(out, ifname);
    put_line(out, "\tscan_ssid=1");
    put_line(out, "\tkey_mgmt=NONE");
    if (wep) supplicant_wep_lines(out, ifname, keys, tx_slot);
    put_line(out, "}");
    return true;
}

} // namespace

void setup_legacy_ap_security(const std::string &ifname) {
    const std::string akm = nvram_safe_get(ifname + "_akm");
    // The exact value "8021X" is left alone: no modules are loaded and no daemon is started from
    // here.
    if (akm == "8021X") return;
    insmod(crypto_modules);
    // WEP is tested first, so a setting that lists wep along with a WPA mode gets the WEP
    // configuration.
    if (akm_has(ifname, "wep")) {
        wep_access_point(ifname);
    } else if (akm_has_any(ifname,
                           {"psk2", "psk2-sha256", "psk", "psk3", "wpa", "wpa2", "wpa2-sha256",
                            "wpa2-sha384", "wpa3", "wpa3-192", "wpa3-128"})) {
        wpa_access_point(ifname);
    } else if (akm == "radius") {
        radius_mac_authentication(ifname);
    } else {
        eval_va("iwconfig", ifname, "key", "off");
    }
}

// Builds the configuration in memory according to the interface's akm, writes it, then starts
// wpa_supplicant on it. A null or unusable interface name ends it at once, and a null SSID
// argument falls back to the stored setting.
void setup_legacy_supplicant(const char *ifname_arg, const char *ssid_arg) {
    if (!ifname_arg || !usable_ifname(ifname_arg, "supplicant interface")) return;
    const std::string ifname = ifname_arg;
    const std::string ssid = ssid_arg ? line_value(ssid_arg) : wl_get(ifname, "ssid");
    const bool psk = akm_has(ifname, "psk"), psk2 = akm_has(ifname, "psk2");
    if (psk) nvram_set(ifname + "_psk", "1");
    if (psk2) nvram_set(ifname + "_psk2", "1");
    insmod(crypto_modules);

    std::string out;
    bool ok = false, eap = false;
    // An unset akm counts as "disabled" and so leads to an open network. The psk and EAP tests
    // come first, so they win over wep when several are listed.
    const std::string akm = wl_value(ifname + "_akm", "disabled");
    if (psk || psk2) {
        wl_bss_leds(ifname);
        ok = psk_network(out, ifname, ssid);
    } else if (akm_has_any(ifname, {"leap", "peap", "tls", "ttls"})) {
        wl_bss_leds(ifname);
        global_lines(out, ifname);
        ok = write_eap_networks(out, ifname, ssid.c_str(), false);
        eap = true;
    } else if (akm == "disabled" || akm_has(ifname, "wep")) {
        if (akm_has(ifname, "wep")) wl_bss_leds(ifname);
        ok = open_or_wep_network(out, ifname, ssid);
    } else {
        return;
    }
    // Removes the file of an earlier run as well, so no outdated configuration stays behind under
    // this name. The partial text in out is dropped and no supplicant is started.
    if (!ok) {
        remove_file(supplicant_conf(ifname));
        return;
    }
    // The user's text follows the closing brace of the generated network block, so it can add
    // further blocks or global settings.
    out += nvram_safe_get(ifname + "_supplicantext");
    if (write_file_atomic(supplicant_conf(ifname), out, 0600) != 0) return;
    if (eap) eval_va("iwpriv", ifname, "hostroaming", "2");

    std::vector<std::string> argv{"wpa_supplicant", "-P",
                                  "/var/run/" + ifname + "_wpa_supplicant.pid"};
    const std::string mode = nvram_safe_get(ifname + "_mode");
    // Once a station interface is a bridge port, received EAPOL frames show up on the bridge
    // device, so wpa_supplicant has to be told its name with "-b". An unusable bridge name only
    // leaves the option out; the supplicant still starts.
    if (nvram_matchi(ifname + "_bridged", 1) && one_of(mode, {"wdssta", "mesh", "wdssta_mtik"})) {
        const std::string bridge = eap ? nvram_safe_get("lan_ifname") : getBridge(ifname);
        if (usable_ifname(bridge, eap ? "lan_ifname" : ifname + "_bridged"))
            argv.insert(argv.end(), {"-b", bridge});
    }
    // The flags always include "-B", which puts wpa_supplicant in the background; the file named
    // with "-P" then holds its process id.
    argv.insert(argv.end(),
                {supplicant_flags(ifname), "-Dwext", "-i" + ifname, "-c", supplicant_conf(ifname)});
    log_eval_argv(argv);
}
