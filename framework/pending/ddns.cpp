/*
 * Logs the dynamic DNS operations and sends no update; the mains return 0 without looking at any
 * address or argument.
 */
#include "services/ddns.h"
#include "framework/pending.h"

int checkwanip_main(int, char **) {
    return not_built(__func__);
}
int ddns_success_main(int, char **) {
    return not_built(__func__);
}
void start_ddns() {
    not_built(__func__);
}
void stop_ddns() {
    not_built(__func__);
}
