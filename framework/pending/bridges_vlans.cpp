/*
 * Logs the bonding, bridging and VLAN operations by name and changes no interface. The mains
 * return 0 whatever arguments they get, so a zero status says nothing about a bridge or port.
 */
#include "framework/pending.h"
#include "network/network.h"

void start_bonding() {
    not_built(__func__);
}
void stop_bonding() {
    not_built(__func__);
}
void start_bridgesif() {
    not_built(__func__);
}
void stop_bridgesif() {
    not_built(__func__);
}
void start_bridging() {
    not_built(__func__);
}
void stop_bridging() {
    not_built(__func__);
}
void start_config_vlan() {
    not_built(__func__);
}
int getbridge_main(int, char **) {
    return not_built(__func__);
}
// Its stop is an empty function in small_ops.cpp, so only the start logs.
void start_hotplug_net() {
    not_built(__func__);
}
int setportprio_main(int, char **) {
    return not_built(__func__);
}
void start_setup_vlans() {
    not_built(__func__);
}
void start_vlantagging() {
    not_built(__func__);
}
void stop_vlantagging() {
    not_built(__func__);
}
