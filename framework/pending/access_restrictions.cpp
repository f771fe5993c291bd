/*
 * Both mains ignore their arguments and return 0, so a caller reads success although no filter
 * rule has changed.
 */
#include "firewall/firewall.h"
#include "framework/pending.h"

int filter_main(int, char **) {
    return not_built(__func__);
}
int filtersync_main(int, char **) {
    return not_built(__func__);
}
