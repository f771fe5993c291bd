// The heartbeat login client's boot and redial entries.
#include "network/network.h"

void start_heartbeat_boot() {
    start_heartbeat(0);
}
void start_heartbeat_redial() {
    start_heartbeat(1);
}
void stop_heartbeat_boot() {
    stop_heartbeat();
}
void stop_heartbeat_redial() {
    stop_heartbeat();
}
