/*
 * Logs the PPP, L2TP, PPTP and redial operations without dialling, hanging up or writing options.
 * The mains for link up and link down return 0, and main.cpp runs them for the ip-up and ip-down
 * hooks.
 */
#include "framework/pending.h"
#include "network/network.h"

void start_force_to_dial() {
    not_built(__func__);
}
int ipdown_main(int, char **) {
    return not_built(__func__);
}
int ipup_main(int, char **) {
    return not_built(__func__);
}
void stop_l2tp() {
    not_built(__func__);
}
void stop_pppoe() {
    not_built(__func__);
}
void stop_pppoe_dual() {
    not_built(__func__);
}
void stop_pptp() {
    not_built(__func__);
}
void start_redial() {
    not_built(__func__);
}
void stop_redial() {
    not_built(__func__);
}
// The argument is dropped, so start_l2tp_boot and start_l2tp_redial leave identical log lines.
void start_l2tp(int) {
    not_built(__func__);
}
void write_pptp_options(const std::string &, const std::string &) {
    not_built(__func__);
}
void start_pppoe_dual(int) {
    not_built(__func__);
}
