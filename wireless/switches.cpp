// The radio switches and the registry's forwarders into the wireless daemons'
// supervision and the legacy supplicant.
#include <cstdio>

#include "platform/validate.h"
#include "platform/wlutils.h"
#include "wireless/wireless.h"

void start_radio_off() {
    radio_off(-1);
}
void start_radio_off_0() {
    radio_off(0);
}
void start_radio_off_1() {
    radio_off(1);
}
void start_radio_off_2() {
    radio_off(2);
}
void start_radio_on() {
    radio_on(-1);
}
void start_radio_on_0() {
    radio_on(0);
}
void start_radio_on_1() {
    radio_on(1);
}
void start_radio_on_2() {
    radio_on(2);
}
// A switch is a one-shot action: its stops are present and do nothing.
void stop_radio_off() {}
void stop_radio_off_0() {}
void stop_radio_off_1() {}
void stop_radio_off_2() {}
void stop_radio_on() {}
void stop_radio_on_0() {}
void stop_radio_on_1() {}
void stop_radio_on_2() {}

void start_checkhostapd() {
    check_wireless_daemons(0);
}
void start_restarthostapd() {
    check_wireless_daemons(1);
}
void start_restarthostapd_ifneeded() {
    check_wireless_daemons(2);
}

// Nothing to do on this board's drivers.
void start_hostapdwan() {}
void start_wlconf() {}
void stop_wlconf() {}

int supplicant_main(int argc, char **argv) {
    if (argc < 2 || !argv[1] || !valid_ifname(argv[1])) {
        fputs("usage: supplicant <interface> [ssid]\n", stderr);
        return 1;
    }
    setup_legacy_supplicant(argv[1], argc > 2 ? argv[2] : nullptr);
    return 0;
}
