#include "framework/pending.h"
#include "framework/services.h"

void start_pptpd() { not_built("start_pptpd"); }
void stop_pptpd() { not_built("stop_pptpd"); }
int pptpd_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("pptpd_main");
}
