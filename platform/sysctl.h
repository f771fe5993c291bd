// The kernel tunables an owner may set, kept in the settings under their
// sysctl names.
#pragma once

// Calls `callback` once for each tunable, with its directory under /proc/sys,
// its settings key, its file name, a text that is not used and `mode` (0
// applies, 1 cleans up).
using sysctl_callback = void (*)(const char *directory, const char *key, const char *name,
                                 const char *unused, int mode);
void sysctl_apply(int mode, sysctl_callback callback);
// The callback of sysctl_config/sysctl_cleanup: writes the stored value of
// `key` to <directory>/<name> (mode 0) or forgets the key (mode 1).
void apply_sysctl_value(const char *directory, const char *key, const char *name,
                        const char *unused, int mode);
