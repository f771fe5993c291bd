// PPPoE over a link with an address of its own ("pppoe_dual"), and the stops
// of both PPPoE variants.
#include <string>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// The dual link runs on the port itself: only the VDSL VLANs of an earlier
// "pppoe" start are removed.
void remove_vdsl_vlans(const std::string &base) {
    const std::string parent = base.rfind("vlan", 0) == 0 ? "eth0" : base;
    for (const char *vid : {".0007", ".0008"})
        if (ifexists(parent + vid)) eval_va("vconfig", "rem", parent + vid);
}

} // namespace

void start_pppoe_dual(int redial) {
    const std::string sta = getSTA();
    const std::string base = sta.empty() ? nvram_safe_get("wan_ifname") : sta;
    static constexpr step stops[] = {{"stop_pppoe", stop_pppoe},
                                     {"stop_pptp", stop_pptp},
                                     {"stop_l2tp", stop_l2tp},
                                     {"stop_pppoe_dual", stop_pppoe_dual}};
    run_steps(stops);
    if (nvram_matchi("pptp_use_dhcp", 0)) {
        const std::string addr = nvram_safe_get("wan_ipaddr_static");
        const std::string mask = nvram_safe_get("wan_netmask_static");
        ifconfig(base, IFUP, addr.c_str(), mask.c_str());
    }
    remove_vdsl_vlans(base);
    if (!write_pppoe_options(nvram_safe_get("wan_ifname"), true)) return;

    link_ppp_hooks();
    for (const char *file : {"/tmp/ppp/log", "/tmp/ppp/connect-log", "/tmp/ppp/set-pppoepid"})
        remove_file(file);
    static constexpr step clear[] = {{"stop_dhcpc", stop_dhcpc}, {"stop_pptp", stop_pptp}};
    run_steps(clear);
    stop_process("pppd", "daemon");
    run_step("start_pppmodules", start_pppmodules);
    log_eval_va("pppd", "file", "/tmp/ppp/options.pppoe");

    if (redial != 1) run_step("start_redial", start_redial);
    // Until the link's up hook has named its interface there is nothing to
    // complete: an empty name would reach every interface's routes.
    const std::string ppp = nvram_safe_get("pppoe_ifname");
    if (valid_ifname(ppp))
        wan_done(ppp);
    else
        qz_loginfo("pppd", "no PPPoE interface yet, the WAN completes from its up hook");
}

void stop_pppoe() {
    remove_file(ppp_link_file);
    stop_process("pppd", "pppoe process");
    const std::string iface = nvram_safe_get("wan_iface");
    if (nvram_matchi("wan_vdsl", 1) && valid_ifname(iface)) {
        eval_va("ifconfig", iface, "down");
        eval_va("vconfig", "rem", iface);
    }
}

void stop_pppoe_dual() {
    remove_file(ppp_link_file);
    stop_process("pppd", "pppoe daemon");
}
