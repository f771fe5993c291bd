// The device's init program, run as an ordinary process of the sandbox: it
// boots the system step by step, stays up reaping children, and stops the
// system on a shutdown request.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/nvram.h"
#include "support/sandbox.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Generous bounds: a boot that needs longer hangs.
constexpr int boot_ms = 90000;
constexpr int stop_ms = 60000;

// /sbin/init with its standard error (the boot's console) on a pipe.
class init_process {
  public:
    // Both pipe ends are close-on-exec, and the child reaches the console through its copy on
    // descriptor 2. If the pipe cannot be made, pid_ and err_ stay -1 and the destructor has
    // nothing to do.
    init_process() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int null_fd = open("/dev/null", O_RDWR);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            // dup2 clears the close-on-exec flag on the copy, so descriptor 2 survives execl while
            // the two original ends close.
            dup2(fds[1], 2);
            execl("/sbin/init", "init", static_cast<char *>(nullptr));
            // _exit keeps the forked copy of the test program from running exit handlers or
            // flushing inherited stdio buffers a second time.
            _exit(127);
        }
        // While the parent held a write end, reading could not report end of file.
        close(fds[1]);
        err_ = fds[0];
        // Reads must return at once when the pipe is empty; a blocking read would hold up the
        // timeouts of wait_line and wait_exit.
        fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    // Ends an init that a failed assertion left running. Once wait_exit has reaped the process,
    // its number may belong to another one, so exited_ holds back the signal.
    ~init_process() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    pid_t pid() const { return pid_; }
    const std::string &console() const { return text_; }

    // Reads the console until it holds `line` (a whole line).
    bool wait_line(const std::string &line, int timeout_ms) {
        auto until = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Reading comes before the deadline check, so a timeout of 0 still searches what has
            // arrived.
            read_available();
            // The added newline lets the very first console line match, and the closing one
            // demands a finished line: "init: init_st" does not match "init: init_stop".
            if (("\n" + text_).find("\n" + line + "\n") != std::string::npos) return true;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now());
            if (left.count() <= 0) return false;
            pollfd p{err_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 200)));
        }
    }

    // The exit status, or -1 when it is still running after timeout_ms.
    int wait_exit(int timeout_ms) {
        auto until = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Draining on each round keeps the pipe from filling up; an init blocked on writing
            // its console would not exit.
            read_available();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                // Picks up lines written between the read above and the exit, so steps() sees the
                // last ones.
                read_available();
                return status;
            }
            if (clock_type::now() >= until) return -1;
            usleep(20000);
        }
    }

    // The "init: <step>" lines of the console, in order.
    std::vector<std::string> steps() const {
        std::vector<std::string> out;
        size_t pos = 0;
        while (pos < text_.size()) {
            size_t end = text_.find('\n', pos);
            // A last line without its newline is still being written and is left out.
            if (end == std::string::npos) break;
            std::string line = text_.substr(pos, end - pos);
            // rfind at position 0 is a prefix test, and 6 is the length of "init: ", so "init:
            // devinit" gives "devinit".
            if (line.rfind("init: ", 0) == 0) out.push_back(line.substr(6));
            pos = end + 1;
        }
        return out;
    }

  private:
    void read_available() {
        char buf[4096];
        for (;;) {
            ssize_t n = read(err_, buf, sizeof buf);
            if (n > 0) {
                text_.append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    }

    pid_t pid_ = -1;
    int err_ = -1;
    bool exited_ = false;
    std::string text_;
};

const std::vector<std::string> boot_steps = {"devinit",         "sysinit",    "post_sysinit",
                                             "check_bootfails", "init_start", "system is up"};

// The process name stands in parentheses and may itself hold spaces or parentheses, so the search
// is for the last one. In "57 (sleep) S 1" it is at index 9, and index 13 starts the parent's
// number.
int parent_of(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    // ") S <ppid> ..."
    return std::atoi(stat.c_str() + paren + 4);
}

} // namespace

