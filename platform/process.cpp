// Processes by the name of their executable, as /proc of the current PID
// namespace shows them. Zombies and the calling process never match.
//
// The start decision asks for one process on every request, and a router
// shows dozens of processes (kernel threads among them) before the daemon.
// So pidof first tries the daemon's pid file (/var/run/<name>.pid): when the
// process it names has that name, that is the answer, for two small reads.
// Otherwise it walks /proc looking at comm alone, one small read per process,
// and only when no comm matches reads the command lines.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <memory>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

namespace {

constexpr size_t comm_max = 15; // the kernel cuts comm at TASK_COMM_LEN - 1

std::string_view base_name(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}

// <pid>/<what> under /proc (`proc` is its descriptor), read until `stop`
// shows up or the end: "" when it cannot be read.
std::string proc_text(int proc, const char *pid, const char *what, char stop) {
    std::string path = std::string(pid) + "/" + what;
    UniqueFd fd(openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string out;
    if (!fd) return out;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
        if (std::string_view(buf, static_cast<size_t>(n)).find(stop) != std::string_view::npos)
            break;
    }
    return out;
}

bool is_zombie(int proc, const char *pid) {
    std::string stat = proc_text(proc, pid, "stat", '\n');
    size_t paren = stat.rfind(')'); // comm may hold blanks and parentheses
    if (paren == stat.npos || paren + 2 >= stat.size()) return true; // gone meanwhile
    char state = stat[paren + 2];
    return state == 'Z' || state == 'X';
}

// comm names the executable (cut to comm_max); a longer name is told by
// the executable itself.
bool comm_names(int proc, const char *pid, std::string_view comm, std::string_view name) {
    if (comm == name) return true;
    if (name.size() <= comm_max || comm != name.substr(0, comm_max)) return false;
    std::string exe = std::string(pid) + "/exe";
    char target[PATH_MAX];
    ssize_t n = readlinkat(proc, exe.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    std::string_view t(target, static_cast<size_t>(n));
    constexpr std::string_view deleted = " (deleted)";
    if (t.ends_with(deleted)) t.remove_suffix(deleted.size());
    return base_name(t) == name;
}

bool comm_matches(int proc, const char *pid, std::string_view name) {
    std::string comm = proc_text(proc, pid, "comm", '\n');
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return comm_names(proc, pid, comm, name);
}

// argv[0] as started (busybox applets, programs run under another name).
bool argv0_matches(int proc, const char *pid, std::string_view name) {
    std::string cmdline = proc_text(proc, pid, "cmdline", '\0');
    std::string_view argv0(cmdline.c_str());
    return !argv0.empty() && base_name(argv0) == name;
}

enum class match_by { comm, argv0, either };

// Calls `fn(pid)` for each live process of that name until it returns false;
// false when `fn` ended the walk.
template <typename F> bool each_process(std::string_view name, match_by by, F fn) {
    if (name.empty()) return true;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir("/proc"), closedir);
    if (!dir) return true;
    const int proc = dirfd(dir.get());
    const pid_t self = getpid();
    while (struct dirent *e = readdir(dir.get())) {
        if (!isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        pid_t pid = static_cast<pid_t>(strtol(e->d_name, nullptr, 10));
        if (pid <= 0 || pid == self) continue;
        bool named = by == match_by::argv0  ? argv0_matches(proc, e->d_name, name)
                     : by == match_by::comm ? comm_matches(proc, e->d_name, name)
                                            : comm_matches(proc, e->d_name, name) ||
                                                  argv0_matches(proc, e->d_name, name);
        if (!named || is_zombie(proc, e->d_name)) continue;
        if (!fn(pid)) return false;
    }
    return true;
}

// A name that can stand in a file name under /var/run.
bool pidfile_name(std::string_view name) {
    if (name.empty() || name.size() > NAME_MAX - 4 || name[0] == '.') return false;
    for (unsigned char c : name)
        if (!isalnum(c) && c != '_' && c != '-' && c != '.' && c != '+') return false;
    return true;
}

// The pid in /var/run/<name>.pid when a live process of that name has it:
// the file is only a hint (stale, planted or half written), the process
// itself decides, by the same tests as the walk. -1 otherwise.
pid_t pid_from_pidfile(std::string_view name) {
    if (!pidfile_name(name)) return -1;
    std::string path = "/var/run/" + std::string(name) + ".pid";
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    char buf[24];
    ssize_t n = read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return -1;
    buf[n] = '\0';
    char *end = nullptr;
    errno = 0;
    long pid = strtol(buf, &end, 10);
    if (errno != 0 || end == buf || pid <= 0 || pid > INT_MAX || pid == getpid()) return -1;
    while (*end == '\n' || *end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0' || !isdigit(static_cast<unsigned char>(buf[0]))) return -1;
    // One read of its stat line tells its comm and whether it is a zombie.
    const std::string dir = "/proc/" + std::to_string(pid);
    const std::string stat = proc_text(AT_FDCWD, dir.c_str(), "stat", '\n');
    const size_t open_paren = stat.find('('), close_paren = stat.rfind(')');
    if (open_paren == stat.npos || close_paren == stat.npos || close_paren < open_paren ||
        close_paren + 2 >= stat.size())
        return -1;
    const char state = stat[close_paren + 2];
    if (state == 'Z' || state == 'X') return -1;
    const std::string_view comm =
        std::string_view(stat).substr(open_paren + 1, close_paren - open_paren - 1);
    if (!comm_names(AT_FDCWD, dir.c_str(), comm, name) &&
        !argv0_matches(AT_FDCWD, dir.c_str(), name))
        return -1;
    return static_cast<pid_t>(pid);
}

} // namespace

int pidof(std::string_view name) {
    if (pid_t pid = pid_from_pidfile(name); pid > 0) return pid;
    int found = -1;
    auto take = [&](pid_t pid) {
        found = pid;
        return false;
    };
    if (each_process(name, match_by::comm, take)) each_process(name, match_by::argv0, take);
    return found;
}

int killall(std::string_view name, int sig) {
    bool signalled = false;
    each_process(name, match_by::either, [&](pid_t pid) {
        if (kill(pid, sig) == 0) signalled = true;
        return true;
    });
    return signalled ? 0 : -1;
}

bool process_is(int pid, std::string_view name) {
    if (pid <= 0 || name.empty()) return false;
    UniqueFd proc(open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) return false;
    const std::string id = std::to_string(pid);
    return (comm_matches(proc.get(), id.c_str(), name) ||
            argv0_matches(proc.get(), id.c_str(), name)) &&
           !is_zombie(proc.get(), id.c_str());
}

int signal_process(int pid, int sig) {
    return kill(pid, sig);
}

unsigned long uptime_seconds() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0 || info.uptime < 0) return 0;
    return static_cast<unsigned long>(info.uptime);
}

int set_hostname(std::string_view name) {
    return sethostname(name.data(), name.size());
}

int set_domainname(std::string_view name) {
    return setdomainname(name.data(), name.size());
}
