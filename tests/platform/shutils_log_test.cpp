// Lines in the system log: information, start outcomes, and debug traces
// that only console_debug=1 lets through.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {

// Runs `body` in a child process (qz_debug reads its setting once per
// process) and waits for it.
template <typename F> void in_child(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace

TEST(Log, InfoLinesCarryTheirTag) {
    qz_loginfo("qzdaemon", "%s successfully stopped", "ssh daemon");
    EXPECT_TRUE(wait_log_contains("qzdaemon[")) << sandbox_log();
    EXPECT_TRUE(wait_log_contains("ssh daemon successfully stopped"));
    EXPECT_NE(sandbox_log().find("info"), std::string::npos);
}

TEST(Log, StartOutcomes) {
    qz_logstart("qzgood", 0);
    qz_logstart("qzbad", 3);
    EXPECT_TRUE(wait_log_contains("qzgood[")) << sandbox_log();
    EXPECT_TRUE(wait_log_contains("successfully started"));
    EXPECT_TRUE(wait_log_contains("failed to start (3)"));
}

TEST(Log, DebugOnlyWithConsoleDebug) {
    in_child([] {
        nvram_unset("console_debug");
        qz_debug(2, "qz-debug-hidden %d\n", 1);
    });
    in_child([] {
        nvram_set("console_debug", "1");
        qz_debug(2, "qz-debug-shown %s\n", "x");
        nvram_set("console_debug", "0"); // read once: still on in this process
        qz_debug(2, "qz-debug-cached\n");
        nvram_unset("console_debug");
    });
    EXPECT_TRUE(wait_log_contains("qz-debug-cached")) << sandbox_log();
    std::string log = sandbox_log();
    EXPECT_NE(log.find("qz-debug-shown x"), std::string::npos);
    EXPECT_EQ(log.find("qz-debug-hidden"), std::string::npos);
    EXPECT_NE(log.find("service["), std::string::npos);
    EXPECT_EQ(log.find("qz-debug-shown x\n\n"), std::string::npos); // no empty line
}
