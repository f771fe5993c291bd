#include "framework/pending.h"
#include "framework/services.h"
#include "wireless/wireless.h"

void start_configurewifi() { not_built("start_configurewifi"); }
void start_deconfigurewifi() { not_built("start_deconfigurewifi"); }
void start_detectdrivers() { not_built("start_detectdrivers"); }
int mesh_params_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("mesh_params_main");
}
int site_survey_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("site_survey_main");
}
void start_vifs() { not_built("start_vifs"); }
void stop_vifs() { not_built("stop_vifs"); }
void start_wifi_drivers() { not_built("start_wifi_drivers"); }
void check_wireless_daemons(int) { not_built("check_wireless_daemons"); }
void setup_legacy_supplicant(const char *, const char *) { not_built("setup_legacy_supplicant"); }
int detect_pci_drivers() { return not_built("detect_pci_drivers"); }
int detect_usb_drivers() { return not_built("detect_usb_drivers"); }
