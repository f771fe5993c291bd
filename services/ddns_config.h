// The dynamic-DNS client's provider sections, and what its start, stop and
// success hook share: the settings keys of the chosen provider and the files
// where the daemon keeps the last address it registered.
#pragma once

#include <string>
#include <vector>

inline constexpr const char *ddns_dir = "/tmp/ddns";
inline constexpr const char *ddns_conf_file = "/tmp/ddns/inadyn.conf";
inline constexpr const char *ddns_log_file = "/tmp/ddns/ddns.log";

struct ddns_setup {
    int provider = 0; // ddns_enable, 1 to 65
    // Keys of the provider: no suffix for provider 1, "_<n>" for the others.
    std::string username_key, passwd_key, hostname_key, wildcard_key;
    // The cache files of each family. The daemon names them after the
    // provider and the host names, or (Debian's inadyn 2.10) after each host
    // name alone; every name in use is listed, the first is the text's own.
    std::vector<std::string> cache_ipv4, cache_ipv6;
    bool ipv6 = false, ipv6_only = false;
};

// Works out `setup` from the settings and, with `out`, appends the user-agent
// line and the provider sections. -1 when ddns_enable is outside 1 to 65.
int write_ddns_config(std::string *out, ddns_setup &setup);

// The host names of `key` the daemon can take (no quotes, blanks, slashes or
// control characters); each other word is left out, and logged when `log`.
std::vector<std::string> ddns_hostnames(const std::string &key, bool log);

// The nine settings whose copies ("<copy>") ddns_success keeps from the last
// successful update: a change to any of them is a new account.
struct ddns_copy {
    const char *copy;
    std::string key;
};
std::vector<ddns_copy> ddns_copies(const ddns_setup &setup);
