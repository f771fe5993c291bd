// The PPPoE relay: the LAN's PPPoE clients reach the access concentrator on
// the WAN side through the router.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"

void start_pppoerelay() {
    stop_pppoerelay();
    if (!nvram_matchi("pppoerelay_enable", 1)) return;
    const std::string sta = getSTA();
    const std::string server = sta.empty() ? nvram_safe_get("wan_ifname") : sta;
    if (!aux_ifname("pppoerelay", "wan_ifname", server)) return;
    log_eval_va("pppoe-relay", "-S", server, "-C", "br0");
}

void stop_pppoerelay() {
    stop_process("pppoe-relay", "daemon");
}
