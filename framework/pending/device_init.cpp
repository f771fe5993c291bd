/*
 * Logs the device and sysctl steps without applying any value.
 */
#include "framework/pending.h"
#include "boot/boot.h"
#include "framework/services.h"

void start_devinit() { not_built("start_devinit"); }
void start_sysinit() { not_built("start_sysinit"); }
// The callback is ignored, so start_sysctl_config in small_ops.cpp logs sysctl_apply alone and
// never reaches apply_sysctl_value.
void sysctl_apply(int, void (*)(const std::string &, const std::string &, int)) {
    not_built("sysctl_apply");
}
void apply_sysctl_value(const std::string &, const std::string &, int) {
    not_built("apply_sysctl_value");
}
