// The command-line tools.
#pragma once

#include <vector>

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

// The security LEDs a start of ses_led_control switches on for `radios`
// radios: 17 for a secured interface of wlan0, 18 for one of wlan1.
std::vector<int> ses_leds_on(int radios);

// Writes "<tool> <arguments>\n" to standard error; returns 1, the tools'
// status for a usage error.
int tool_usage(const char *tool, const char *arguments);
