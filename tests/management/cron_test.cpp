// The job files under /tmp/cron.d, what the real cron daemon makes of them,
// and the values that must not reach a job line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/chilli.h"
#include "services/management.h"

using namespace mgmt_test;

namespace {

using settings = std::vector<std::pair<const char *, const char *>>;

const char check_ps[] = "*/2 * * * * root /sbin/check_ps\n";
const std::vector<std::string> optional_jobs = {"pppoe_reconnect", "check_schedules",
                                                "ppp_peer_backup", "cron_jobs", "hotss_checkalive"};

std::string job(const std::string &name) {
    return read_text("/tmp/cron.d/" + name);
}

void apply(const settings &values) {
    for (const auto &[key, value] : values)
        nvram_set(key, value);
}

// The jobs of the factory settings (none of the optional ones is on), then `extra`.
void factory_jobs(const settings &extra = {}) {
    apply({
        {"cron_enable", "1"},
        {"reconnect_enable", "0"},
        {"schedule_enable", "0"},
        {"pppoeserver_enabled", "0"},
        {"pptpd_enable", "0"},
        {"cron_jobs", ""},
        {"hotss_enable", "0"},
    });
    apply(extra);
}

// The hotspot provider's settings of a working check-alive job.
const settings hotspot = {{"hotss_enable", "1"},
                          {"hotss_operatorid", "op1"},
                          {"hotss_locationid", "loc2"},
                          {"os_date", "Dec 24 2026"}};

} // namespace

TEST(Cron, JobFiles) {
    struct job_case {
        const char *name;
        settings values;
        const char *file;    // the job this case is about
        const char *content; // null: the file is not there
    };
    const job_case cases[] = {
        {"factory: no redial", {}, "pppoe_reconnect", nullptr},
        {"daily redial",
         {{"reconnect_enable", "1"}, {"reconnect_minutes", "30"}, {"reconnect_hours", "4"}},
         "pppoe_reconnect",
         "30 4 * * * root /sbin/service wan_redial start\n"},
        {"scheduled reboot",
         {{"schedule_enable", "1"},
          {"schedule_hour_time", "2"},
          {"schedule_minutes", "15"},
          {"schedule_hours", "3"},
          {"schedule_weekdays", "1-5"}},
         "check_schedules",
         "15 3 * * 1-5 root /sbin/service run_rc_shutdown start; /sbin/reboot\n"},
        {"reboot every few hours is not a time of day",
         {{"schedule_enable", "1"}, {"schedule_hour_time", "1"}},
         "check_schedules",
         nullptr},
        {"peer statistics, both servers",
         {{"pppoeserver_enabled", "1"}, {"pptpd_enable", "1"}},
         "ppp_peer_backup",
         "1 0,12 * * * root /bin/cp /tmp/pppoe_peer.db /jffs/etc/freeradius/\n"
         "1 0,12 * * * root /bin/cp /tmp/pptp_peer.db /jffs/etc/freeradius/\n"},
        {"peer statistics, no server: the file all the same", {}, "ppp_peer_backup", ""},
        {"the user's jobs",
         {{"cron_jobs", "*/5 * * * * root /usr/bin/logger tick\n0 1 * * * root date"}},
         "cron_jobs",
         "*/5 * * * * root /usr/bin/logger tick\n0 1 * * * root date\n"},
        // Values that would add shell text or other fields leave their job out.
        {"redial minute with more fields",
         {{"reconnect_enable", "1"},
          {"reconnect_minutes", "0 * * * * root /bin/evil #"},
          {"reconnect_hours", "4"}},
         "pppoe_reconnect",
         nullptr},
        {"redial hour with a command",
         {{"reconnect_enable", "1"}, {"reconnect_minutes", "0"}, {"reconnect_hours", "4;reboot"}},
         "pppoe_reconnect",
         nullptr},
        {"redial hour out of range",
         {{"reconnect_enable", "1"}, {"reconnect_minutes", "0"}, {"reconnect_hours", "24"}},
         "pppoe_reconnect",
         nullptr},
        {"reboot weekdays with a line of their own",
         {{"schedule_enable", "1"},
          {"schedule_hour_time", "2"},
          {"schedule_minutes", "0"},
          {"schedule_hours", "3"},
          {"schedule_weekdays", "1\n* * * * * root /bin/evil"}},
         "check_schedules",
         nullptr},
    };
    for (const job_case &c : cases) {
        SCOPED_TRACE(c.name);
        factory_jobs(c.values);
        start_cron();
        EXPECT_EQ(job("check_ps"), check_ps);
        if (c.content)
            EXPECT_EQ(job(c.file), c.content);
        else
            EXPECT_FALSE(f_exists(std::string("/tmp/cron.d/") + c.file));
    }
    EXPECT_TRUE(wait_log_contains("reconnect_minutes is no cron time: its job is left out"));
    EXPECT_TRUE(wait_log_contains("reconnect_hours is no cron time"));
    EXPECT_TRUE(wait_log_contains("schedule_weekdays is no cron time"));
}

