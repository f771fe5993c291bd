#include "framework/pending.h"
#include "framework/services.h"

int filter_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("filter_main");
}
int filtersync_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("filtersync_main");
}
