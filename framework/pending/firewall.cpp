#include "framework/pending.h"
#include "framework/services.h"

void start_firewall() { not_built("start_firewall"); }
void stop_firewall() { not_built("stop_firewall"); }
