// Routines of the boot and lifecycle subsystem that other subsystems call.
#pragma once

#include <string>

// Runs the scripts of one directory selected by `pattern`, in name order:
// "S**" / "K**" pick executable System V start / stop scripts, anything else
// is a file-name suffix.
void run_scripts_in_dir(const std::string &directory, const std::string &pattern);
// /tmp/hosts. append_host_entry adds "address<TAB>name" unless the name is
// there already; with `with_domain` the name gets ".<lan_domain>" (not for
// localhost). build_hosts_file writes the file afresh with the router's names.
void append_host_entry(const char *name, const char *address, bool with_domain);
void build_hosts_file();

// Runs the scripts matching `pattern` in each of the user-script directories.
void run_user_scripts(const std::string &pattern);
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
