// The hotspot captive portal.
#pragma once

void start_chilli();
void stop_chilli();
void restart_chilli();
