// Routines of the boot and lifecycle subsystem that other subsystems call.
#pragma once

#include <string>

// Runs the scripts matching `pattern` in each of the user-script directories.
void run_user_scripts(const std::string &pattern);
// The kernel-tunable walk: mode 0 applies, 1 cleans up.
void sysctl_apply(int mode, void (*callback)(const std::string &key, const std::string &value,
                                             int mode));
void apply_sysctl_value(const std::string &key, const std::string &value, int mode);
// Writes /tmp/hosts afresh.
void build_hosts_file();
