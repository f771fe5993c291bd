/*
 * Logs the small tool commands by name and does none of their work. The mains ignore their
 * arguments and return 0, so a script cannot tell from the status that no address, mask or mark
 * was looked up. start_crashtest simply returns as well.
 */
#include "services/tools.h"
#include "framework/pending.h"

int beep_main(int, char **) {
    return not_built(__func__);
}
void start_crashtest() {
    not_built(__func__);
}
int get_nfmark_main(int, char **) {
    return not_built(__func__);
}
int get_wanface_main(int, char **) {
    return not_built(__func__);
}
int get_wanip_main(int, char **) {
    return not_built(__func__);
}
int getipmask_main(int, char **) {
    return not_built(__func__);
}
int getmask_main(int, char **) {
    return not_built(__func__);
}
int gpio_main(int, char **) {
    return not_built(__func__);
}
int ipfmt_main(int, char **) {
    return not_built(__func__);
}
int ledtracking_main(int, char **) {
    return not_built(__func__);
}
void start_ses_led_control() {
    not_built(__func__);
}
int vhtcaps_main(int, char **) {
    return not_built(__func__);
}
