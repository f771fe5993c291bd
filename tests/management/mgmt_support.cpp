#include "mgmt_support.h"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "platform/shutils.h"

namespace mgmt_test {

// openssl passwd -1 -salt 0wnPassw s3cret
const char own_password_hash[] = "$1$0wnPassw$sXCqUdb3ZQz7ayk05SUpN.";

bool wait_for(const std::function<bool()> &done, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> process_argv(const std::string &name) {
    const int pid = pidof(name);
    if (pid <= 0) return {};
    const std::string raw = read_text("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> argv;
    std::string word;
    for (char c : raw) {
        if (c != '\0') {
            word += c;
            continue;
        }
        argv.push_back(word);
        word.clear();
    }
    return argv;
}

std::vector<std::string> calls_of(const std::string &program) {
    std::vector<std::string> calls;
    for (const std::string &line : sandbox_trace())
        if (line == program || line.rfind(program + " ", 0) == 0) calls.push_back(line);
    return calls;
}

std::vector<std::string> lines_of(const std::string &path) {
    std::vector<std::string> lines;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace mgmt_test
