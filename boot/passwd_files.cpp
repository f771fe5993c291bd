// The system's users and groups, made from the administrator's credentials,
// and the run-time directories every daemon expects.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "services/management.h"

namespace {

// A stored hash that would end the passwd line early or add lines to it
// locks the accounts instead, and so does an empty one: an empty field means
// no password at all.
std::string passwd_field(const std::string &hash) {
    if (!hash.empty() && hash.find_first_of(":\n\r") == std::string::npos) return hash;
    qz_loginfo("mkfiles", "unusable password hash in http_passwd, accounts locked");
    return "*";
}

bool write_lines(const char *path, std::string_view text) {
    if (write_file_atomic(path, text) == 0) return true;
    perror(path);
    return false;
}

} // namespace

void start_mkfiles() {
    std::string pw = passwd_field(nvram_safe_get("http_passwd"));
    // Root's home and the user files: directories of root's own, whoever
    // made something at these paths in /tmp before.
    for (const char *dir : {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc"})
        make_private_dir(dir, 0700);
    if (!write_lines("/tmp/etc/passwd", "root:" + pw + ":0:0:Root User,,,:/tmp/root:/bin/sh\n" +
                                            "reboot:" + pw +
                                            ":0:0:Root User,,,:/tmp/root:/sbin/reboot\n" +
                                            "nobody:x:99:99:Nobody:/:/bin/false\n"))
        return;
    if (!write_lines("/tmp/etc/group", "root:x:0:\nnobody:x:99:\n")) return;

    // The cron spool holds what cron runs as root: root's own, like the home.
    for (const char *dir : {"/var/spool", "/var/spool/cron"})
        make_private_dir(dir, 0700);
    for (const char *dir : {"/var/lock", "/var/lock/subsys"})
        make_dir(dir, 0700); // an existing one is fine
    make_private_dir("/var/spool/cron/crontabs", 0700);
    ensure_own_file("/var/spool/cron/crontabs/root", 0600);
    for (const char *dir : {"/var/lib", "/var/lib/misc", "/var/tmp", "/var/log"})
        make_dir(dir, 0700); // an existing one is fine
    // Not through a link another user put there: syslogd would append to its target.
    ensure_own_file("/var/log/messages", 0644);
    // Shared, but no process may remove or replace another's files (the hook
    // links root runs are there).
    set_mode("/tmp", 01777);

    dns_to_resolv();

    if (nvram_matchi("unblock", 1)) {
        nvram_unset("unblock");
        static constexpr step servers[] = {{"start_telnetd", start_telnetd},
                                           {"start_sshd", start_sshd}};
        run_steps(servers);
    }
}

int setuserpasswd_main(int argc, char **argv) {
    if (argc < 3 || !argv[1] || !argv[2]) {
        fputs("usage: setuserpasswd [username] [password]\n", stderr);
        return 22;
    }
    std::string user_hash = zencrypt(argv[1]);
    std::string pass_hash = zencrypt(argv[2]);
    // Never store an empty hash: it would open the accounts without a password.
    if (user_hash.empty() || pass_hash.empty()) {
        fputs("setuserpasswd: cannot hash the credentials\n", stderr);
        return 1;
    }
    // The telnet and SSH servers wait for the factory credentials to go.
    if (nvram_match("http_passwd", factory_http_passwd_hash)) nvram_seti("unblock", 1);
    nvram_set("http_username", user_hash);
    nvram_set("http_passwd", pass_hash);
    nvram_async_commit();
    start_mkfiles();
    return 0;
}

int setpasswd_main(int, char **) {
    start_mkfiles();
    return 0;
}
