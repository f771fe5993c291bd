/*
 * Logs the connection tracking, fast path and congestion control calls, leaving the kernel's
 * settings as they were.
 */
#include "firewall/firewall.h"
#include "framework/pending.h"

void start_conntrack() {
    not_built(__func__);
}
void start_sfe() {
    not_built(__func__);
}
void stop_sfe() {
    not_built(__func__);
}
void set_tcp_congestion() {
    not_built(__func__);
}
