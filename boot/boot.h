// Routines of the boot and lifecycle subsystem that other subsystems call.
#pragma once

#include <string>

// Runs the scripts matching `pattern` in each of the user-script directories.
void run_user_scripts(const std::string &pattern);

// Adds "address<TAB>name" to /tmp/hosts unless the name is there already;
// with `with_domain` the name gets ".<lan_domain>" (not for localhost).
void append_host_entry(const char *name, const char *address, bool with_domain);
// The kernel-tunable walk: calls `callback` once for each tunable an owner may
// set, with its directory under /proc/sys, its settings key, its file name, a
// text that is not used and `mode` (0 applies, 1 cleans up).
using sysctl_callback = void (*)(const char *directory, const char *key, const char *name,
                                 const char *unused, int mode);
void sysctl_apply(int mode, sysctl_callback callback);
// The callback of sysctl_config/sysctl_cleanup: writes the stored value of
// `key` to <directory>/<name> (mode 0) or forgets the key (mode 1).
void apply_sysctl_value(const char *directory, const char *key, const char *name,
                        const char *unused, int mode);
// Writes /tmp/hosts afresh.
void build_hosts_file();
