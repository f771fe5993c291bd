#include "framework/pending.h"
#include "framework/services.h"

void stop_dhcpc() { not_built("stop_dhcpc"); }
int dhcpc_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("dhcpc_main");
}
int dhcpc_tv_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("dhcpc_tv_main");
}
