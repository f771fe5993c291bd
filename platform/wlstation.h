// What a radio interface sees, as `iw` reports it: its associated stations,
// their signal and the channel's noise, and the phy's VHT capabilities.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The output of `iw <args>` about the interface `ifname` (a word of `args`);
// none when iw fails or the name is no interface name.
std::optional<std::string> iw_query(std::string_view ifname, std::vector<std::string> args);
// A line of iw's output without its indentation (blanks and tabs).
std::string_view trimmed(std::string_view s);

// Number of stations associated with the interface; -1 when it cannot be read.
int getassoclist(std::string_view ifname);
// Item 1: the signal of the (first) associated station; item 2: the noise
// of the channel in use; both in dBm. None when not reported.
std::optional<int> getWifiInfo(std::string_view ifname, int item);

// ---- VHT capabilities (wlstation_vht.cpp) ----------------------------------
// The VHT capability word of the interface's phy; none without one.
std::optional<uint32_t> mac80211_vht_capa(std::string_view ifname);
// hostapd's vht_capab flags ("[RXLDPC][SHORT-GI-80]...") for what the phy
// can do (`capa`) and was asked for: the short guard interval, the 80, 160
// and 80+80 MHz widths, SU and MU beamforming.
std::string vht_capab_flags(uint32_t capa, bool shortgi, bool vht80, bool vht160, bool vht8080,
                            bool su_beamformer, bool mu_beamformer);
// The same for the interface's phy; "" without one.
std::string mac80211_get_vhtcaps(std::string_view ifname, bool shortgi, bool vht80, bool vht160,
                                 bool vht8080, bool su_beamformer, bool mu_beamformer);