TEST(Init, BootsFromAnEmptyStoreAndStopsOnSigterm) {
    ASSERT_TRUE(nvram_getall_pairs().empty());
    init_process init;
    // A failed pipe or fork leaves -1, which kill below would take to mean every process it may
    // signal.
    ASSERT_GT(init.pid(), 0);
    ASSERT_TRUE(init.wait_line("init: system is up", boot_ms)) << init.console();
    EXPECT_EQ(init.steps(), boot_steps) << init.console();
    // Booted through the end of init_start: the service set is up, the boot
    // counted as good.
    EXPECT_EQ(nvram_safe_get("sysup"), "1");
    EXPECT_EQ(nvram_safe_get("boot_fails"), "0");
    // Up, it stays up.
    EXPECT_EQ(init.wait_exit(1000), -1);

    ASSERT_EQ(kill(init.pid(), SIGTERM), 0);
    int status = init.wait_exit(stop_ms);
    ASSERT_NE(status, -1) << "init did not end\n" << init.console();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> want = boot_steps;
    want.push_back("init_stop");
    want.push_back("system is down");
    EXPECT_EQ(init.steps(), want) << init.console();
}

class InitShutdownRequest : public testing::TestWithParam<int> {};

TEST_P(InitShutdownRequest, StopsTheSystemAndEnds) {
    init_process init;
    ASSERT_TRUE(init.wait_line("init: system is up", boot_ms)) << init.console();
    ASSERT_EQ(kill(init.pid(), GetParam()), 0);
    int status = init.wait_exit(stop_ms);
    ASSERT_NE(status, -1) << init.console();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The process has ended and wait_exit has drained the pipe, so a timeout of 0 is enough to
    // search the collected text.
    EXPECT_TRUE(init.wait_line("init: init_stop", 0)) << init.console();
    EXPECT_TRUE(init.wait_line("init: system is down", 0)) << init.console();
}

INSTANTIATE_TEST_SUITE_P(Signals, InitShutdownRequest, testing::Values(SIGINT, SIGUSR1),
                         [](const testing::TestParamInfo<int> &i) {
                             // The abbreviation has no "SIG" prefix, so the cases are named INT
                             // and USR1.
                             return std::string(sigabbrev_np(i.param));
                         });

TEST(Init, ShutdownRequestDuringTheBootSkipsTheRestAndStops) {
    init_process init;
    ASSERT_TRUE(init.wait_line("init: devinit", boot_ms)) << init.console();
    ASSERT_EQ(kill(init.pid(), SIGTERM), 0);
    int status = init.wait_exit(boot_ms);
    ASSERT_NE(status, -1) << init.console();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> steps = init.steps();
    // How many boot steps get printed before the signal takes effect depends on timing. At least
    // devinit and the two closing lines must be there, which also keeps the index size() - 2 in
    // range.
    ASSERT_GE(steps.size(), 3u) << init.console();
    EXPECT_EQ(steps[steps.size() - 2], "init_stop");
    EXPECT_EQ(steps.back(), "system is down");
}

TEST(Init, ReapsTheOrphansTheBootLeavesBehind) {
    // A start-up script whose background child outlives it and so falls to init.
    write_text("/etc/config/orphan.startup",
               "#!/bin/sh\n(sleep 2 & echo $! >/var/tmp/orphan.pid)\n", 0755);
    init_process init;
    ASSERT_TRUE(init.wait_line("init: system is up", boot_ms)) << init.console();
    pid_t orphan = std::atoi(read_text("/var/tmp/orphan.pid").c_str());
    ASSERT_GT(orphan, 0);
    std::string proc = "/proc/" + std::to_string(orphan);
    // The sleep lasts two seconds and may be over before the boot is, in which case there is no
    // parent left to check.
    if (access(proc.c_str(), F_OK) == 0) {
        // init is an ordinary process here, so the kernel hands it an orphan only if it has marked
        // itself as a child subreaper.
        EXPECT_EQ(parent_of(orphan), init.pid());
    }
    // Once it ends it is reaped: no zombie is left.
    auto until = clock_type::now() + std::chrono::seconds(10);
    // A zombie keeps its /proc directory until its parent waits for it, so the directory's
    // disappearance proves the reaping and not just the exit.
    while (access(proc.c_str(), F_OK) == 0 && clock_type::now() < until)
        usleep(50000);
    EXPECT_NE(access(proc.c_str(), F_OK), 0) << read_text(proc + "/stat");
    kill(init.pid(), SIGTERM);
    EXPECT_NE(init.wait_exit(stop_ms), -1);
}
