#include "shutils_helpers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "support/sandbox.h"

pid_t start_sleeper(const std::string &file, const std::string &argv0,
                    const std::string &wait_name) {
    std::string path = "/tmp/" + file;
    if (read_text(path).empty()) write_text(path, read_text("/bin/sleep"), 0755);
    std::string name0 = argv0.empty() ? path : argv0;
    pid_t pid = fork();
    if (pid == 0) {
        execl(path.c_str(), name0.c_str(), "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::string seen = wait_name.empty() ? file : wait_name;
    auto t0 = std::chrono::steady_clock::now();
    while (pidof(seen) != pid && seconds_since(t0) < 5)
        usleep(2000);
    return pid;
}

void end_child(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> nul_split(const std::string &text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}
