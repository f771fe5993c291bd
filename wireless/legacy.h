// The older wireless-extensions driver: a radio is the parent device
// wifi<n>, its interfaces are made with wlanconfig and tuned with iwpriv,
// iwconfig and /proc/sys/dev/wifi<n>, and each runs its own hostapd (driver
// "madwifi") or wpa_supplicant (driver "wext").
#pragma once

#include <string>

// PHY mode, rate limits, background-scan channels and protection of `ifname`
// from the settings of `radio` (wlan<n>) or of the interface itself.
void set_legacy_phy_mode(const std::string &radio, const std::string &ifname);
void set_legacy_rates(const std::string &radio, const std::string &ifname);
void set_legacy_scanlist(const std::string &ifname);
void set_legacy_protection(const std::string &ifname);
// "/proc/sys/dev/<device>/<name>" = the decimal text of `value`.
void write_radio_proc(const std::string &device, const char *name, long value);

// The access point's security: a hostapd of its own, the RADIUS MAC
// authentication daemon, or no key. An access point whose security cannot
// be set up is left down rather than open.
void setup_legacy_ap_security(const std::string &ifname);
