// Lines of a wpa_supplicant network block that the station writer and the
// legacy driver's supplicant share (supplicant_conf.cpp).
#pragma once

#include <string>

// Logs why the station's file is not written; false.
bool refuse_station(const std::string &ifname, const std::string &why);
// "\tssid=\"...\""; false (logged, nothing written) unless 1-32 bytes.
bool supplicant_ssid_line(std::string &out, const std::string &ifname, const std::string &ssid);
// "\tbssid=..." from "<if>_bssid" without its blanks, when that is a MAC
// other than 00:00:00:00:00:00.
void supplicant_bssid_line(std::string &out, const std::string &ifname);
// The WEP lines of an open-system or shared-key network: the authentication,
// the "wep_key<n>=..." lines `keys` holds, the transmit index.
void supplicant_wep_lines(std::string &out, const std::string &ifname, const std::string &keys,
                          int tx);
// The pairwise and group cipher lines; `mesh` leaves TKIP out of the group.
void supplicant_cipher_lines(std::string &out, const std::string &ifname, bool mesh);
