// pidof and killall on real processes: by comm, by argv[0], by the executable
// for names longer than comm holds; zombies and the caller never match.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "shutils_helpers.h"
#include "support/sandbox.h"

TEST(Pidof, FindsAProcessByItsName) {
    pid_t pid = start_named_process("qzsleeper");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pidof("qzsleeper"), pid);
    EXPECT_EQ(pidof("qzsleepe"), -1); // whole names only
    EXPECT_EQ(pidof("qzsleeperx"), -1);
    EXPECT_EQ(pidof(""), -1);
    end_process(pid);
    EXPECT_EQ(pidof("qzsleeper"), -1);
}

TEST(Pidof, NamesLongerThanCommHolds) {
    // comm shows "qzsleeper_with_" for both; only the executable tells them apart.
    pid_t pid = start_named_process("qzsleeper_with_long_name", "x");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pidof("qzsleeper_with_long_name"), pid);
    EXPECT_EQ(pidof("qzsleeper_with_other_name"), -1);
    end_process(pid);
}

TEST(Pidof, FindsAProcessByItsArgvZero) {
    pid_t pid = start_named_process("qzsleeper", "/usr/sbin/qzrenamed", "qzrenamed");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pidof("qzrenamed"), pid);
    EXPECT_EQ(pidof("qzsleeper"), pid);
    end_process(pid);
}

TEST(Pidof, ZombiesAndTheCallerDoNotCount) {
    pid_t pid = start_named_process("qzsleeper");
    ASSERT_GT(pid, 0);
    kill(pid, SIGKILL);
    // Not reaped yet: a zombie, which /proc still lists.
    for (int i = 0; i < 500 && read_text("/proc/" + std::to_string(pid) + "/stat").find(") Z") ==
                                   std::string::npos;
         ++i)
        usleep(2000);
    ASSERT_NE(read_text("/proc/" + std::to_string(pid) + "/stat").find(") Z"), std::string::npos);
    EXPECT_EQ(pidof("qzsleeper"), -1);
    EXPECT_EQ(killall("qzsleeper", SIGTERM), -1);
    waitpid(pid, nullptr, 0);

    std::string self = read_text("/proc/self/comm");
    self.pop_back();
    EXPECT_EQ(pidof(self), -1);
}

TEST(Killall, SignalsEveryProcessOfTheName) {
    pid_t a = start_named_process("qzsleeper");
    pid_t b = fork();
    if (b == 0) {
        execl("/tmp/qzsleeper", "qzsleeper", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    while (read_text("/proc/" + std::to_string(b) + "/comm") != "qzsleeper\n")
        usleep(2000);
    EXPECT_EQ(killall("qzsleeper", SIGTERM), 0);
    for (pid_t p : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(p, &status, 0), p);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    }
    EXPECT_EQ(killall("qzsleeper", SIGTERM), -1);
}
