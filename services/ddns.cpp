// The dynamic-DNS client: inadyn with the provider the settings choose, and
// the last registered addresses handed back to it after a reboot.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/ddns.h"
#include "services/ddns_config.h"

namespace {

const char *const tag = "ddns";

void remove_files(const std::vector<std::string> &paths) {
    for (const std::string &p : paths)
        remove_file(p);
}

// inadyn's -l levels; anything else is "notice".
std::string log_level() {
    const std::string level = nvram_safe_get("ddns_loglevel");
    for (const char *known : {"none", "err", "info", "notice", "debug"})
        if (level == known) return level;
    if (!level.empty()) qz_loginfo(tag, "ddns_loglevel left out: no log level");
    return "notice";
}

// ddns_force days as seconds; a value that is no small number counts as 0.
long long forced_update_seconds() {
    std::optional<uint64_t> days = parse_unsigned(nvram_safe_get("ddns_force"), 36500);
    return days ? static_cast<long long>(*days) * 86400 : 0;
}

// Changed account settings since the last successful update: what was
// registered for the old one is of no use to the new one.
void drop_stale_cache(const ddns_setup &s) {
    bool changed = false;
    for (const ddns_copy &c : ddns_copies(s))
        if (nvram_safe_get(c.copy) != nvram_safe_get(c.key)) changed = true;
    if (!changed) return;
    nvram_unset("ddns_cache");
    nvram_unset("ddns_cache_ipv6");
    remove_file(ddns_log_file);
    remove_files(s.cache_ipv4);
    remove_files(s.cache_ipv6);
}

// The address a cache key holds goes to the family's cache files, so the
// daemon knows after a reboot what it registered last.
void restore_cache(const char *key, const std::vector<std::string> &files,
                   bool (*valid)(std::string_view)) {
    const std::string line = nvram_safe_get(key);
    if (line.empty()) return;
    if (!valid(line)) {
        qz_loginfo(tag, "%s left out: no address", key);
        return;
    }
    for (const std::string &f : files)
        write_file_atomic(f, line);
}

} // namespace

void start_ddns() {
    ddns_setup setup;
    if (write_ddns_config(nullptr, setup) != 0) return;
    make_dir(ddns_dir, 0744);
    std::string conf = strprintf("period = %s\nforced-update = %lld\n",
                                 setup.provider == 7 ? "900" : "600", forced_update_seconds());
    write_ddns_config(&conf, setup);
    conf += "\n";
    if (ddns_hostnames(setup.hostname_key, false).empty()) {
        qz_loginfo(tag, "%s holds no host name: nothing to update", setup.hostname_key.c_str());
        return;
    }
    // The file holds the provider password.
    if (write_file_atomic(ddns_conf_file, conf, 0600) != 0) {
        perror(ddns_conf_file);
        return;
    }
    drop_stale_cache(setup);
    restore_cache("ddns_cache", setup.cache_ipv4, valid_ipv4);
    restore_cache("ddns_cache_ipv6", setup.cache_ipv6, valid_ipv6);

    std::vector<std::string> argv = {
        "inadyn",   "--cache-dir=/tmp/ddns", "-e", "ddns_success",        "--exec-mode=compat",
        "-f",       ddns_conf_file,          "-P", "/var/run/inadyn.pid", "-l",
        log_level()};
    const bool first_start = nvram_matchi("ddns_once", 0);
    // The first start after a boot waits for the clock and the link to settle.
    if (first_start) argv.insert(argv.end(), {"-t", "30"});
    argv.push_back("-C");
    qz_logstart(tag, log_eval_argv(argv));
    if (first_start) nvram_seti("ddns_once", 1);
}

void stop_ddns() {
    stop_process("inadyn", "dynamic dns daemon");
    ddns_setup setup;
    if (write_ddns_config(nullptr, setup) == 0) {
        remove_files(setup.cache_ipv4);
        remove_files(setup.cache_ipv6);
    }
    if (nvram_matchi("ddns_enable", 0)) remove_file(ddns_conf_file);
    remove_file(ddns_log_file);
}
