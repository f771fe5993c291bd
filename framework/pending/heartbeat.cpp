#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

int disconnected_pppoe_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("disconnected_pppoe_main");
}
int hb_connect_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("hb_connect_main");
}
int hb_disconnect_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("hb_disconnect_main");
}
void stop_heartbeat() { not_built("stop_heartbeat"); }
void start_heartbeat(int) { not_built("start_heartbeat"); }
