// The routing suite: zebra and the protocol daemons wk_mode asks for, started
// and kept alive by the watchdog.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/wlutils.h"
#include "services/routing_conf.h"
#include "services/routing_daemons.h"

namespace {

const routing_daemon &daemon_named(std::string_view name) {
    for (const routing_daemon &d : suite_daemons)
        if (d.name == name) return d;
    return suite_daemons[0];
}

bool write_conf(const routing_daemon &d, const std::string &text) {
    // Mode 0600: a stored configuration may hold passwords and keys.
    if (write_file_atomic(d.file, text, 0600) == 0) return true;
    perror(d.file);
    return false;
}

// The daemon's file: its stored text when its "_copt" key is 1, else what
// `generate` makes of the settings (nothing: the daemon is left out).
bool write_daemon_conf(const routing_daemon &d, std::optional<std::string> (*generate)()) {
    if (nvram_matchi(d.copt, 1)) return write_conf(d, nvram_safe_get(d.conf));
    std::optional<std::string> text = generate();
    return text && write_conf(d, *text);
}

// A word of wk_mode and the protocol daemon it starts.
struct routing_mode {
    const char *word;
    const char *daemon;
    std::optional<std::string> (*generate)();
    bool needs_rip; // left out when no RIP version is on and zebra_copt is not 1
};
const routing_mode routing_modes[] = {
    {"ospf", "ospfd", [] { return std::optional<std::string>(ospfd_conf_text()); }, false},
    {"ospf6", "ospf6d",
     [] { return std::optional<std::string>(ospf6d_conf_text(getdevicecount())); }, false},
    {"bgp", "bgpd", bgpd_conf_text, true},
    {"router", "ripd", [] { return std::optional<std::string>(ripd_conf_text()); }, true},
};

const routing_mode *mode_of(std::string_view word) {
    for (const routing_mode &m : routing_modes)
        if (word == m.word) return &m;
    return nullptr;
}

} // namespace

void start_zebra() {
    // The watchdog fills in the daemon's name for "%s" when it restarts one.
    std::string command = "watchquagga -dz -r '%s -d' zebra";
    int count = 0;
    std::vector<std::string> seen;
    for (const std::string &word : split_words(nvram_safe_get("wk_mode"))) {
        // A word given twice would start its daemon twice.
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
        seen.push_back(word);
        const routing_mode *mode = mode_of(word);
        if (!mode) continue;
        if (mode->needs_rip && rip_all_off() && !nvram_matchi("zebra_copt", 1)) {
            if (word == "router") fputs("zebra disabled.\n", stderr);
            continue;
        }
        const routing_daemon &d = daemon_named(mode->daemon);
        if (!write_conf(daemon_named("zebra"), zebra_conf_text()) ||
            !write_daemon_conf(d, mode->generate))
            continue;
        command += std::string(" ") + d.name;
        ++count;
    }
    if (count == 0) return;
    qz_loginfo("zebra", "(%s) successfully initiated", command.c_str());
    qz_system(command);
}

void stop_zebra() {
    for (const char *name : {"watchquagga", "zebra", "ripd", "ospfd", "ospf6d", "bgpd"})
        stop_process(name, "daemon");
}
