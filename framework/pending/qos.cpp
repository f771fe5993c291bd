/*
 * Logs the two QoS calls and installs or removes no traffic rule.
 */
#include "firewall/firewall.h"
#include "framework/pending.h"

void start_qos() {
    not_built(__func__);
}
void stop_qos() {
    not_built(__func__);
}
