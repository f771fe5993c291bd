/*
 * Logs the dual link and route calls, leaving the routing table unchanged.
 */
#include "framework/pending.h"
#include "network/network.h"

void start_duallink() {
    not_built(__func__);
}
void start_set_routes() {
    not_built(__func__);
}
