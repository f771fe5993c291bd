// The auxiliary daemons: relays, monitors, buttons, traffic counters, wake-on-LAN.
#pragma once

#include <string_view>

// stop_process, which every stop here uses.
#include "platform/daemon.h"

// Dependency keys: a stop drops the snapshot of its list (notifier keeps it).
inline constexpr char notifier_deps_keys[] = "warn_enabled";
inline constexpr char ttraff_deps_keys[] = "ttraff_enable ttraff_iface wan_proto";
inline constexpr char vncrepeater_deps_keys[] = "vncr_enable";
inline constexpr char wol_deps_keys[] = "wol_enable";

void start_dhcpfwd();
void stop_dhcpfwd();
void start_hwmon();
void stop_hwmon();
void start_igmprt();
void stop_igmprt();
void start_iptqueue();
void stop_iptqueue();
void start_notifier();
void stop_notifier();
void start_nstxd();
void stop_nstxd();
void stop_ntpc();
void start_pppoerelay();
void stop_pppoerelay();
void start_process_monitor();
void stop_process_monitor();
void start_radio_timer();
void stop_radio_timer();
void start_resetbutton();
void stop_resetbutton();
void start_stabridge();
void stop_stabridge();
void start_ttraff();
void stop_ttraff();
void start_upnpd();
void stop_upnpd();
void start_vncrepeater();
void stop_vncrepeater();
void start_watchdog();
void stop_watchdog();
void start_wland();
void stop_wland();
void start_wol();
void stop_wol();
// The process monitor and dynamic DNS restarted after the WAN came up.
void start_wan_service();

// Values checked for a daemon's command line or configuration file: true
// when `value` is one; otherwise it is logged as left out under the
// daemon's `tag` and the setting `key`.
bool aux_ifname(const char *tag, std::string_view key, std::string_view value);
bool aux_ipv4(const char *tag, std::string_view key, std::string_view value);
