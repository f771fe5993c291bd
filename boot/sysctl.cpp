// sysctl_config and sysctl_cleanup: the stored kernel tunables applied to, or
// forgotten from, the settings.
#include "platform/sysctl.h"
#include "boot/boot.h"

void start_sysctl_config() {
    sysctl_apply(0, apply_sysctl_value);
}
void start_sysctl_cleanup() {
    sysctl_apply(1, apply_sysctl_value);
}
