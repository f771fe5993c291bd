#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

void stop_wan() { not_built("stop_wan"); }
void start_wan(int) { not_built("start_wan"); }
