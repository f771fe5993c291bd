#include "framework/pending.h"
#include "framework/services.h"

void start_duallink() { not_built("start_duallink"); }
void start_set_routes() { not_built("start_set_routes"); }
