#include "framework/pending.h"
#include "framework/services.h"

void stop_wan() { not_built("stop_wan"); }
