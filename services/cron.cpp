// Scheduled jobs: one file per job under /tmp/cron.d, in the system crontab
// form (minute, hour, day, month, weekday, user, command), and the cron
// daemon that runs them. Every value from the settings that goes into a job
// line is checked first: the line runs as root through the shell.
#include <string>
#include <string_view>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/chilli.h"
#include "services/management.h"
#include "services/management_ops.h"

namespace {

const char *const tag = "cron";
const std::string cron_dir = "/tmp/cron.d";

// Writes one job file; the caller removed the old one. One that cannot be
// written is left out.
void write_job(const char *name, const std::string &text) {
    const std::string path = cron_dir + "/" + name;
    if (write_file_atomic(path, text, 0644) != 0)
        qz_loginfo(tag, "%s cannot be written", path.c_str());
}

void remove_job(const char *name) {
    remove_file(cron_dir + "/" + name);
}

// A time field from setting `key`, when cron reads it as a time of the range;
// false, logged, otherwise (the job is left out).
bool time_field(const char *key, unsigned lo, unsigned hi, std::string &field) {
    field = nvram_safe_get(key);
    if (valid_cron_field(field, lo, hi)) return true;
    qz_loginfo(tag, "%s is no cron time: its job is left out", key);
    return false;
}

// A value that can stand in a URL of a job line as it is: nothing the shell
// or the query would read as more.
bool query_text(std::string_view text) {
    for (char c : text)
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') &&
            c != '-' && c != '_' && c != '.')
            return false;
    return true;
}

// A forced WAN redial at a fixed time every day.
void reconnect_job() {
    remove_job("pppoe_reconnect");
    if (!nvram_matchi("reconnect_enable", 1)) return;
    std::string minute, hour;
    if (!time_field("reconnect_minutes", 0, 59, minute) ||
        !time_field("reconnect_hours", 0, 23, hour))
        return;
    write_job("pppoe_reconnect",
              minute + " " + hour + " * * * root /sbin/service wan_redial start\n");
}

// A scheduled reboot, after the user's shutdown scripts.
void reboot_job() {
    remove_job("check_schedules");
    if (!nvram_matchi("schedule_enable", 1) || !nvram_matchi("schedule_hour_time", 2)) return;
    std::string minute, hour, weekdays;
    if (!time_field("schedule_minutes", 0, 59, minute) ||
        !time_field("schedule_hours", 0, 23, hour) ||
        !time_field("schedule_weekdays", 0, 7, weekdays))
        return;
    write_job("check_schedules", minute + " " + hour + " * * " + weekdays +
                                     " root /sbin/service run_rc_shutdown start; /sbin/reboot\n");
}

// Twice a day, the PPP servers' peer statistics to the flash.
void peer_backup_job() {
    remove_job("ppp_peer_backup");
    if (!jffs_mounted()) return;
    std::string text;
    if (nvram_matchi("pppoeserver_enabled", 1))
        text += "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n";
    if (nvram_matchi("pptpd_enable", 1))
        text += "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n";
    write_job("ppp_peer_backup", text);
}

// The user's own job lines, as they are.
void user_jobs() {
    remove_job("cron_jobs");
    const std::string jobs = nvram_safe_get("cron_jobs");
    if (!jobs.empty()) write_job("cron_jobs", jobs + "\n");
}

// The hotspot provider's check-alive call, hourly at a minute of this
// router's own. cron reads a bare '%' as the end of the command, so each one
// is written as "\%".
void hotspot_job() {
    remove_job("hotss_checkalive");
    if (!nvram_matchi("hotss_enable", 1)) return;
    // The status page is the provider's up.php, as its registration is.
    const std::string host = chilli_provider.register_host;
    const std::string operator_id = nvram_safe_get("hotss_operatorid");
    const std::string location_id = nvram_safe_get("hotss_locationid");
    std::string os_date = nvram_safe_get("os_date");
    for (char &c : os_date)
        if (c == ' ') c = '-';
    if (!valid_hostname_text(host) || operator_id.empty() || !query_text(operator_id) ||
        location_id.empty() || !query_text(location_id) || !query_text(os_date)) {
        qz_loginfo(tag, "hotss_operatorid, hotss_locationid or os_date cannot go into the "
                        "check-alive URL: no check-alive job");
        return;
    }
    write_job("hotss_checkalive",
              strprintf("%d * * * * root /usr/bin/wget "
                        "http://%s/up.php?mac=\"$(nvram get wl0_hwaddr|sed s/:/-/g)\""
                        "\\&nasid=%s_%s\\&os_date=%s\\&install=2"
                        "\\&uptime=\"$(uptime|sed 's/ /\\%%20/g;s/:/\\%%3A/g;s/,/\\%%2C/g')\""
                        "  -O /tmp/lastup.html\n",
                        (local_minute() + 3) % 60, host.c_str(), operator_id.c_str(),
                        location_id.c_str(), os_date.c_str()));
}

// The user's job directories, copied in as they are.
void copy_user_job_dirs() {
    for (const std::string dir : {"/tmp/mycron.d", "/jffs/mycron.d", "/mmc/mycron.d"}) {
        std::vector<std::string> argv = {"cp", "-af"};
        for (const std::string &name : sorted_entries(dir))
            if (name[0] != '.') argv.push_back(dir + "/" + name); // as the shell's "*" picks them
        if (argv.size() == 2) continue;
        argv.push_back(cron_dir + "/");
        _evalpid(argv, ">/dev/null", 0, nullptr);
    }
}

} // namespace

void stop_cron() {
    stop_process("cron", "daemon");
}

void start_cron() {
    if (nvram_match("cron_enable", "0")) return;
    // The system user the crontabs belong to.
    sysprintf("grep -q crontabs /etc/passwd || echo \"crontabs:*:0:0:Contab "
              "User,,,:/var:/bin/false\" >> /etc/passwd");
    stop_cron();
    update_timezone();

    if (!f_exists("/var/spool")) {
        make_dir("/var/spool", 0700);
        make_dir("/var/spool/cron", 0700);
    }
    // cron runs every file in it as root: another user's directory is not
    // used at all, and a link planted in its place is replaced.
    if (make_private_dir(cron_dir, 0700) != 0) {
        qz_loginfo(tag, "%s is not a private directory of root: cron not started",
                   cron_dir.c_str());
        return;
    }
    write_job("check_ps", "*/2 * * * * root /sbin/check_ps\n");
    reconnect_job();
    reboot_job();
    peer_backup_job();
    user_jobs();
    hotspot_job();
    copy_user_job_dirs();
    log_eval_va("cron");
}
