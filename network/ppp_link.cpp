/*
 * Sets up pppd's links in /tmp/ppp, extends files there and vets settings before a dial, logging a
 * refused one without its value.
 */
#include "network/ppp_link.h"

#include <cerrno>
#include <cstdio>

#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"

void link_ppp_files() {
    link_ppp_hooks();
    replace_symlink("/dev/null", "/tmp/ppp/connect-errors");
}

bool refuse_control_chars(const char *tag, std::initializer_list<named_value> values) {
    for (const auto &[what, v] : values) {
        if (has_control_chars(v)) {
            // The first bad value ends the check, so later ones go unlogged.
            qz_loginfo(tag, "%s holds a control character, not dialling", what);
            return true;
        }
    }
    return false;
}

int append_to_file(const std::string &path, std::string_view text) {
    std::string content = read_own_file(path);
    // Joined without a separator: "ppp0" added to "eth0" gives "eth0ppp0".
    content += text;
    if (write_file_atomic(path, content, 0644) == 0) return 0;
    // Saved before perror can change errno; EIO replaces 0, which ipup_main would take as success.
    int error = errno ? errno : EIO;
    perror(path.c_str());
    return error;
}

std::string server_setting(const char *tag, const char *key) {
    std::string v = nvram_safe_get(key);
    if (valid_server_address(v)) return v;
    qz_loginfo(tag, "%s is no host name or address, not dialling", key);
    return "";
}
