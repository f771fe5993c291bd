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

// The daemon's pid file is tried first, and only believed when the process
// it names has the name: anything else falls back to the walk of /proc.
TEST(Pidof, ThePidFileIsOnlyAHint) {
    const pid_t first = start_named_process("qzsleeper");
    const pid_t second = fork();
    if (second == 0) {
        execl("/tmp/qzsleeper", "qzsleeper", "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    const pid_t other = start_named_process("qzother");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    ASSERT_GT(other, 0);
    while (read_text("/proc/" + std::to_string(second) + "/comm") != "qzsleeper\n")
        usleep(2000);
    ASSERT_EQ(pidof("qzsleeper"), first); // the walk: the first in /proc
    const std::string pidfile = "/var/run/qzsleeper.pid";
    struct hint {
        std::string content;
        pid_t found;
    } hints[] = {
        {std::to_string(second) + "\n", second}, // the daemon's own word
        {std::to_string(second), second},
        {std::to_string(other) + "\n", first}, // another program's process
        {std::to_string(getpid()) + "\n", first},
        {"4000000\n", first}, // no such process
        {"", first},
        {"qzsleeper\n", first},
        {std::to_string(second) + "x\n", first},
        {"-" + std::to_string(second) + "\n", first},
        {" " + std::to_string(second) + "\n", first},
        {std::to_string(second) + "\n" + std::to_string(other) + "\n", first},
    };
    for (const hint &h : hints) {
        write_text(pidfile, h.content);
        EXPECT_EQ(pidof("qzsleeper"), h.found) << "pid file '" << h.content << "'";
    }
    // A link is not followed.
    write_text("/tmp/qzsleeper.pid", std::to_string(second) + "\n");
    unlink(pidfile.c_str());
    ASSERT_EQ(symlink("/tmp/qzsleeper.pid", pidfile.c_str()), 0);
    EXPECT_EQ(pidof("qzsleeper"), first);
    unlink(pidfile.c_str());
    // A zombie of the name does not count.
    write_text(pidfile, std::to_string(second) + "\n");
    kill(second, SIGKILL);
    while (read_text("/proc/" + std::to_string(second) + "/stat").find(") Z") == std::string::npos)
        usleep(2000);
    EXPECT_EQ(pidof("qzsleeper"), first);
    waitpid(second, nullptr, 0);
    // A pid file of a name no process has.
    write_text("/var/run/qznobody.pid", std::to_string(first) + "\n");
    EXPECT_EQ(pidof("qznobody"), -1);
    end_process(first);
    end_process(other);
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