TEST(Cron, TheCheckAliveJobEscapesItsPercentSigns) {
    factory_jobs(hotspot);
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    start_cron();
    const std::string line = job("hotss_checkalive");
    const std::string tail =
        std::string(" * * * * root /usr/bin/wget http://") + chilli_provider.register_host +
        "/up.php"
        "?mac=\"$(nvram get wl0_hwaddr|sed s/:/-/g)\"\\&nasid=op1_loc2\\&os_date=Dec-24-2026"
        "\\&install=2\\&uptime=\"$(uptime|sed 's/ /\\%20/g;s/:/\\%3A/g;s/,/\\%2C/g')\""
        "  -O /tmp/lastup.html\n";
    ASSERT_NE(line.find(' '), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.find(' ')), tail);
    // Three minutes after now (the clock may have moved on by one).
    const int minute = std::stoi(line.substr(0, line.find(' ')));
    EXPECT_TRUE(minute == (local.tm_min + 3) % 60 || minute == (local.tm_min + 4) % 60) << minute;

    for (const settings &bad :
         {settings{{"hotss_operatorid", "op1;reboot"}}, settings{{"hotss_locationid", "a b"}},
          settings{{"hotss_locationid", ""}}, settings{{"os_date", "$(reboot)"}}}) {
        SCOPED_TRACE(bad[0].first);
        factory_jobs(hotspot);
        apply(bad);
        start_cron();
        EXPECT_FALSE(f_exists("/tmp/cron.d/hotss_checkalive"));
    }
    EXPECT_TRUE(wait_log_contains("no check-alive job"));
}

TEST(Cron, JobsSwitchedOffGoAndCronEnableZeroAloneStopsIt) {
    factory_jobs({{"reconnect_enable", "1"},
                  {"reconnect_minutes", "0"},
                  {"reconnect_hours", "4"},
                  {"cron_jobs", "0 0 * * * root date"}});
    apply(hotspot);
    start_cron();
    ASSERT_TRUE(f_exists("/tmp/cron.d/pppoe_reconnect"));
    ASSERT_TRUE(f_exists("/tmp/cron.d/hotss_checkalive"));
    factory_jobs();
    start_cron();
    for (const std::string &name : optional_jobs)
        EXPECT_EQ(f_exists("/tmp/cron.d/" + name), name == "ppp_peer_backup") << name;
    EXPECT_NE(pidof("cron"), -1);

    // Only "0" switches cron off; unset it runs.
    stop_cron();
    ASSERT_EQ(run_capture({"rm", "-rf", "/tmp/cron.d"}).status, 0);
    nvram_set("cron_enable", "0");
    start_cron();
    EXPECT_FALSE(f_exists("/tmp/cron.d"));
    EXPECT_EQ(pidof("cron"), -1);
    nvram_unset("cron_enable");
    start_cron();
    EXPECT_EQ(job("check_ps"), check_ps);
    EXPECT_EQ(mode_of("/tmp/cron.d"), 0700u);
    EXPECT_NE(pidof("cron"), -1);
}

