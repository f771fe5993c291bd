/*
 * Logs the WAN and host name calls; start_wan drops its argument, so boot and redial look alike.
 */
#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"
#include "platform/utils.h"

void stop_wan() { not_built("stop_wan"); }
void start_wan(int) { not_built("start_wan"); }
void set_host_domain_name() { not_built("set_host_domain_name"); }
