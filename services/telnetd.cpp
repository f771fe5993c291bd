// The telnet server.
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/management.h"
#include "services/management_ops.h"

void stop_telnetd() {
    stop_process("telnetd", "daemon");
    nvram_delstates(telnetd_deps_keys);
}

void start_telnetd() {
    // Stopping first makes each start a restart, and it also leaves a disabled or held-back
    // telnetd stopped when the checks return early.
    stop_telnetd();
    if (!nvram_invmatchi("telnetd_enable", 0) || login_held_back("telnetd")) return;
    _log_evalpid({"telnetd"}, nullptr, 0, nullptr);
}
