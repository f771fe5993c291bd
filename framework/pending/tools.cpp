#include "framework/pending.h"
#include "framework/services.h"

int beep_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("beep_main");
}
void start_crashtest() { not_built("start_crashtest"); }
int get_nfmark_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("get_nfmark_main");
}
int get_wanface_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("get_wanface_main");
}
int get_wanip_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("get_wanip_main");
}
int getipmask_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("getipmask_main");
}
int getmask_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("getmask_main");
}
int gpio_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("gpio_main");
}
int ipfmt_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("ipfmt_main");
}
int ledtracking_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("ledtracking_main");
}
void start_ses_led_control() { not_built("start_ses_led_control"); }
int vhtcaps_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("vhtcaps_main");
}
