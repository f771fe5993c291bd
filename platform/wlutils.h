// The platform's wireless-information functions.
#pragma once

#include <string_view>

int getdevicecount();      // radios the kernel shows
void radio_on(int index);  // -1: every radio
void radio_off(int index); // -1: every radio

bool is_mac80211(std::string_view ifname); // an nl80211 radio
