// The firewall-wide targets and ports every rule builder reads.
#include "firewall/firewall.h"

// The initial values equal what set_fw_targets(0) sets.
std::string drop_target = "DROP";
std::string accept_target = "ACCEPT";
std::string reject_target = "REJECT --reject-with tcp-reset";
int web_lanport = 80;

int fw_log_level() {
    return fw_matchi("log_enable", 1) ? fw_geti("log_level") : 0;
}

// Level 1 logs drops and rejects while accepts stay plain; from level 2 accepts are logged too.
void set_fw_targets(int level) {
    drop_target = level <= 0 ? "DROP" : "logdrop";
    accept_target = level >= 2 ? "logaccept" : "ACCEPT";
    reject_target = level <= 0 ? "REJECT --reject-with tcp-reset" : "logreject";
}
