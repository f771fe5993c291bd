// Helpers the radio configuration, its tear-down and the vifs service share.
#pragma once

#include <string>

std::string radio_ifname(int n); // "wlan<n>"
std::string radio_phy(int n);    // "phy<k>" of radio n
// "<if>_bridged" is 1, or unset.
bool is_bridged(const std::string &ifname);
// "ifconfig <if> 0.0.0.0 up" and the interface into the bridge getBridge names.
void bridge_interface(const std::string &ifname);
// The interface's own address: MTU, queue length, "<if>_ipaddr"/"_netmask".
void own_address(const std::string &ifname);
// Neither "<if>_net_mode" nor "<if>_mode" is "disabled".
bool enabled_vif(const std::string &vif);
// The radio's own interface: a client (`client`) gets its own address unless
// bridged; any other mode goes into its bridge (and up) or gets its own address.
void radio_address(const std::string &radio, bool client);
// A virtual interface other than a station ("<if>_mode", default "ap") into
// its bridge, or with its own address.
void vif_address(const std::string &vif);
// The radio LED pair of wlan0 (`led0`) or wlan1 (`led1`).
void radio_led(const std::string &radio, int led0, int led1, int state);
// "iw dev <if> set compr ..." from "<if>_fc" and "<if>_fc_th".
void set_compression(const std::string &ifname);
// wpa_supplicant's flags from "<if>_wpa_debug": "-B", "-Bds", "-Bdds", "-Bddds".
std::string supplicant_flags(const std::string &ifname);
