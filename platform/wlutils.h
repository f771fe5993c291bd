// The platform's wireless-information functions.
#pragma once

int getdevicecount();      // radios the kernel shows
void radio_on(int index);  // -1: every radio
void radio_off(int index); // -1: every radio
