// Processes by the name of their executable, as /proc of the current PID
// namespace shows them. Zombies and the calling process never match.
#include <cctype>
#include <csignal>
#include <dirent.h>
#include <limits.h>
#include <memory>
#include <unistd.h>

#include "platform/shutils.h"

namespace {

constexpr size_t comm_max = 15; // the kernel cuts comm at TASK_COMM_LEN - 1

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}

std::string proc_file(pid_t pid, const char *what) {
    return read_file("/proc/" + std::to_string(pid) + "/" + what);
}

bool is_zombie(pid_t pid) {
    std::string stat = proc_file(pid, "stat");
    size_t paren = stat.rfind(')'); // comm may hold blanks and parentheses
    if (paren == stat.npos || paren + 2 >= stat.size()) return true; // gone meanwhile
    char state = stat[paren + 2];
    return state == 'Z' || state == 'X';
}

bool name_matches(pid_t pid, std::string_view name) {
    std::string comm = proc_file(pid, "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) return true;
    // argv[0] as started (busybox applets, programs run under another name).
    std::string cmdline = proc_file(pid, "cmdline");
    std::string_view argv0(cmdline.c_str());
    if (!argv0.empty() && base_name(argv0) == name) return true;
    // A long name shows cut in comm; the executable itself tells the rest.
    if (name.size() > comm_max && comm == name.substr(0, comm_max)) {
        std::string exe = "/proc/" + std::to_string(pid) + "/exe";
        char target[PATH_MAX];
        ssize_t n = readlink(exe.c_str(), target, sizeof target - 1);
        if (n > 0) {
            std::string_view t(target, static_cast<size_t>(n));
            constexpr std::string_view deleted = " (deleted)";
            if (t.ends_with(deleted)) t.remove_suffix(deleted.size());
            if (base_name(t) == name) return true;
        }
    }
    return false;
}

// Calls `fn(pid)` for each live process of that name until it returns false.
template <typename F> void each_process(std::string_view name, F fn) {
    if (name.empty()) return;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/proc"), closedir);
    if (!dir) return;
    pid_t self = getpid();
    while (struct dirent *e = readdir(dir.get())) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        pid_t pid = static_cast<pid_t>(strtol(e->d_name, nullptr, 10));
        if (pid <= 0 || pid == self) continue;
        if (!name_matches(pid, name) || is_zombie(pid)) continue;
        if (!fn(pid)) return;
    }
}

} // namespace

int pidof(std::string_view name) {
    int found = -1;
    each_process(name, [&](pid_t pid) {
        found = pid;
        return false;
    });
    return found;
}

int killall(std::string_view name, int sig) {
    bool signalled = false;
    each_process(name, [&](pid_t pid) {
        if (kill(pid, sig) == 0) signalled = true;
        return true;
    });
    return signalled ? 0 : -1;
}
