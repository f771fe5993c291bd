#include "framework/pending.h"
#include "framework/services.h"

void start_qos() { not_built("start_qos"); }
void stop_qos() { not_built("stop_qos"); }
