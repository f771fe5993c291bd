// Starting hostapd on a list of configuration files.
#include <csignal>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "wireless/wireless.h"

namespace {

// The hostapd a pid file names gets SIGTERM and a bounded wait; a pid that
// now belongs to another program is left alone.
void stop_previous(const std::string &pidfile) {
    std::string text = read_own_file(pidfile);
    text = text.substr(0, text.find('\n'));
    std::optional<uint64_t> pid = parse_unsigned(text, 4194304);
    if (!pid || *pid == 0) return;
    const int p = static_cast<int>(*pid);
    if (!process_is(p, "hostapd")) return;
    signal_process(p, SIGTERM);
    for (int i = 0; i < 30 && process_is(p, "hostapd"); ++i)
        usleep(100000);
    if (process_is(p, "hostapd")) {
        qz_loginfo("hostapd", "hostapd hanging, send SIGKILL");
        signal_process(p, SIGKILL);
    }
}

} // namespace

void launch_hostapd(const std::vector<std::string> &files, const char *name) {
    if (name && !valid_ifname(name)) return;
    const std::string tag = name ? name : "global";
    const std::string pidfile = "/var/run/" + tag + "_hostapd.pid";
    stop_previous(pidfile);
    const int level = name ? nvram_geti(std::string(name) + "_wpa_debug") : nvram_geti("wpa_debug");
    std::vector<std::string> argv{"hostapd", "-B", "-P", pidfile};
    if (level >= 1 && level <= 3) {
        argv.push_back(level == 1 ? "-d" : level == 2 ? "-dd" : "-ddd");
        argv.push_back("-f");
        argv.push_back("/tmp/" + std::string(name ? name : "hostapd") + "_debug");
    }
    argv.insert(argv.end(), files.begin(), files.end());
    // -B: hostapd returns once its interfaces are up.
    _log_evalpid(argv, nullptr, 0, nullptr);
}
