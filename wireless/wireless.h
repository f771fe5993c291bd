// The wireless subsystem: its operations and the routines other subsystems
// call.
#pragma once

#include <string>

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
void check_wireless_daemons(int mode); // 0 check, 1 restart, 2 restart if needed
void setup_legacy_supplicant(const char *ifname, const char *ssid);
// Wired add-on adapters (PCI cards, USB dongles): load the drivers that proved
// useful, probing anew when the bus changed; non-zero when drivers were loaded.
int detect_pci_drivers();
int detect_usb_drivers();
