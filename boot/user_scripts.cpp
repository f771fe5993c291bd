// The administrator's scripts kept in settings, run at their moments, and the
// user-script services.
#include <string>
#include <unistd.h>

#include "boot/boot.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/user_scripts.h"

namespace {

// The script file made from setting `key`, "" when there is none. A script
// left from an earlier value goes with the setting.
std::string rc_file(const char *key) {
    std::string path = std::string("/tmp/.") + key;
    if (nvram_empty(key)) {
        remove_file(path);
        return {};
    }
    create_rc_file(key);
    return f_exists(path) ? path : std::string();
}

} // namespace

void start_run_rc_startup() {
    if (std::string script = rc_file("rc_startup"); !script.empty()) eval_va(script);
    run_scripts_in_dir("/opt/etc/init.d", "S**");
}

void start_run_rc_shutdown() {
    led_control(1, 0);
    run_user_scripts("K**");
    if (std::string script = rc_file("rc_shutdown"); !script.empty()) eval_va(script);
}

void start_run_rc_usb() {
    if (std::string script = rc_file("rc_usb"); !script.empty())
        eval_va(script, nvram_safe_get("usb_reason"), nvram_safe_get("usb_dev"));
    nvram_unset("usb_reason");
    nvram_unset("usb_dev");
}

void start_modules() {
    run_user_scripts(".startup");
}
void stop_modules() {}
void start_wanup() {
    run_user_scripts(".wanup");
}
void stop_run_rc_shutdown() {}
void stop_run_rc_startup() {}
void stop_run_rc_usb() {}
