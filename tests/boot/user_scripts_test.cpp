// The user-script runner: which scripts of the configuration directories run,
// in which order, and the scripts kept in settings.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boot/boot.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/user_scripts.h"
#include "support/sandbox.h"

namespace {

constexpr const char ran_path[] = "/tmp/ran";

// A script that appends its tag (and arguments) to /tmp/ran.
void script(const std::string &path, const std::string &tag, mode_t mode = 0755) {
    write_text(path, "#!/bin/sh\necho " + tag + " \"$@\" >>/tmp/ran\n", mode);
}

std::string ran() {
    return read_text(ran_path);
}

} // namespace

TEST(UserScripts, SuffixScriptsRunInNameOrderAndOnlyTheirOwnSuffix) {
    script("/jffs/etc/config/b.startup", "b");
    script("/jffs/etc/config/a.startup", "a");
    script("/jffs/etc/config/c.wanup", "c");
    start_modules();
    EXPECT_EQ(ran(), "a\nb\n");
    unlink(ran_path);
    start_wanup();
    EXPECT_EQ(ran(), "c\n");
}

TEST(UserScripts, DirectoriesAreSearchedInTheirFixedOrder) {
    // Names against the directory order, so a sort across directories shows.
    script("/etc/config/e.startup", "etc");
    script("/jffs/etc/config/d.startup", "jffs");
    script("/mmc/etc/config/c.startup", "mmc");
    script("/tmp/etc/config/b.startup", "tmp");
    script("/opt/etc/init.d/a.startup", "opt");
    run_user_scripts(".startup");
    EXPECT_EQ(ran(), "etc\njffs\nmmc\ntmp\nopt\n");
}

TEST(UserScripts, MissingDirectoriesAndFailingScriptsDoNotStopTheOthers) {
    write_text("/etc/config/a.ipup", "#!/bin/sh\nexit 3\n", 0755);
    script("/etc/config/b.ipup", "b");
    run_scripts_in_dir("/no/such/dir", ".ipup");
    run_user_scripts(".ipup");
    EXPECT_EQ(ran(), "b\n");
}

TEST(UserScripts, StartScriptsAreChosenByNameAndOwnerExecuteBit) {
    struct entry {
        const char *name;
        mode_t mode;
        bool runs;
    };
    const entry entries[] = {
        {"S10web", 0755, true},  // the letter, two digits, then a name
        {"S5xy", 0755, false},   // one digit only
        {"S20db", 0644, false},  // not executable
        {"S30gx", 0655, false},  // executable, but not by its owner
        {"SS1x", 0755, true},    // the letter again counts as a digit
        {"S123", 0755, false},   // nothing after the number
        {"S10", 0755, false},    // too short
        {"K10web", 0755, false}, // a stop script
        {"s10low", 0755, false}, // lower case
        {"x.S**", 0755, true},   // the pattern is also a suffix
    };
    for (const entry &e : entries)
        script(std::string("/opt/etc/init.d/") + e.name, e.name, e.mode);
    nvram_set("rc_startup", "echo rc_startup >>/tmp/ran");
    start_run_rc_startup();
    // The settings script first, then the start scripts in byte order.
    EXPECT_EQ(ran(), "rc_startup\nS10web\nSS1x\nx.S**\n");
}

TEST(UserScripts, StartScriptsAreTakenOnlyFromOptAtStartup) {
    script("/jffs/etc/config/S10web", "jffs");
    script("/opt/etc/init.d/S10web", "opt");
    start_run_rc_startup();
    EXPECT_EQ(ran(), "opt\n");
}

TEST(UserScripts, SuffixScriptsIgnoreThePermissionBits) {
    // Executable for its group only: the start-script rule would skip it.
    script("/jffs/etc/config/a.startup", "group-exec", 0654);
    script("/jffs/etc/config/S10x", "start", 0654);
    run_user_scripts(".startup");
    run_user_scripts("S**");
    EXPECT_EQ(ran(), "group-exec\n");
}

TEST(UserScripts, SuffixScriptWithoutExecutePermissionIsAttempted) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    script("/jffs/etc/config/a.startup", "a", 0644);
    script("/jffs/etc/config/b.startup", "b");
    run_result r = run_capture({"strace", "-f", "-qq", "-e", "trace=execve", "-o", "/tmp/strace",
                                "/sbin/service", "modules", "start"},
                               {{"ASAN_OPTIONS", "detect_leaks=0"}}); // no leak check under ptrace
    ASSERT_EQ(r.status, 0) << r.err;
    std::string trace = read_text("/tmp/strace");
    size_t at = trace.find("execve(\"/jffs/etc/config/a.startup\"");
    ASSERT_NE(at, std::string::npos) << trace;
    std::string line = trace.substr(at, trace.find('\n', at) - at);
    EXPECT_NE(line.find("= -1 EACCES"), std::string::npos) << line;
    EXPECT_EQ(ran(), "b\n");
}

TEST(UserScripts, ShutdownRunsStopScriptsOfAllDirectoriesThenTheSettingsScript) {
    script("/etc/config/K20b", "etc-K20b");
    script("/etc/config/K10a", "etc-K10a");
    script("/jffs/etc/config/K05c", "jffs-K05c");
    script("/opt/etc/init.d/K99d", "opt-K99d");
    script("/opt/etc/init.d/S10e", "opt-S10e");
    nvram_set("rc_shutdown", "#!/bin/sh\r\necho rc_shutdown >>/tmp/ran\r\n");
    start_run_rc_shutdown();
    EXPECT_EQ(ran(), "etc-K10a\netc-K20b\njffs-K05c\nopt-K99d\nrc_shutdown\n");
}

TEST(UserScripts, UsbScriptGetsReasonAndDeviceAndTheKeysGo) {
    struct usb_case {
        const char *rc_usb;
        const char *expected;
    };
    const usb_case cases[] = {
        {"echo usb \"$1\" \"$2\" >>/tmp/ran", "usb add sda1\n"},
        {"", ""}, // no script; the keys are cleared all the same
    };
    for (const usb_case &c : cases) {
        SCOPED_TRACE(c.rc_usb);
        unlink(ran_path);
        nvram_set("rc_usb", c.rc_usb);
        nvram_set("usb_reason", "add");
        nvram_set("usb_dev", "sda1");
        start_run_rc_usb();
        EXPECT_EQ(ran(), c.expected);
        EXPECT_FALSE(nvram_exists("usb_reason"));
        EXPECT_FALSE(nvram_exists("usb_dev"));
    }
    // The script of the earlier value is gone with it.
    EXPECT_FALSE(access("/tmp/.rc_usb", F_OK) == 0);
}

TEST(UserScripts, StopOperationsDoNothing) {
    script("/opt/etc/init.d/K10a", "K10a");
    script("/opt/etc/init.d/S10a", "S10a");
    nvram_set("rc_shutdown", "echo rc_shutdown >>/tmp/ran");
    for (const char *svc : {"run_rc_startup", "run_rc_shutdown", "run_rc_usb", "modules"}) {
        run_result r = run_capture({"/sbin/service", svc, "stop"});
        EXPECT_EQ(r.status, 0) << svc;
    }
    EXPECT_EQ(ran(), "");
}
