/*
 * Logs the OpenVPN client and server calls. The wan and sys variants in small_ops.cpp reach the
 * server pair only when openvpn_onwan matches.
 */
#include "services/openvpn.h"
#include "framework/pending.h"

void start_openvpn() {
    not_built(__func__);
}
void stop_openvpn() {
    not_built(__func__);
}
void start_openvpnserver() {
    not_built(__func__);
}
void stop_openvpnserver() {
    not_built(__func__);
}
void stop_openvpn_wandone() {
    not_built(__func__);
}
