// The dynamic routing daemons.
#pragma once

void start_olsrd();
void stop_olsrd();
void start_quagga_writememory();
void start_zebra();
void stop_zebra();
