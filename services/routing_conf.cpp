// What the routing suite's files share: the values every writer checks, the
// RIP versions and the zebra file.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/routing_conf.h"

void routing_left_out(const std::string &key, const char *why) {
    qz_loginfo("zebra", "%s left out: %s", key.c_str(), why);
}

std::string routing_wan_face() {
    std::string wan = safe_get_wan_face();
    if (wan.empty() || valid_ifname(wan)) return wan;
    routing_left_out("wan_ifname", "no interface name");
    return "";
}

std::optional<std::string> routing_address(const std::string &key) {
    std::string value = nvram_safe_get(key);
    if (value.empty() || value == "0.0.0.0") return std::nullopt;
    if (valid_ipv4(value)) return value;
    routing_left_out(key, "no IPv4 address");
    return std::nullopt;
}

std::optional<std::string> routing_prefix(const std::string &address_key,
                                          const std::string &mask_key) {
    std::optional<std::string> address = routing_address(address_key);
    if (!address) return std::nullopt;
    const std::string mask = nvram_safe_get(mask_key);
    // getmask reads a bad mask as 0, and a /0 network would take in everything.
    if (!valid_netmask(mask)) {
        routing_left_out(mask_key, "no netmask");
        return std::nullopt;
    }
    return strprintf("%s/%d", address->c_str(), getmask(mask));
}

std::string rip_version(const char *key) {
    const std::string value = nvram_safe_get(key);
    if (value.empty() || value == "0") return "";
    if (value == "1" || value == "2" || value == "1 2") return value;
    routing_left_out(key, "no RIP version (1, 2 or \"1 2\")");
    return "";
}

bool rip_all_off() {
    for (const char *key : {"dr_lan_tx", "dr_lan_rx", "dr_wan_tx", "dr_wan_rx"})
        if (!rip_version(key).empty()) return false;
    return true;
}

std::string zebra_conf_text() {
    std::string out;
    if (nvram_matchi("zebra_copt", 1) && nvram_matchi("zebra_log", 1))
        out = "log file /var/log/zebra.log\n";
    return out + nvram_safe_get("zebra_conf");
}
