// Board LEDs by number. This board maps none of them to a kernel LED, so the
// calls change nothing.
#include "platform/shutils.h"

void led_control(int led, int state) {
    (void)led;
    (void)state;
}
