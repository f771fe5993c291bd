#include "framework/pending.h"
#include "framework/services.h"

void start_bonding() { not_built("start_bonding"); }
void stop_bonding() { not_built("stop_bonding"); }
void start_bridgesif() { not_built("start_bridgesif"); }
void stop_bridgesif() { not_built("stop_bridgesif"); }
void start_bridging() { not_built("start_bridging"); }
void stop_bridging() { not_built("stop_bridging"); }
void start_config_vlan() { not_built("start_config_vlan"); }
int getbridge_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("getbridge_main");
}
void start_hotplug_net() { not_built("start_hotplug_net"); }
int setportprio_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("setportprio_main");
}
void start_setup_vlans() { not_built("start_setup_vlans"); }
void start_vlantagging() { not_built("start_vlantagging"); }
void stop_vlantagging() { not_built("stop_vlantagging"); }
