// Bridges, VLANs and bonding: the operations written so far.
#include "network/network.h"

// A hotplug event is handled by its start; there is nothing to stop.
void stop_hotplug_net() {}
