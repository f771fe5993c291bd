// Settings as the wireless configuration files take them. hostapd and
// wpa_supplicant read one setting per line, so a value ends at its first line
// break; numbers outside what the daemon accepts fall back to the default (a
// refused file would take down every radio).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The value up to its first CR or LF.
std::string line_value(std::string_view value);
// The stored value, `def` when unset (never stored).
std::string wl_value(std::string_view key, std::string_view def);
int wl_int(std::string_view key, int def);
// "<prefix>_<name>", cut as above; `def` when unset.
std::string wl_get(std::string_view prefix, std::string_view name, std::string_view def = {});
// A decimal setting within lo..hi as text, else `def` (logged when set).
std::string wl_number(std::string_view prefix, std::string_view name, long lo, long hi,
                      std::string_view def);
// The word is one of the blank-separated words of "<prefix>_akm".
bool akm_has(std::string_view prefix, std::string_view word);
bool akm_has_any(std::string_view prefix, std::initializer_list<std::string_view> words);
// The virtual interfaces of a radio in list order ("<radio>_vifs").
std::vector<std::string> vif_names(std::string_view radio);
// An interface name from the settings that may reach a path or a command;
// logs and refuses anything else.
bool usable_ifname(std::string_view ifname, std::string_view setting);
// A passphrase (8-63 characters) or a hexadecimal key of 64 digits.
bool valid_wpa_key(std::string_view key);
// A WEP key as hostapd and wpa_supplicant read it unquoted (10, 26 or 32 hex
// digits) or quoted ("..." around 5, 13 or 16 characters).
bool valid_wep_key(std::string_view key);
// The WEP default key index 0-3 from "<prefix>_key" (1-4; unset is key 1);
// -1 when the setting names no key.
int wep_key_index(std::string_view prefix);
// The "wep_key<n>=..." lines of the keys "<prefix>_key1".."_key4" that are
// set, and in `tx` the slot of the key "<prefix>_key" names. Slot n is key
// n+1, or with `packed` the slots count the set keys only (the older driver).
// Empty, or why a daemon would refuse the keys.
std::string wep_keys(std::string_view prefix, std::string &keys, int &tx, bool packed);

// The ISO country code of "wlan0_regdomain" (unset: UNITED_STATES); "DE" for
// a name without one.
std::string regulatory_code();

// `value` is one of `set`.
bool one_of(std::string_view value, std::initializer_list<std::string_view> set);

// Modes of "<if>_mode".
bool is_station_mode(std::string_view mode); // sta, wet, wdssta, wdssta_mtik, infra, mesh, tdma
bool is_ap_mode(std::string_view mode);      // ap, wdsap, apup
// PHY modes of "<if>_net_mode" that carry HT.
bool is_ht_mode(std::string_view net_mode);
