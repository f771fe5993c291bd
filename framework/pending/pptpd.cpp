/*
 * Logs the PPTP server calls; its main returns 0 for any arguments.
 */
#include "services/pptpd.h"
#include "framework/pending.h"

void start_pptpd() {
    not_built(__func__);
}
void stop_pptpd() {
    not_built(__func__);
}
int pptpd_main(int, char **) {
    return not_built(__func__);
}
