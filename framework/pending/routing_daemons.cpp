#include "framework/pending.h"
#include "framework/services.h"

void start_olsrd() { not_built("start_olsrd"); }
void stop_olsrd() { not_built("stop_olsrd"); }
void start_quagga_writememory() { not_built("start_quagga_writememory"); }
void start_zebra() { not_built("start_zebra"); }
void stop_zebra() { not_built("stop_zebra"); }
