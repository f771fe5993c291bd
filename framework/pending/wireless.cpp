/*
 * Logs the wireless operations without loading a driver or configuring a radio.
 */
#include "wireless/wireless.h"
#include "framework/pending.h"

void start_detectdrivers() {
    not_built(__func__);
}
int site_survey_main(int, char **) {
    return not_built(__func__);
}
void start_wifi_drivers() {
    not_built(__func__);
}
// The argument is not logged, so the forwarders passing 0, 1 and 2 cannot be told apart in the
// log.
void check_wireless_daemons(int) {
    not_built(__func__);
}
void setup_legacy_supplicant(const char *, const char *) {
    not_built(__func__);
}
// Both detect functions return the 0 that not_built yields, whatever hardware is present.
int detect_pci_drivers() {
    return not_built(__func__);
}
int detect_usb_drivers() {
    return not_built(__func__);
}
void configure_legacy_radio(int) {
    not_built(__func__);
}
void deconfigure_legacy_radio(int) {
    not_built(__func__);
}
