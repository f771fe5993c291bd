#include "framework/pending.h"
#include "framework/services.h"

void start_splashd() { not_built("start_splashd"); }
void stop_splashd() { not_built("stop_splashd"); }
void start_wifidog() { not_built("start_wifidog"); }
void stop_wifidog() { not_built("stop_wifidog"); }
