// stop_process against real daemons, reload_process, create_rc_file, and the
// module sets as the stand-ins record them.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <netinet/in.h>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "framework/services.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {

// Exercises the process, file and module helpers on real processes and files and on recorded
// module commands. The stop tests start a child under a chosen name, time stop_process, and then
// learn from the wait status which signal ended the child. The child belongs to the test, so the
// test has to collect it with waitpid, and it does so only after stop_process has returned.
// Durations come from the steady clock, which a change of the system time does not move.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

TEST(StopProcess, CooperativeDaemon) {
    pid_t pid = start_named_process("qzgentle", "", "", false);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stop_process("qzgentle", "gentle daemon"), 1);
    double took = seconds_since(t0);
    EXPECT_LT(took, 0.6); // one poll of 100 ms, with a wide margin
    // The child has ended but is collected only below, so pidof must not count a zombie as
    // running.
    EXPECT_EQ(pidof("qzgentle"), -1);
    int status = 0;
    waitpid(pid, &status, 0);
    // If waitpid failed, status would still be 0, which does not count as ended by a signal, so
    // the check would fail as well.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(wait_log_contains("gentle daemon successfully stopped"));
    EXPECT_EQ(sandbox_log().find("hanging"), std::string::npos);
}

TEST(StopProcess, HangingDaemonGetsSigkill) {
    // With true as the last argument the child outlives SIGTERM, which makes stop_process use up
    // its waiting time.
    pid_t pid = start_named_process("qzstubborn", "", "", true);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(stop_process("qzstubborn", "stubborn daemon"), 1);
    double took = seconds_since(t0);
    EXPECT_GT(took, 1.9); // 20 sleeps of 100 ms
    EXPECT_LT(took, 3.5);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(wait_log_contains("stubborn daemon successfully stopped"));
    std::string log = sandbox_log();
    size_t hang = log.find("stubborn daemon hanging, send SIGKILL");
    ASSERT_NE(hang, std::string::npos);
    // find returns npos, the largest value, for a missing text, and this comparison would then
    // hold; the wait for the success message above rules that out.
    EXPECT_LT(hang, log.find("stubborn daemon successfully stopped"));
}

// A daemon that ignores SIGTERM while it holds its port (dnsmasq checking an
// address does, for up to 3 s): once stop_process returns, a new one can bind.
TEST(StopProcess, AKilledDaemonHasLeftItsPort) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(50067);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The child and the test bind the same address through this function. No address reuse is
    // requested, so the second bind fails as long as the first socket is open.
    auto bound_socket = [&at] {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
            close(fd);
            fd = -1;
        }
        return fd;
    };
    // In a new network namespace the loopback interface starts down, and bind could then fail for
    // want of the address and not because of a held port.
    run_capture({"ip", "link", "set", "lo", "up"});
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGTERM, SIG_IGN);
        if (bound_socket() < 0) _exit(1);
        // The name is set last. The parent waits for it, so once pidof finds the child, SIGTERM is
        // already ignored and the port is bound.
        prctl(PR_SET_NAME, "qzholder");
        for (;;)
            pause();
    }
    ASSERT_GT(pid, 0);
    // Waits at most about one second (500 times 2 ms); the assertion below catches a child that
    // never got its name.
    for (int i = 0; i < 500 && pidof("qzholder") != pid; i++)
        usleep(2000);
    ASSERT_EQ(pidof("qzholder"), pid);
    EXPECT_EQ(stop_process("qzholder", "holder daemon"), 1);
    EXPECT_EQ(pidof("qzholder"), -1);
    // The child is still uncollected at this point. A process closes its descriptors as it exits,
    // so the port is free even while a zombie remains.
    const int fd = bound_socket();
    EXPECT_GE(fd, 0) << "the port is still held";
    if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(StopProcess, NothingRunning) {
    nvram_set("console_debug", "1");
    EXPECT_EQ(stop_process("qznothere", "absent daemon"), 0);
    EXPECT_TRUE(wait_log_contains("absent daemon trying to stop"));
    EXPECT_EQ(sandbox_log().find("absent daemon successfully"), std::string::npos);
}

