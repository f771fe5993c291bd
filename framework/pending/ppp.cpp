#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

void start_force_to_dial() { not_built("start_force_to_dial"); }
int ipdown_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("ipdown_main");
}
int ipup_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("ipup_main");
}
void stop_l2tp() { not_built("stop_l2tp"); }
void stop_pppoe() { not_built("stop_pppoe"); }
void stop_pppoe_dual() { not_built("stop_pppoe_dual"); }
void stop_pptp() { not_built("stop_pptp"); }
void start_redial() { not_built("start_redial"); }
void stop_redial() { not_built("stop_redial"); }
void start_l2tp(int) { not_built("start_l2tp"); }
void write_pptp_options(const std::string &, const std::string &) {
    not_built("write_pptp_options");
}
void start_pppoe_dual(int) { not_built("start_pppoe_dual"); }
