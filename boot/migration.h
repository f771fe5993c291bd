// The value rewrites of the settings migration, kept apart from the store so
// that they can be checked on their own.
#pragma once

#include <string>
#include <string_view>

// "svqos_macs": entries of six words closed by "|"; old four- and five-word
// entries are padded with "0", entries for the "hostapd" and "pppd" daemons are
// dropped, and a malformed entry ends the list.
std::string normalise_svqos_macs(std::string_view value);
// "svqos_ips": the same with five words per entry and nothing dropped.
std::string normalise_svqos_ips(std::string_view value);
// The interface names of the old wireless driver ("ath0") become "wlan0";
// `prefixed` also turns "bat_ath0" into "bat_wlan0" (setting names).
std::string renamed_interface(std::string_view word, bool prefixed);
// "port<n>vlans": the VLAN numbers 16-31 of the old layout in the new numbering.
std::string renumbered_port_vlans(std::string_view value);
