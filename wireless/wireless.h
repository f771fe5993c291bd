// Routines of the wireless subsystem that other subsystems call.
#pragma once

#include <string>

void check_wireless_daemons(int mode); // 0 check, 1 restart, 2 restart if needed
void setup_legacy_supplicant(const char *ifname, const char *ssid);