TEST(ReloadProcess, SignalsOneProcess) {
    EXPECT_EQ(reload_process("qzreload"), -1);
    pid_t pid = start_named_process("qzreload", "", "", false);
    EXPECT_EQ(reload_process("qzreload"), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // The child has no handler for SIGHUP, so the signal ends it, and the wait status shows which
    // signal was sent.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
    EXPECT_TRUE(wait_log_contains("config reloaded"));
}

TEST(CreateRcFile, Cases) {
    struct row {
        const char *value;
        const char *file;
    };
    // Carriage returns are dropped, and a shell line is put in front unless the value brings its
    // own. "#!" with nothing after it does not count as one, while "#!x" does.
    const row rows[] = {
        {"echo hi\r\n", "#!/bin/sh\necho hi\n"},
        {"#!/usr/bin/lua\r\nprint(1)\r\n", "#!/usr/bin/lua\nprint(1)\n"},
        {"#!", "#!/bin/sh\n#!"},
        {"ls", "#!/bin/sh\nls"},
        {"#!x", "#!x"},
        {"true", "#!/bin/sh\ntrue"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.value);
        nvram_set("rc_startup", r.value);
        create_rc_file("rc_startup");
        EXPECT_EQ(read_text("/tmp/.rc_startup"), r.file);
        struct stat st {};
        ASSERT_EQ(stat("/tmp/.rc_startup", &st), 0);
        // The mask removes the file type and keeps the permission, setuid, setgid and sticky bits,
        // so none of those may be set beyond 0700.
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    // An empty setting leaves the old file alone.
    nvram_set("rc_startup", "");
    create_rc_file("rc_startup");
    // The expected text is what the last table row wrote, so a new last row changes this line too.
    EXPECT_EQ(read_text("/tmp/.rc_startup"), "#!/bin/sh\ntrue");
}

TEST(CreateRcFile, APlantedLinkIsReplacedNotFollowed) {
    write_text("/tmp/target", "keep\n", 0600);
    // symlink fails if the path exists. The result is ignored because a missing file is just as
    // good.
    unlink("/tmp/.rc_startup");
    ASSERT_EQ(symlink("/tmp/target", "/tmp/.rc_startup"), 0);
    nvram_set("rc_startup", "true");
    create_rc_file("rc_startup");
    EXPECT_EQ(read_text("/tmp/target"), "keep\n");
    struct stat st {};
    ASSERT_EQ(stat("/tmp/target", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // lstat looks at the path itself; stat would follow a link and report a regular file even if
    // the link had stayed.
    ASSERT_EQ(lstat("/tmp/.rc_startup", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_text("/tmp/.rc_startup"), "#!/bin/sh\ntrue");
}

TEST(ModuleSets, VpnPassThrough) {
    nvram_set("pptp_pass", "1");
    clear_trace();
    start_vpn_modules();
    std::vector<std::string> t = sandbox_trace();
    // Modules that use others are removed first and loaded last: nf_nat_pptp goes first, and comes
    // back only after the GRE and conntrack modules. Both the nf_ and the ip_ names are tried.
    std::vector<std::string> want = {"rmmod nf_nat_pptp",
                                     "rmmod nf_conntrack_pptp",
                                     "rmmod nf_nat_proto_gre",
                                     "rmmod nf_conntrack_proto_gre",
                                     "rmmod ip_nat_pptp",
                                     "rmmod ip_nat_proto_gre",
                                     "rmmod ip_conntrack_pptp",
                                     "rmmod ip_conntrack_proto_gre",
                                     "insmod nf_conntrack_proto_gre",
                                     "insmod ip_conntrack_proto_gre",
                                     "insmod nf_nat_proto_gre",
                                     "insmod ip_nat_proto_gre",
                                     "insmod nf_conntrack_pptp",
                                     "insmod ip_conntrack_pptp",
                                     "insmod nf_nat_pptp",
                                     "insmod ip_nat_pptp"};
    EXPECT_EQ(t, want);
    EXPECT_TRUE(wait_log_contains("nf_nat_pptp successfully loaded"));
    nvram_set("pptp_pass", "0");
    clear_trace();
    start_vpn_modules();
    EXPECT_EQ(sandbox_trace().size(), 8u); // unloads only
}
