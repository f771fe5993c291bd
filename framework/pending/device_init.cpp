#include "framework/pending.h"
#include "framework/services.h"

void start_devinit() { not_built("start_devinit"); }
void start_sysinit() { not_built("start_sysinit"); }
