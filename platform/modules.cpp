// Kernel modules: one loader run per name of a blank-separated list. Lists
// name the same module under several kernels' names, so failures are normal
// and their messages are discarded.
//
// The firewall loads its module set on every build, and a run of the loader
// costs a process. A module the kernel already has is skipped: loading it
// again could only fail.
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

namespace {

int each_module(const char *tool, std::string_view list) {
    int result = 0;
    for (const auto &name : split_words(list)) {
        int status = _evalpid({tool, name}, ">/dev/null", 0, nullptr);
        if (status != 0) result = status;
    }
    return result;
}

// /sys/module/<name> as the kernel names it ('-' and '_' are one there); ""
// for a word that is no plain module name (a path, a parameter).
std::string sysfs_module_dir(std::string_view name) {
    if (name.empty() || name.size() > 64) return "";
    std::string dir = "/sys/module/";
    for (unsigned char c : name) {
        if (!isalnum(c) && c != '_' && c != '-') return "";
        dir += c == '-' ? '_' : static_cast<char>(c);
    }
    return dir;
}

// The kernel has the module: loaded (its initstate "live", or "coming" while
// it initialises) or built in (listed without an initstate). One on its way
// out ("going") is loaded again.
bool module_present(std::string_view name) {
    const std::string dir = sysfs_module_dir(name);
    if (dir.empty()) return false;
    UniqueFd fd(open((dir + "/initstate").c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        struct stat st {};
        return errno == ENOENT && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    char state[16];
    ssize_t n = read(fd.get(), state, sizeof state);
    if (n <= 0) return false;
    std::string_view s(state, static_cast<size_t>(n));
    return s == "live\n" || s == "coming\n";
}

} // namespace

int insmod(std::string_view list) {
    int result = 0;
    for (const auto &name : split_words(list)) {
        if (module_present(name)) continue;
        int status = _evalpid({"insmod", name}, ">/dev/null", 0, nullptr);
        if (status != 0) result = status;
    }
    return result;
}
int rmmod(std::string_view list) {
    return each_module("rmmod", list);
}
int modprobe(std::string_view list) {
    return each_module("modprobe", list);
}

bool valid_module_name(std::string_view name) {
    if (name.empty() || name.size() > 55 || name.front() == '-') return false;
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

bool module_loaded(std::string_view name) {
    if (!valid_module_name(name)) return false;
    // Built-in code has a directory too, but no initstate.
    return f_exists(sysfs_module_dir(name) + "/initstate");
}
