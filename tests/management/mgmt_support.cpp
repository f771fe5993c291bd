#include "mgmt_support.h"

#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "platform/shutils.h"

namespace mgmt_test {

// openssl passwd -1 -salt 0wnPassw s3cret
const char own_password_hash[] = "$1$0wnPassw$sXCqUdb3ZQz7ayk05SUpN.";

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

} // namespace mgmt_test
