// The wireless subsystem: its operations and the routines other subsystems
// call.
#pragma once

#include <string>
#include <vector>

// ---- Operations ----------------------------------------------------------------
// Radio interface configuration
void start_configurewifi();
void start_deconfigurewifi();
void start_vifs();
void stop_vifs();
void start_hostapdwan();
void start_wlconf();
void stop_wlconf();
// Radio switches: every radio, or radio 0, 1 or 2
void start_radio_off();
void stop_radio_off();
void start_radio_off_0();
void stop_radio_off_0();
void start_radio_off_1();
void stop_radio_off_1();
void start_radio_off_2();
void stop_radio_off_2();
void start_radio_on();
void stop_radio_on();
void start_radio_on_0();
void stop_radio_on_0();
void start_radio_on_1();
void stop_radio_on_1();
void start_radio_on_2();
void stop_radio_on_2();
// Mesh, daemon supervision, drivers, site survey, legacy driver path
int mesh_params_main(int argc, char **argv);
void start_checkhostapd();
void start_restarthostapd();
void start_restarthostapd_ifneeded();
void start_detectdrivers();
void start_wifi_drivers();
int site_survey_main(int argc, char **argv);
int supplicant_main(int argc, char **argv);

// ---- Routines ------------------------------------------------------------------
// The legacy radios' per-interface daemons: 0 check, 1 restart, 2 restart if
// needed (supervision.cpp).
void check_wireless_daemons(int mode);
// Writes the legacy station's supplicant file and starts wpa_supplicant on
// it; a null `ssid` means "<ifname>_ssid" (legacy_security.cpp).
void setup_legacy_supplicant(const char *ifname, const char *ssid);
// Wired add-on adapters (PCI cards, USB dongles): load the drivers that proved
// useful, probing anew when the bus changed; non-zero when drivers were loaded
// (net_drivers.cpp).
int detect_pci_drivers();
int detect_usb_drivers();
// Radio drivers (wifi_drivers.cpp): the device id of PCI slot "0X.0" of bus
// 0 ("" when unreadable), and whether a driver just loaded added wiphys.
std::string pci_device_id(const std::string &slot);
bool new_phys_appeared();

// ---- Radios (configurewifi.cpp, deconfigurewifi.cpp, vifs.cpp) ------------------
// Configures radio n: its interfaces, its daemon files, its supplicants; adds
// its hostapd file to `hostapd_files` when a BSS of it was written.
void configure_single_ath9k(int n, std::vector<std::string> &hostapd_files);
// Removes every interface of the wiphy "phy<k>" (of every wiphy for null).
void delete_ath9k_devices(const char *phy);
// The channel-width word for iw ("HT20", "HT40+", "80MHz", "NOHT", ...).
std::string gethtmode(const std::string &ifname);
void setRTS(const std::string &ifname);
// The access list of a legacy-driver interface (iwpriv maccmd/addmac).
void set_legacy_maclist(const std::string &ifname);
// The older wireless-extensions driver path.
void configure_legacy_radio(int n);
void deconfigure_legacy_radio(int n);

// ---- Access point daemon (hostapd_conf.cpp, wpa_settings.cpp, hostapd_launch.cpp)
// Writes one BSS into /tmp/<radio>_hostap.conf: `first` starts the file with
// the radio header, `index` 0 is the main interface, i >= 1 the i-th virtual
// interface. A BSS hostapd would refuse is left out with a log line, so that
// it cannot take the other radios down: false then (and for "8021X"), and the
// next BSS must open the file.
bool write_hostapd_config(const std::string &radio, bool first, int index);
// Appends the WPA block of BSS `name` to `out`; false (logged) when hostapd
// would refuse it.
bool write_wpa_settings(std::string &out, const std::string &name, bool first);
// Blank-separated pairwise (and, with `group`, group) cipher lists of `name`.
void get_wpa_ciphers(const std::string &name, std::string &pairwise, std::string *group,
                     bool no_tkip);
// Starts hostapd on `files`: the shared instance for a null `name`, else the
// instance of interface `name`.
void launch_hostapd(const std::vector<std::string> &files, const char *name);

// ---- Station supplicant (supplicant_conf.cpp) ---------------------------------
// Writes /tmp/<ifname>_wpa_supplicant.conf; `adhoc` for an interface created
// as IBSS. False (nothing written, logged) when wpa_supplicant would refuse it.
bool write_supplicant_config(const std::string &ifname, bool adhoc);
// The 802.1X network blocks; null `ssid` means "<ifname>_ssid". False when one
// would be refused.
bool write_eap_networks(std::string &out, const std::string &ifname, const char *ssid,
                        bool with_sgi);
void write_adhoc_mesh_network(std::string &out, const std::string &ifname, bool adhoc, bool mesh);

// ---- Mesh (mesh.cpp) -------------------------------------------------------------
void set_mesh_params(const std::string &ifname);
