// The administrator's own scripts: files in the configuration directories,
// picked by name.
#include "platform/user_scripts.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include "platform/shutils.h"

namespace {

// Searched in this order by run_user_scripts.
constexpr const char *script_dirs[] = {
    "/etc/config",           "/jffs/etc/config", "/mmc/etc/config", "/tmp/etc/config",
    "/usr/local/etc/config", "/sd/etc/config",   "/opt/etc/init.d",
};

// Script paths are kept within the length the runner always had.
constexpr size_t max_script_path = 127;

// System V naming: the letter, two characters that are digits or the letter
// again, then at least one character that is neither.
bool is_sysv_script(std::string_view name, char letter) {
    auto in_set = [letter](char c) { return c == letter || (c >= '0' && c <= '9'); };
    return name.size() > 3 && name[0] == letter && in_set(name[1]) && in_set(name[2]) &&
           !in_set(name[3]);
}

bool owner_executable(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

} // namespace

void run_scripts_in_dir(const std::string &directory, const std::string &pattern) {
    const bool start_scripts = pattern == "S**";
    const bool stop_scripts = pattern == "K**";
    for (const std::string &name : sorted_entries(directory)) {
        std::string path = (directory + "/" + name).substr(0, max_script_path);
        if ((start_scripts && is_sysv_script(name, 'S')) ||
            (stop_scripts && is_sysv_script(name, 'K'))) {
            if (owner_executable(path)) eval_va_silence(path);
        } else if (name.ends_with(pattern)) {
            // Suffix scripts are run whatever their permission bits say.
            eval_va_silence(path);
        }
    }
}

void run_user_scripts(const std::string &pattern) {
    for (const char *dir : script_dirs)
        run_scripts_in_dir(dir, pattern);
}
