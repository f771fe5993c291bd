// The captive portal's start reloads or replaces a running chilli itself.
#include "services/chilli.h"

void restart_chilli() {
    start_chilli();
}
