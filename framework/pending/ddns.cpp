#include "framework/pending.h"
#include "framework/services.h"

int checkwanip_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("checkwanip_main");
}
int ddns_success_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("ddns_success_main");
}
void start_ddns() { not_built("start_ddns"); }
void stop_ddns() { not_built("stop_ddns"); }
