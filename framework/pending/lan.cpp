/*
 * Logs the LAN and bridge STP calls; no interface changes and the string is ignored.
 */
#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

void start_lan() { not_built("start_lan"); }
void stop_lan() { not_built("stop_lan"); }
void apply_bridge_stp(const std::string &) { not_built("apply_bridge_stp"); }
