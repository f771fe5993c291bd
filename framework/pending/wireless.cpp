#include "wireless/wireless.h"
#include "framework/pending.h"
#include "framework/services.h"

void start_detectdrivers() {
    not_built("start_detectdrivers");
}
int site_survey_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("site_survey_main");
}
void start_wifi_drivers() {
    not_built("start_wifi_drivers");
}
void check_wireless_daemons(int) {
    not_built("check_wireless_daemons");
}
void setup_legacy_supplicant(const char *, const char *) {
    not_built("setup_legacy_supplicant");
}
int detect_pci_drivers() {
    return not_built("detect_pci_drivers");
}
int detect_usb_drivers() {
    return not_built("detect_usb_drivers");
}
void configure_legacy_radio(int) {
    not_built("configure_legacy_radio");
}
void deconfigure_legacy_radio(int) {
    not_built("deconfigure_legacy_radio");
}