TEST(Cron, TheCronDaemonReadsEveryJobFile) {
    // The device's cron reads /tmp/cron.d; Debian's reads /etc/cron.d.
    ASSERT_EQ(symlink("/tmp/cron.d", "/etc/cron.d"), 0);
    factory_jobs({{"reconnect_enable", "1"},
                  {"reconnect_minutes", "30"},
                  {"reconnect_hours", "4"},
                  {"schedule_enable", "1"},
                  {"schedule_hour_time", "2"},
                  {"schedule_minutes", "*/15"},
                  {"schedule_hours", "3"},
                  {"schedule_weekdays", "0,6"},
                  {"pppoeserver_enabled", "1"},
                  {"cron_jobs", "* * * * * root /usr/bin/logger tick"}});
    apply(hotspot);
    // The control: a user's job directory with a broken job, which cron must report.
    write_text("/tmp/mycron.d/broken", "x * * * * root /bin/true\n");
    start_cron();
    ASSERT_TRUE(wait_log_contains("(*system*broken) ERROR", 5000)) << sandbox_log();
    const std::string log = sandbox_log();
    for (const char *name : {"check_ps", "pppoe_reconnect", "check_schedules", "ppp_peer_backup",
                             "cron_jobs", "hotss_checkalive"}) {
        EXPECT_TRUE(f_exists(std::string("/tmp/cron.d/") + name)) << name;
        EXPECT_EQ(log.find(std::string("/etc/cron.d/") + name), std::string::npos) << name;
        EXPECT_EQ(log.find(std::string("(*system*") + name + ")"), std::string::npos) << name;
    }
    // And it does read them: a broken line of the user's own is reported.
    nvram_set("cron_jobs", "* * * * root /bin/true");
    start_cron();
    EXPECT_TRUE(wait_log_contains("(*system*cron_jobs) ERROR", 5000));
}

TEST(Cron, TheUsersJobDirectoriesAreCopiedIn) {
    write_text("/tmp/mycron.d/backup", "0 3 * * * root /jffs/backup.sh\n");
    write_text("/tmp/mycron.d/.hidden", "0 4 * * * root /bin/true\n");
    write_text("/jffs/mycron.d/report", "0 5 * * * root /jffs/report.sh\n");
    factory_jobs();
    start_cron();
    EXPECT_EQ(job("backup"), "0 3 * * * root /jffs/backup.sh\n");
    EXPECT_EQ(job("report"), "0 5 * * * root /jffs/report.sh\n");
    EXPECT_FALSE(f_exists("/tmp/cron.d/.hidden")); // as the shell's * leaves it
}

TEST(Cron, JobsGoOnlyIntoADirectoryOfRootsOwn) {
    factory_jobs();
    // A link planted in its place is replaced; nothing goes through it.
    ASSERT_EQ(mkdir("/tmp/theirs", 0777), 0);
    ASSERT_EQ(symlink("/tmp/theirs", "/tmp/cron.d"), 0);
    start_cron();
    EXPECT_EQ(run_capture({"ls", "-A", "/tmp/theirs"}).out, "");
    EXPECT_EQ(job("check_ps"), check_ps);
    EXPECT_EQ(mode_of("/tmp/cron.d"), 0700u);
    EXPECT_NE(pidof("cron"), -1);

    // Another user's directory is moved aside, never used: the jobs go into a
    // directory of root's own.
    stop_cron();
    ASSERT_EQ(run_capture({"rm", "-rf", "/tmp/cron.d"}).status, 0);
    ASSERT_EQ(mkdir("/tmp/cron.d", 0755), 0);
    ASSERT_EQ(chown("/tmp/cron.d", 1000, 1000), 0);
    start_cron();
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/cron.d", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(job("check_ps"), check_ps);
    EXPECT_EQ(run_capture({"sh", "-c", "ls -A /tmp/cron.d.*"}).out, "")
        << "nothing went into the foreign directory";
    EXPECT_NE(pidof("cron"), -1);
    EXPECT_TRUE(wait_log_contains("/tmp/cron.d was not a directory of ours, replaced"));
}

TEST(Cron, TheCrontabsUserIsAddedOnce) {
    factory_jobs();
    start_cron();
    start_cron();
    int users = 0;
    for (const std::string &line : lines_of(read_text("/etc/passwd")))
        if (line.rfind("crontabs:", 0) == 0) ++users;
    EXPECT_EQ(users, 1);
    EXPECT_NE(read_text("/etc/passwd").find("crontabs:*:0:0:Contab User,,,:/var:/bin/false\n"),
              std::string::npos);
}
