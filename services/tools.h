// The command-line tools.
#pragma once

int beep_main(int argc, char **argv);
void start_crashtest();
int get_nfmark_main(int argc, char **argv);
int get_wanface_main(int argc, char **argv);
int get_wanip_main(int argc, char **argv);
int getipmask_main(int argc, char **argv);
int getmask_main(int argc, char **argv);
int gpio_main(int argc, char **argv);
int ipfmt_main(int argc, char **argv);
int ledtracking_main(int argc, char **argv);
void start_ses_led_control();
int vhtcaps_main(int argc, char **argv);
