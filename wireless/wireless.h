// Routines of the wireless subsystem that other subsystems call.
#pragma once

#include <string>

void check_wireless_daemons(int mode); // 0 check, 1 restart, 2 restart if needed
void setup_legacy_supplicant(const char *ifname, const char *ssid);
// Wired add-on adapters (PCI cards, USB dongles): load the drivers that proved
// useful, probing anew when the bus changed; non-zero when drivers were loaded.
int detect_pci_drivers();
int detect_usb_drivers();
