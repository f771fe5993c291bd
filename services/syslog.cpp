// The system log: syslogd in memory or in flash, optionally copying every
// line to a remote host, and klogd for the kernel's messages.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/management.h"
#include "services/management_ops.h"

namespace {

const char flash_log[] = "/jffs/log/messages";

// "-R" and the remote log host when one is set. Only an address or a host
// name: syslogd takes anything else for other options or a port.
std::vector<std::string> remote_args() {
    const std::string host = nvram_safe_get("syslogd_rem_ip");
    if (host.empty()) return {};
    if (valid_ip_address(host) || valid_server_address(host)) return {"-R", host};
    qz_loginfo("syslogd", "syslogd_rem_ip is no address or host name: no remote log");
    return {};
}

// Keeps the two older flash logs and starts an empty one; false when that
// cannot be made (memory logging then).
bool start_flash_log() {
    make_dir("/jffs/log", 0700);
    eval_va_silence("cp", "-f", "/jffs/log/messages.old", "/jffs/log/messages.old.old");
    eval_va_silence("cp", "-f", flash_log, "/jffs/log/messages.old");
    return write_file_atomic(flash_log, "", 0644) == 0;
}

} // namespace

void stop_syslog() {
    stop_process("klogd", "kernel log daemon");
    stop_process("syslogd", "syslog daemon");
    nvram_delstates(syslog_deps_keys);
}

void start_syslog() {
    stop_syslog();
    if (nvram_matchi("syslogd_enable", 0)) return;
    update_timezone();

    const std::vector<std::string> remote = remote_args();
    // No flash logging while a firmware write is in progress.
    const bool flash =
        nvram_matchi("syslogd_jffs2", 1) && !nvram_matchi("flash_active", 1) && start_flash_log();
    std::vector<std::string> argv = {"syslogd", "-t", "-Z"};
    if (flash) argv.insert(argv.end(), {"-b", "5"});
    argv.push_back("-L");
    argv.insert(argv.end(), remote.begin(), remote.end());
    if (flash) argv.insert(argv.end(), {"-O", flash_log});
    log_eval_argv(argv);

    if (nvram_invmatchi("klogd_enable", 0)) log_eval_va("klogd");
}
