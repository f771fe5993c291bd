// The platform's wireless-information functions: radio count, driver family,
// phy index, capabilities, channel lists and automatic channel choice,
// regulatory names.
//
// Radio n is the n-th wiphy the kernel's nl80211 reports, in wiphy order; its
// main interface is wlan<n> and its virtual interfaces wlan<n>.<i>. Functions
// that take an interface name answer for the radio that name belongs to
// (wlan<n>, or the i-th word of wlan<n>_vifs); an unknown name is no radio.
// Radios of the older wireless-extensions driver (a parent device wifi<k>
// each) are counted after the wiphys; is_mac80211 is false for them and
// they have no capabilities here.
// Where the kernel has no nl80211 (or no radio) every query answers "no
// radio": a count of 0, false, empty texts and lists. The environment
// variable QZ_WIPHY_TABLE may name a file describing radios instead of the
// kernel's (see wl_table.cpp); tests use it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

int getdevicecount();      // radios the kernel shows
void radio_on(int index);  // -1: every radio
void radio_off(int index); // -1: every radio

// The radio number of an interface name (wlan<n> or wlan<n>.<x>); -1 otherwise.
int get_radio_index(std::string_view ifname);
// The wiphy index of radio n ("phy<k>"); -1 when there is no such radio.
int get_ath9k_phy_idx(int n);
// The interface names the kernel has on the wiphy "phy<k>" (every phy when
// `phy` is empty).
std::vector<std::string> get_phy_interfaces(std::string_view phy);

bool is_mac80211(std::string_view ifname); // an nl80211 radio
bool is_ath9k(std::string_view ifname);    // its driver is ath9k
// A legacy card of the family whose transmitter needs the power fix.
bool isEMP(std::string_view ifname);
// The radio's own MAC into `mac`; negative when it cannot be read.
int wl_hwaddr(std::string_view ifname, unsigned char mac[6]);

// Capabilities of the interface's radio.
bool has_2ghz(std::string_view ifname);
bool has_5ghz(std::string_view ifname);
bool has_6ghz(std::string_view ifname);
bool has_ac(std::string_view ifname);     // VHT on some band
bool has_qam256(std::string_view ifname); // VHT rates on 2.4 GHz
bool has_uapsd(std::string_view ifname);
bool has_beacon_limit(std::string_view ifname); // beacon intervals of several BSSes must agree
bool has_static_smps(std::string_view ifname);
bool has_dynamic_smps(std::string_view ifname);
bool has_airtime_fairness(std::string_view ifname);
// Antenna bit masks the radio offers (0 when unknown), and the setting of both.
int mac80211_get_avail_tx_antenna(std::string_view ifname);
int mac80211_get_avail_rx_antenna(std::string_view ifname);
int mac80211_set_antennas(std::string_view ifname, int tx, int rx);
// hostapd's capability words ("[LDPC][SHORT-GI-20]...") for what the radio
// has and the caller wants.
std::string mac80211_get_caps(std::string_view ifname, bool shortgi, bool greenfield, bool ht40,
                              bool ldpc, int smps);
// (mac80211_get_vhtcaps, the VHT words: platform/wlstation.h)

// Channels. Position bits say where a 20 MHz channel may sit in a wider one:
// 40 MHz: 0x08 the lower half (secondary above), 0x10 the upper half; 80 MHz:
// 0x04, 0x08, 0x10, 0x20 for the first to fourth 20 MHz of the block; 160
// MHz: 0x01 .. 0x80 for the first to eighth. Width 20 sets none.
struct wifi_channel {
    int freq; // MHz
    unsigned bits;
};
// The usable channels of the radio for `width` (20, 40, 80, 160; 8080 for
// 80+80), those with a position in `mask` (all for 0xff at widths above 20).
std::vector<wifi_channel> mac80211_get_channels_simple(std::string_view ifname,
                                                       std::string_view country, int width,
                                                       unsigned mask);
// An automatic choice from the radio's survey: the least busy usable channel
// for the width `htflags` names (0: 20, 1: 40, 2: 80, 4: 160), with its
// position bits; nothing when there is no radio or no survey.
std::optional<wifi_channel> mac80211autochannel(std::string_view ifname, int type, int period,
                                                int enable_passive, int htflags);
void free_mac80211_ac(std::optional<wifi_channel> &choice);
void mac80211autochannel_cleanup(); // forgets survey results
void invalidate_channelcache();     // forgets channel lists (the domain changed)
void adjust_regulatory(int n);      // after a domain change: radio n's lists anew
// The channel number of a frequency.
int ieee80211_mhz2ieee(std::string_view ifname, int freq);
// The HT mode word ("HT40+", "HT40-", "HT20") of the interface's configured
// channel and width; `offset` gets +1 or -1 (the side of the wider block) and
// `segment` (when not null) the distance to the block's centre in 5 MHz steps
// (2, 6, 10 or 14), for widths above 20.
std::string get_channeloffset(std::string_view ifname, int *offset, int *segment);

// The two-letter code of a regulatory name such as "UNITED_STATES"; null when
// the name is unknown.
const char *getIsoName(std::string_view country);

// Lines for hostapd naming the EAP types it is to relay (empty: every type).
std::string hostapd_eap_get_types();
// Bridge ports of wireless interfaces follow their "<if>_m2u" setting.
void sync_multicast_to_unicast();
