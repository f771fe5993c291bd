// Pieces of a hostapd BSS that the WPA block and the BSS writer share.
#pragma once

#include <string>

// The radio LEDs of a secured BSS on wlan0 or wlan1.
void wl_bss_leds(const std::string &name);
// "logger_syslog=-1", the level from "<name>_wpa_debug", the stdout lines.
void wl_logger_lines(std::string &out, const std::string &name);
// "bridge=<bridge>" when "<name>_bridged" is 1 and the bridge name is usable.
void bridge_line(std::string &out, const std::string &name);
// The user's own lines from "<name>_config", as they are, ending in a newline.
void user_config_lines(std::string &out, const std::string &name);
// The auth_algs line, the WEP keys and the default key; false (logged) when
// hostapd would refuse them.
bool wep_lines(std::string &out, const std::string &name);
// The 802.1X lines from "ieee8021x=1" on (own address, servers, accounting);
// false (logged) when hostapd would refuse them.
bool write_radius_lines(std::string &out, const std::string &name);
