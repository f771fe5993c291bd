#include "framework/pending.h"
#include "framework/services.h"

void start_chilli() { not_built("start_chilli"); }
void stop_chilli() { not_built("stop_chilli"); }
