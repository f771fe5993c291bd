// The boot and lifecycle subsystem: device set-up, settings defaults and
// migration, the ordered start and stop of the system, the boot-failure
// counter, user scripts and the identity files.
#pragma once

// ---- Device and kernel initialisation ------------------------------------------
void start_devinit();
void start_sysinit();
void start_sysctl_config();
void start_sysctl_cleanup();

// ---- Settings defaults and migration ---------------------------------------------
void start_defaults();
void start_nvram();
void start_restore_defaults();

// ---- Startup and shutdown orchestration -------------------------------------------
void start_check_bootfails();
void start_reset_bootfails();
void start_post_sysinit();
void start_init_start();
void start_init_stop();
void start_init_restart();
void start_modules_wait();

// ---- User scripts -----------------------------------------------------------------
void start_modules();
void stop_modules();
void start_wanup();
void start_run_rc_startup();
void stop_run_rc_startup();
void start_run_rc_shutdown();
void stop_run_rc_shutdown();
void start_run_rc_usb();
void stop_run_rc_usb();

// ---- Identity files ---------------------------------------------------------------
void start_hostname();
void start_mkfiles();
int setpasswd_main(int argc, char **argv);
int setuserpasswd_main(int argc, char **argv);
