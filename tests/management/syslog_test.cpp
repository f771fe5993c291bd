// The system log daemons' command lines (stand-ins record them: the device's
// syslogd knows options Debian's busybox lacks, and the sandbox's own log
// receiver holds /dev/log), the flash log's rotation, the stop, and the
// dispatcher's no-op when nothing changed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/management.h"

using namespace mgmt_test;

namespace {

using settings = std::vector<std::pair<const char *, const char *>>;

void set_all(const settings &values) {
    for (const auto &[key, value] : values)
        nvram_set(key, value);
}

std::vector<std::string> log_daemon_calls() {
    std::vector<std::string> calls = calls_of("syslogd");
    for (const std::string &k : calls_of("klogd"))
        calls.push_back(k);
    return calls;
}

} // namespace

TEST(Syslog, CommandLines) {
    struct line_case {
        const char *name;
        settings values;
        std::vector<std::string> calls;
    };
    const line_case cases[] = {
        {"memory", {}, {"syslogd -t -Z -L", "klogd"}},
        {"remote address",
         {{"syslogd_rem_ip", "192.168.1.10"}},
         {"syslogd -t -Z -L -R 192.168.1.10", "klogd"}},
        {"remote name",
         {{"syslogd_rem_ip", "logs.lan.test"}},
         {"syslogd -t -Z -L -R logs.lan.test", "klogd"}},
        {"remote IPv6",
         {{"syslogd_rem_ip", "fd00::10"}},
         {"syslogd -t -Z -L -R fd00::10", "klogd"}},
        {"flash",
         {{"syslogd_jffs2", "1"}, {"syslogd_rem_ip", "192.168.1.10"}},
         {"syslogd -t -Z -b 5 -L -R 192.168.1.10 -O /jffs/log/messages", "klogd"}},
        {"flash during a firmware write",
         {{"syslogd_jffs2", "1"}, {"flash_active", "1"}},
         {"syslogd -t -Z -L", "klogd"}},
        {"no kernel log", {{"klogd_enable", "0"}}, {"syslogd -t -Z -L"}},
        {"off", {{"syslogd_enable", "0"}}, {}},
        // Only an address or a name goes after -R: nothing syslogd reads as more.
        {"remote with options",
         {{"syslogd_rem_ip", "10.0.0.1 -O /etc/passwd"}},
         {"syslogd -t -Z -L", "klogd"}},
        {"remote with a port",
         {{"syslogd_rem_ip", "10.0.0.1:1514"}},
         {"syslogd -t -Z -L", "klogd"}},
        {"remote with a command", {{"syslogd_rem_ip", "x;reboot"}}, {"syslogd -t -Z -L", "klogd"}},
        {"remote name read as an option",
         {{"syslogd_rem_ip", "-n"}},
         {"syslogd -t -Z -L", "klogd"}},
        {"remote number read as octal",
         {{"syslogd_rem_ip", "010.1"}},
         {"syslogd -t -Z -L", "klogd"}},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        set_all({{"syslogd_enable", "1"},
                 {"syslogd_jffs2", "0"},
                 {"flash_active", "0"},
                 {"syslogd_rem_ip", ""},
                 {"klogd_enable", "1"}});
        set_all(c.values);
        clear_trace();
        start_syslog();
        // The daemons are launched in the background: their calls come in a moment.
        wait_for([&] { return log_daemon_calls() == c.calls; });
        EXPECT_EQ(log_daemon_calls(), c.calls);
    }
    EXPECT_TRUE(wait_log_contains("syslogd_rem_ip is no address or host name: no remote log"));
}

TEST(Syslog, TheFlashLogKeepsTwoOlderCopies) {
    write_text("/jffs/log/messages", "this boot's\n");
    write_text("/jffs/log/messages.old", "the boot before\n");
    write_text("/jffs/log/messages.old.old", "long ago\n");
    chmod("/jffs/log", 0755);
    nvram_set("syslogd_jffs2", "1");
    start_syslog();
    EXPECT_EQ(read_text("/jffs/log/messages.old.old"), "the boot before\n");
    EXPECT_EQ(read_text("/jffs/log/messages.old"), "this boot's\n");
    EXPECT_TRUE(f_exists("/jffs/log/messages"));
    EXPECT_EQ(read_text("/jffs/log/messages"), "");

    // A first flash log: the directory is made private to root.
    ASSERT_EQ(run_capture({"rm", "-rf", "/jffs/log"}).status, 0);
    start_syslog();
    EXPECT_EQ(mode_of("/jffs/log"), 0700u);
    EXPECT_TRUE(f_exists("/jffs/log/messages"));
}

TEST(Syslog, AFlashLogThatCannotBeMadeLogsInMemory) {
    write_text("/jffs/log/messages/in-the-way", "x"); // a directory where the file goes
    nvram_set("syslogd_jffs2", "1");
    start_syslog();
    EXPECT_TRUE(wait_for([] { return calls_of("syslogd").size() == 1; }));
    EXPECT_EQ(calls_of("syslogd"), std::vector<std::string>{"syslogd -t -Z -L"});
}

TEST(Syslog, StopEndsBothDaemonsAndDropsTheSnapshot) {
    set_all({{"syslogd_enable", "1"}, {"syslogd_rem_ip", ""}, {"klogd_enable", "1"}});
    nvram_states(syslog_deps_keys);
    start_named_process("syslogd");
    start_named_process("klogd");
    stop_syslog();
    EXPECT_EQ(pidof("syslogd"), -1);
    EXPECT_EQ(pidof("klogd"), -1);
    EXPECT_TRUE(wait_log_contains("syslog daemon successfully stopped"));
    EXPECT_TRUE(wait_log_contains("kernel log daemon successfully stopped"));
    EXPECT_NE(nvram_states(syslog_deps_keys), 0); // nothing recorded any more
}

TEST(Syslog, TheDispatcherLeavesARunningUnchangedLogAlone) {
    set_all({{"syslogd_enable", "1"}, {"syslogd_rem_ip", ""}, {"klogd_enable", "1"}});
    ASSERT_EQ(run_capture({"/sbin/service", "syslog", "start"}).status, 0);
    ASSERT_TRUE(wait_for([] { return calls_of("syslogd").size() == 1; }));
    start_named_process("syslogd"); // the stand-in does not stay: a daemon in its place
    clear_trace();
    ASSERT_EQ(run_capture({"/sbin/service", "syslog", "start"}).status, 0);
    EXPECT_NE(pidof("syslogd"), -1);
    EXPECT_TRUE(calls_of("syslogd").empty());

    // A changed remote host is a change.
    nvram_set("syslogd_rem_ip", "192.168.1.10");
    ASSERT_EQ(run_capture({"/sbin/service", "syslog", "start"}).status, 0);
    EXPECT_TRUE(wait_for([] {
        return calls_of("syslogd") == std::vector<std::string>{"syslogd -t -Z -L -R 192.168.1.10"};
    }));
}
