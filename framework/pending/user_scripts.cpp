/*
 * Logs the user script hooks and runs no script. start_modules and start_wanup in small_ops.cpp
 * also end in run_user_scripts.
 */
#include "framework/pending.h"
#include "boot/boot.h"
#include "framework/services.h"

void start_run_rc_shutdown() { not_built("start_run_rc_shutdown"); }
void start_run_rc_startup() { not_built("start_run_rc_startup"); }
void start_run_rc_usb() { not_built("start_run_rc_usb"); }
void run_user_scripts(const std::string &) { not_built("run_user_scripts"); }
