// When the telnet and SSH servers must not let anyone in.
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/management_ops.h"

bool login_held_back(const char *tag) {
    // Root's password is http_passwd whatever the user name is, so the
    // factory password alone keeps the servers off.
    const std::string password = nvram_safe_get("http_passwd");
    if (password == factory_http_passwd_hash) {
        qz_loginfo(tag, "not started while the factory password is in place");
        return true;
    }
    if (password.empty()) {
        qz_loginfo(tag, "not started: no password is set");
        return true;
    }
    return false;
}
