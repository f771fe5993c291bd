/*
 * Logs the two portals' start and stop calls; no process is launched or ended.
 */
#include "services/portals.h"
#include "framework/pending.h"

void start_splashd() {
    not_built(__func__);
}
void stop_splashd() {
    not_built(__func__);
}
void start_wifidog() {
    not_built(__func__);
}
void stop_wifidog() {
    not_built(__func__);
}
