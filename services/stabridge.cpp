// The relay of a wireless client bridge (relayd): joins the LAN bridge to the
// network the client radio is associated with.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"

namespace {

const char *const tag = "stabridge";

} // namespace

void start_stabridge() {
    const std::string wet = getWET();
    if (wet.empty()) return;
    const std::string bridge = getBridge(wet);
    const std::string lan_ip = nvram_safe_get("lan_ipaddr");
    if (!aux_ifname(tag, "client bridge", wet) || !aux_ifname(tag, "bridge", bridge) ||
        !aux_ipv4(tag, "lan_ipaddr", lan_ip))
        return;
    std::vector<std::string> argv = {"relayd", "-I", bridge, "-I", wet};
    if (nvram_nmatch("0", "%s_relayd_gw_auto", wet.c_str())) {
        const std::string key = wet + "_relayd_gw_ipaddr";
        const std::string gateway = nvram_safe_get(key);
        // Without a usable one the relay finds the gateway itself.
        if (aux_ipv4(tag, key, gateway)) argv.insert(argv.end(), {"-G", gateway});
    }
    argv.insert(argv.end(), {"-L", lan_ip, "-D", "-B"});
    if (nvram_nmatch("1", "%s_relayd_debug", wet.c_str())) {
        argv.push_back("-dd");
        log_eval_pipe(argv, {"/usr/bin/logger"});
    } else {
        log_eval_argv(argv);
    }
}

void stop_stabridge() {
    stop_process("relayd", "Client Bridge Relay Daemon");
}
