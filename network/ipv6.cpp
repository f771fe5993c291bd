// IPv6: the operations written so far.
#include "network/network.h"

// The router-advertisement start reloads or replaces a running radvd itself.
void restart_radvd() {
    start_radvd();
}
