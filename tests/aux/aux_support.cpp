#include "aux_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "platform/nvram.h"
#include "platform/shutils.h"

namespace aux_test {

// Clearing first removes what an earlier test stored, and `extra` goes in last so that it
// overrides the defaults.
void factory_settings(const settings &extra) {
    nvram_clear();
    for (const nvram_tuple *t = load_defaults(); t->name; ++t)
        nvram_set(t->name, t->value);
    set_all(extra);
}

void set_all(const settings &values) {
    for (const auto &[key, value] : values)
        nvram_set(key, value);
}

// After the time limit it returns the calls seen so far, perhaps fewer than `count`, and leaves
// the verdict to the caller's comparison.
std::vector<std::string> wait_calls_of(const std::string &program, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::vector<std::string> calls = calls_of(program);
    while (calls.size() < count && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        calls = calls_of(program);
    }
    return calls;
}

void must_run(const std::vector<std::string> &argv) {
    const run_result r = run_capture(argv);
    // A failed ASSERT leaves just this helper; the calling test is marked failed but goes on.
    ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
}

pid_t fake_daemon(const std::string &name) {
    return start_named_process(name);
}

pid_t fake_daemon_recording_usr1(const std::string &name, const std::string &record) {
    const std::string path = "/tmp/fakebin/" + name;
    // It tells when its trap is set: a SIGUSR1 before that would end it.
    const std::string ready = record + ".ready";
    write_text(path,
               "#!/bin/sh\ntrap 'echo USR1 >>" + record + "' USR1\n: >" + ready +
                   "\nwhile :; do sleep 0.05; done\n",
               0755);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(path.c_str(), name.c_str(), static_cast<char *>(nullptr));
        // _exit keeps the forked child from running the test program's exit handlers or flushing
        // its copied output buffers.
        _exit(127);
    }
    // Its own pid: a stand-in of the same name may come and go meanwhile.
    for (int i = 0; i < 400 && !(process_is(pid, name) && access(ready.c_str(), F_OK) == 0); ++i)
        usleep(5000);
    // The loop above gives up after 400 pauses of 5 ms, about 2 s, so the outcome still needs this
    // check.
    EXPECT_TRUE(process_is(pid, name)) << name << " did not start";
    return pid;
}

bool wait_gone(const std::string &name, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pidof(name) != -1) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::pair<std::string, std::string>> radio_files(int count) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < count; ++i)
        files.emplace_back("ieee80211/phy" + std::to_string(i) + "/", "");
    return files;
}

} // namespace aux_test
