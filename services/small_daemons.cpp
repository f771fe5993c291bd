// Daemons that need nothing but a start condition and a command without
// arguments.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"

namespace {

// Started in the foreground: these daemons put themselves in the background.
void launch_and_wait(const char *program) {
    _log_evalpid({program}, nullptr, 0, nullptr);
}

bool any_radio_timer() {
    for (const char *key : {"radio0_timer_enable", "radio1_timer_enable", "radio2_timer_enable"})
        if (nvram_invmatchi(key, 0)) return true;
    return false;
}

bool any_radio_on() {
    for (const char *key : {"wlan0_net_mode", "wlan1_net_mode", "wlan2_net_mode"})
        if (nvram_invmatch(key, "disabled")) return true;
    return false;
}

} // namespace

void start_wol() {
    stop_wol();
    if (!nvram_matchi("wol_enable", 0)) launch_and_wait("wol");
}

void stop_wol() {
    stop_process("wol", "Wake On LAN Daemon");
    nvram_delstates(wol_deps_keys);
}

void start_nstxd() {
    if (!nvram_matchi("nstxd_enable", 1)) return;
    stop_nstxd();
    log_eval_va("nstxd");
}

void stop_nstxd() {
    stop_process("nstxd", "daemon");
}

void start_process_monitor() {
    if (!nvram_matchi("pmonitor_enable", 0)) launch_and_wait("process_monitor");
}

void stop_process_monitor() {
    stop_process("process_monitor", "daemon");
}

void start_radio_timer() {
    if (any_radio_timer() && any_radio_on()) launch_and_wait("radio_timer");
}

void stop_radio_timer() {
    stop_process("radio_timer", "daemon");
}

void start_watchdog() {
    if (nvram_matchi("disable_watchdog", 1) || pidof("watchdog") > 0) return;
    log_eval_va("watchdog");
}

void stop_watchdog() {
    stop_process("watchdog", "watchdog timer");
}

void start_notifier() {
    if (nvram_match("warn_enabled", "1")) log_eval_va("notifier");
}

void stop_notifier() {
    stop_process("notifier", "conntrack notifier");
}

void start_ttraff() {
    stop_ttraff();
    if (!nvram_matchi("ttraff_enable", 1)) return;
    const bool counted = !nvram_empty("ttraff_iface") ||
                         (nvram_invmatch("wan_proto", "disabled") && getWET().empty());
    if (counted) launch_and_wait("ttraff");
}

void stop_ttraff() {
    stop_process("ttraff", "traffic counter daemon");
    nvram_delstates(ttraff_deps_keys);
}

void start_iptqueue() {
    if (!nvram_matchi("iptqueue_enable", 0)) log_eval_va("iptqueue");
}

void stop_iptqueue() {
    stop_process("iptqueue", "daemon");
}

void start_resetbutton() {
    log_eval_va("resetbutton");
}

void stop_resetbutton() {
    stop_process("resetbutton", "daemon");
}

void start_wland() {
    stop_wland();
    launch_and_wait("wland");
}

void stop_wland() {
    stop_process("wland", "daemon");
}

void stop_ntpc() {
    stop_process("ntpclient", "Network Time Protocol client");
}
