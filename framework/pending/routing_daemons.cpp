/*
 * Logs the routing daemon calls without starting or stopping one, and saves no configuration for
 * start_quagga_writememory.
 */
#include "services/routing_daemons.h"
#include "framework/pending.h"

void start_olsrd() {
    not_built(__func__);
}
void stop_olsrd() {
    not_built(__func__);
}
void start_quagga_writememory() {
    not_built(__func__);
}
void start_zebra() {
    not_built(__func__);
}
void stop_zebra() {
    not_built(__func__);
}
