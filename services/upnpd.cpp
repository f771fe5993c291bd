// The UPnP port-mapping daemon. It keeps the mappings it grants in the
// forward_port<n> settings, which the firewall build turns into the rules of
// its upnp chains, so they outlive a firewall rebuild.
#include <csignal>

#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"

void start_upnpd() {
    if (nvram_match("wan_proto", "disabled")) return;
    // Anything but an explicit 1 keeps it off: the daemon opens WAN ports.
    if (!nvram_matchi("upnp_enable", 1)) {
        stop_upnpd();
        return;
    }
    // A running daemon rereads the WAN side on SIGUSR1.
    if (killall("upnpd", SIGUSR1) == 0) return;
    const std::string wan = safe_get_wan_face();
    if (!aux_ifname("upnpd", "wan interface", wan)) return;
    log_eval_va("upnpd", "-D", "-W", wan);
}

void stop_upnpd() {
    stop_process("upnpd", "daemon");
    remove_file("/var/run/upnpd.pid");
}
