// The settings store's tests work in a directory of their own: the live
// store and the committed copy are pointed there through the environment
// before main, so the store of the machine is never touched, and a fresh
// live directory stands for a fresh boot with the same flash.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/nvram.h"
#include "support/sandbox.h"

inline const std::string nvram_test_root = [] {
    char tmpl[] = "/tmp/qz-nvram-test.XXXXXX";
    std::string root = mkdtemp(tmpl) ? tmpl : "/tmp/qz-nvram-test";
    setenv("QZ_NVRAM_DIR", (root + "/live").c_str(), 1);
    setenv("QZ_NVRAM_COMMIT", (root + "/flash/nvram/nvram.committed").c_str(), 1);
    return root;
}();

inline std::string nvram_live_dir() {
    return nvram_test_root + "/live";
}
inline std::string nvram_commit_path() {
    return nvram_test_root + "/flash/nvram/nvram.committed";
}

// The environment of a process that boots afresh: a live directory nobody
// used yet, the flash of this test (or `commit`).
inline std::map<std::string, std::string> fresh_boot(const std::string &commit = "") {
    static int n = 0;
    return {{"QZ_NVRAM_DIR", nvram_test_root + "/boot" + std::to_string(++n)},
            {"QZ_NVRAM_COMMIT", commit.empty() ? nvram_commit_path() : commit}};
}

// The `nvram` command (on PATH in the sandbox).
inline run_result nvram_cmd(const std::vector<std::string> &args,
                            const std::map<std::string, std::string> &env = {}) {
    std::vector<std::string> argv{"nvram"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, env);
}

// Runs `fn` in a forked child, whose exit status is what `fn` returns. The
// child shares this process's store paths; it must not use gtest.
template <typename F> pid_t fork_child(F fn) {
    pid_t pid = fork();
    if (pid == 0) {
        try {
            _exit(fn());
        } catch (...) {
            _exit(99);
        }
    }
    return pid;
}

// Exit status of a child; 128 + signal when it was killed.
inline int wait_child(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Every test starts from an empty live store, no snapshots and no flash copy.
class NvramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(nvram_clear(), 0);
        std::filesystem::remove_all(nvram_live_dir() + "/states");
        std::filesystem::remove_all(nvram_test_root + "/flash");
    }
};
