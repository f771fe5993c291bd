// stop_firewall: empties the tables; policies and user chains stay until
// the next build replaces everything.
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/utils.h"

#include <exception>

void stop_firewall() {
    lock_firewall();
    // Exceptions are caught here so that the unlock below is still reached.
    try {
        stop_qos();
        eval_va("iptables", "-t", "raw", "-F");
        if (!nvram_match("sfe", "0")) stop_sfe();
        // Without -t, iptables works on the filter table.
        eval_va("iptables", "-F");
        eval_va("iptables", "-t", "nat", "-F");
        eval_va("iptables", "-t", "mangle", "-F");
        // The kernel refuses to unload a match module while a rule uses it, so the tables are
        // flushed first.
        rmmod("ipt_webstr ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
        if (nvram_invmatchi("apd_enable", 0)) rmmod("ipt_mark xt_mark ipt_mac xt_mac");
        clear_forward_ip_aliases(safe_get_wan_face());
        start_sfe();
    } catch (const std::exception &e) {
        qz_loginfo("firewall", "firewall stop failed: %s", e.what());
    }
    unlock_firewall();
    eval_va("wrtbwmon", "setup", "/tmp/bw.db");
}
