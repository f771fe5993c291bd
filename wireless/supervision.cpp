// Supervision of the per-interface daemons of the legacy radios (hostapd for
// access points, wpa_supplicant for stations): mode 0 checks, 1 restarts,
// 2 restarts when needed. The pid files the daemons write are the only
// record; a pid is trusted only while /proc shows that daemon under it.
#include <csignal>
#include <optional>
#include <string>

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

enum supervision_mode { check_only = 0, forced = 1, if_needed = 2 };

bool station_type(const std::string &ifname) {
    return one_of(nvram_safe_get(ifname + "_mode"),
                  {"mesh", "sta", "wdssta", "wdssta_mtik", "infra"});
}

// The pid a pid file holds: nothing without the file, 0 when it holds no
// decimal number.
std::optional<int> stored_pid(const std::string &path) {
    std::string text;
    if (!read_file_limited(path, 32, text)) return std::nullopt;
    text = text.substr(0, text.find('\n'));
    chomp(text);
    std::optional<uint64_t> pid = parse_unsigned(text, 4194304); // the kernel's pid_max
    return pid ? static_cast<int>(*pid) : 0;
}

// A pid is that daemon only when it is no early process and /proc shows the
// daemon running under it.
bool runs_daemon(int pid, const char *daemon) {
    return pid > 1 && process_is(pid, daemon);
}

void wan_boot() {
    eval_va("startservice", "wan_boot", "-f");
}

// A station may carry the WAN: all of wireless and the WAN start again.
constexpr step reconfigure_steps[] = {
    {"start_deconfigurewifi", start_deconfigurewifi},
    {"start_configurewifi", start_configurewifi},
    {"start_wan_boot", wan_boot},
};

void unbridged_address(const std::string &ifname) {
    if (nvram_match(ifname + "_bridged", "0")) own_address(ifname);
}

void restart_hostapd(const std::string &ifname) {
    launch_hostapd({"/tmp/" + ifname + "_hostap.conf"}, ifname.c_str());
    if (nvram_match(ifname + "_mode", "sta")) return;
    unbridged_address(ifname);
    for (const std::string &vif : vif_names(ifname))
        if (usable_ifname(vif, ifname + "_vifs")) unbridged_address(vif);
}

// True when all of wireless was configured anew, which ends the walk.
bool check_wireless_daemon(const std::string &ifname, int mode) {
    const bool station = station_type(ifname);
    const char *daemon = station ? "wpa_supplicant" : "hostapd";
    const std::optional<int> stored =
        stored_pid("/var/run/" + ifname + (station ? "_wpa_supplicant.pid" : "_hostapd.pid"));
    if (!stored && mode == if_needed) mode = forced;
    if (!stored && mode != forced) return false;
    const int pid = stored.value_or(0);
    if (pid >= 1) {
        if (mode == forced) {
            if (runs_daemon(pid, daemon)) signal_process(pid, SIGKILL);
        } else if (runs_daemon(pid, daemon)) {
            return false;
        }
    } else if (mode != forced) {
        return false;
    }
    if (mode == forced)
        qz_loginfo(daemon, "daemon on %s with pid %d is forced to be restarted....", ifname.c_str(),
                   pid);
    else
        qz_loginfo(daemon, "daemon on %s with pid %d died, restarting....", ifname.c_str(), pid);
    if (station) {
        run_steps(reconfigure_steps);
        return true;
    }
    restart_hostapd(ifname);
    return false;
}

} // namespace

void check_wireless_daemons(int mode) {
    for (int n = 0; n < getdevicecount(); ++n) {
        const std::string radio = radio_ifname(n);
        if (nvram_match(radio + "_net_mode", "disabled") || is_mac80211(radio)) continue;
        if (check_wireless_daemon(radio, mode)) return;
        for (const std::string &vif : vif_names(radio)) {
            if (!usable_ifname(vif, radio + "_vifs") || !enabled_vif(vif)) continue;
            if (check_wireless_daemon(vif, mode)) return;
        }
    }
}
