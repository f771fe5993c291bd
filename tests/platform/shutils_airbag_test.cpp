// The crash recorder: a fatal signal leaves the step being handled and a
// backtrace in /tmp/airbag.log and the system log, and the process still
// ends by that signal.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "support/sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool asan = true; // it keeps memory faults for its own reports
#else
constexpr bool asan = false;
#endif

namespace {

// Each value picks one way for crash_child to die: a raised signal, a library abort, or one of two
// real memory faults.
enum class Crash { raise_ill, abort, null_write, stack_overflow };

// The pointer and its target are both volatile, so the compiler must load the address at run time
// and carry out the store, instead of dropping it as undefined behaviour.
volatile int *volatile nowhere = nullptr;
// Volatile, so the compiler cannot work out whether the recursion ends. Getting there would take
// 2^30 frames of at least 4 KiB each, which is 4 TiB of stack.
volatile int depth_limit = 1 << 30; // far beyond any stack

// Adding pad[0] after the inner call returns keeps this from being a tail call, so each level
// holds on to its 4 KiB frame until the stack runs out.
int recurse(int n) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(n);
    if (n > depth_limit) return 0;
    return recurse(n + 1) + pad[0];
}

// Forks a child that records "dnsmasq" as its step and crashes; returns its
// wait status.
int crash_child(Crash how) {
    pid_t pid = fork();
    if (pid == 0) {
        struct rlimit none {
            0, 0
        };
        // These crashes are deliberate, so no core file may be written for them.
        setrlimit(RLIMIT_CORE, &none);
        char name[] = "qzcrasher";
        char *argv[] = {name, nullptr};
        // Set up after the fork, so the test runner's own signal handling stays as it was.
        airbag_init(1, argv, environ);
        airbag_setpostinfo("dnsmasq");
        switch (how) {
        case Crash::raise_ill:
            raise(SIGILL);
            break;
        case Crash::abort:
            abort();
        case Crash::null_write:
            *nowhere = 1;
            break;
        case Crash::stack_overflow:
            _exit(recurse(0) == 0 ? 2 : 3);
        }
        // Reached only when the signal did not end the child. The parent then sees a normal exit
        // and its WIFSIGNALED check fails.
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace

TEST(Airbag, RecordsTheStepAndEndsWithTheSignal) {
    struct Case {
        Crash how;
        int sig;
        const char *name;
        bool needs_own_segv;
    } cases[] = {
        {Crash::raise_ill, SIGILL, "SIGILL", false},
        {Crash::abort, SIGABRT, "SIGABRT", false},
        {Crash::null_write, SIGSEGV, "SIGSEGV", true},
        {Crash::stack_overflow, SIGSEGV, "SIGSEGV", true},
    };
    for (const auto &c : cases) {
        if (c.needs_own_segv && asan) continue;
        // Without this a report from the case before could satisfy the searches below.
        unlink("/tmp/airbag.log");
        int status = crash_child(c.how);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.sig) << c.name;
        std::string report = read_text("/tmp/airbag.log");
        EXPECT_NE(report.find("qzcrasher["), std::string::npos) << report;
        EXPECT_NE(report.find(std::string("(") + c.name + ")"), std::string::npos) << report;
        EXPECT_NE(report.find("while handling \"dnsmasq\""), std::string::npos) << report;
        EXPECT_NE(report.find("platform_tests"), std::string::npos) << "no backtrace:\n" << report;
        std::string line = std::string("(") + c.name + ") ";
        EXPECT_TRUE(wait_log_contains(line)) << sandbox_log();
    }
}

// The quotes around the expected text make the length exact: of 1000 letters 127 are kept, and 126
// or 128 would not match.
TEST(Airbag, StepTextIsKeptBounded) {
    pid_t pid = fork();
    if (pid == 0) {
        char name[] = "qzcrasher";
        char *argv[] = {name, nullptr};
        struct rlimit none {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
        airbag_init(1, argv, environ);
        airbag_setpostinfo(std::string(1000, 'w').c_str());
        raise(SIGILL);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string report = read_text("/tmp/airbag.log");
    EXPECT_NE(report.find("\"" + std::string(127, 'w') + "\""), std::string::npos) << report;
}
