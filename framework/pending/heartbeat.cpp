/*
 * Logs the heartbeat operations and opens no connection.
 */
#include "framework/pending.h"
#include "network/network.h"

int disconnected_pppoe_main(int, char **) {
    return not_built(__func__);
}
int hb_connect_main(int, char **) {
    return not_built(__func__);
}
int hb_disconnect_main(int, char **) {
    return not_built(__func__);
}
void stop_heartbeat() {
    not_built(__func__);
}
// The argument is dropped, so the boot (0) and redial (1) forwarders in small_ops.cpp log the same
// line.
void start_heartbeat(int) {
    not_built(__func__);
}
