#include "framework/pending.h"
#include "framework/services.h"

int addpppoeconnected_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("addpppoeconnected_main");
}
int addpppoetime_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("addpppoetime_main");
}
int delpppoeconnected_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("delpppoeconnected_main");
}
void start_pppoeserver() { not_built("start_pppoeserver"); }
void stop_pppoeserver() { not_built("stop_pppoeserver"); }
