/*
 * Logs the DHCP client operations and takes no lease; wan_done does no follow-up work either.
 */
#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

void stop_dhcpc() { not_built("stop_dhcpc"); }
// The casts to void keep the named but unused parameters from raising warnings.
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
void start_dhcpc(const char *, const char *, const char *) { not_built("start_dhcpc"); }
void wan_done(const std::string &) { not_built("wan_done"); }
