// The checks the auxiliary daemons' starts share.
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"

// Nothing is corrected or replaced here: on false the caller has to leave the setting out itself.
// The value is logged as it was given.
bool aux_ifname(const char *tag, std::string_view key, std::string_view value) {
    if (valid_ifname(value)) return true;
    qz_log_left_out(tag, key, value, "invalid interface name");
    return false;
}

bool aux_ipv4(const char *tag, std::string_view key, std::string_view value) {
    if (valid_ipv4(value)) return true;
    qz_log_left_out(tag, key, value, "invalid address");
    return false;
}
