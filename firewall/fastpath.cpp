// Fast path and conntrack tuning: the operations written so far.
#include "firewall/firewall.h"

// The conntrack settings stay as the start left them.
void stop_conntrack() {}
