// Routines of the boot and lifecycle subsystem that other subsystems call.
#pragma once

#include <string>

// Runs the scripts matching `pattern` in each of the user-script directories.
void run_user_scripts(const std::string &pattern);

// /tmp/hosts. append_host_entry adds "address<TAB>name" unless the name is
// there already; with `with_domain` the name gets ".<lan_domain>" (not for
// localhost). build_hosts_file writes the file afresh with the router's names.
void append_host_entry(const char *name, const char *address, bool with_domain);
void build_hosts_file();
// The kernel-tunable walk: mode 0 applies, 1 cleans up.
void sysctl_apply(int mode, void (*callback)(const std::string &key, const std::string &value,
                                             int mode));
void apply_sysctl_value(const std::string &key, const std::string &value, int mode);
