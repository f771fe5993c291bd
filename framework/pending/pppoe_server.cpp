/*
 * Logs the PPPoE server operations. The mains return 0 but record no connected client, removal or
 * time.
 */
#include "services/pppoe_server.h"
#include "framework/pending.h"

int addpppoeconnected_main(int, char **) {
    return not_built(__func__);
}
int addpppoetime_main(int, char **) {
    return not_built(__func__);
}
int delpppoeconnected_main(int, char **) {
    return not_built(__func__);
}
void start_pppoeserver() {
    not_built(__func__);
}
void stop_pppoeserver() {
    not_built(__func__);
}
