#include "framework/pending.h"
#include "framework/services.h"

void start_lan() { not_built("start_lan"); }
void stop_lan() { not_built("stop_lan"); }
