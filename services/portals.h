// The gateway and splash portals.
#pragma once

void start_splashd();
void stop_splashd();
void start_wifidog();
void stop_wifidog();
