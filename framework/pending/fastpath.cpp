#include "firewall/firewall.h"
#include "framework/pending.h"
#include "framework/services.h"

void start_conntrack() { not_built("start_conntrack"); }
void start_sfe() { not_built("start_sfe"); }
void stop_sfe() { not_built("stop_sfe"); }
void set_tcp_congestion() { not_built("set_tcp_congestion"); }
