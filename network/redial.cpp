// The redial daemon (/sbin/redial, run as /tmp/ppp/redial) and the forced
// dial of a dial-on-demand link.
#include <string>
#include <unistd.h>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

void start_redial() {
    if (pidof("redial") > 0) stop_redial();
    make_ppp_dir();
    replace_symlink("/sbin/redial", "/tmp/ppp/redial");
    std::string period = nvram_safe_get("ppp_redialperiod");
    if (!valid_unsigned(period, 86400)) {
        qz_loginfo("ppp_redial", "ppp_redialperiod is no number of seconds, 30 used");
        period = "30";
    }
    // The daemon stays: started in the background, never waited for.
    qz_logstart("ppp_redial", log_eval_va("/tmp/ppp/redial", period));
}

void stop_redial() {
    stop_process("redial", "ppp redial daemon");
}

void start_force_to_dial() {
    sleep(1);
    const wan_protocol proto = get_wan_proto();
    if (proto == wan_protocol::l2tp) {
        l2tp_dial();
    } else if (proto == wan_protocol::heartbeat) {
        step_call("start_heartbeat", start_heartbeat, 0);
    } else {
        // Traffic to the gateway opens the demand link.
        const std::string gateway = nvram_safe_get("wan_gateway");
        if (!valid_ipv4(gateway)) {
            qz_loginfo("wan", "wan_gateway is no address, nothing to dial");
            return;
        }
        _evalpid({"ping", "-c", "1", gateway}, nullptr, 3, nullptr);
    }
}
