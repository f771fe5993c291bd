/*
 * Logs the IPv6 client, server, advertisement and tunnel operations without configuring an
 * address. The tunnel calls ignore their string, so the log does not show which tunnel was meant.
 */
#include "framework/pending.h"
#include "network/network.h"

int dhcp6c_state_main(int, char **) {
    return not_built(__func__);
}
void start_dhcp6c() {
    not_built(__func__);
}
void stop_dhcp6c() {
    not_built(__func__);
}
void start_dhcp6s() {
    not_built(__func__);
}
void stop_dhcp6s() {
    not_built(__func__);
}
void start_ipv6() {
    not_built(__func__);
}
void stop_ipv6() {
    not_built(__func__);
}
// Also reached from restart_radvd in small_ops.cpp, which calls no stop first.
void start_radvd() {
    not_built(__func__);
}
void stop_radvd() {
    not_built(__func__);
}
void teardown_ipv6_tunnel(const std::string &) {
    not_built(__func__);
}
void setup_ipv6in4_tunnel(const std::string &) {
    not_built(__func__);
}
