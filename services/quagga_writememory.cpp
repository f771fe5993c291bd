// Saves the files the routing suite runs with back into the settings, so that
// a configuration edited in the daemons' own consoles is used from the next
// start on.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/routing_conf.h"
#include "services/routing_daemons.h"

namespace {

// Per key: a file that has grown large cannot fill the settings store.
constexpr size_t stored_conf_max = 16 * 1024;

// The file as it is to be stored: at most stored_conf_max bytes, ending with
// the last whole line that fits.
std::string stored_text(const routing_daemon &d, const std::string &text, bool cut) {
    if (!cut) return text;
    size_t end = text.rfind('\n');
    std::string kept = end == std::string::npos ? text : text.substr(0, end + 1);
    qz_loginfo("zebra", "%s is larger than %zu bytes: %s keeps its first %zu", d.file,
               stored_conf_max, d.conf, kept.size());
    return kept;
}

} // namespace

void start_quagga_writememory() {
    for (const routing_daemon &d : suite_daemons) {
        std::string text;
        bool cut = false;
        // Never through a link: what /tmp holds is not necessarily ours.
        if (read_file_limited(d.file, stored_conf_max, text, &cut)) {
            if (nvram_set(d.conf, stored_text(d, text, cut)) == 0)
                nvram_seti(d.copt, 1);
            else
                qz_loginfo("zebra", "%s could not be stored in %s", d.file, d.conf);
        } else {
            nvram_seti(d.copt, 0);
            nvram_unset(d.conf);
        }
    }
    nvram_async_commit();
}
