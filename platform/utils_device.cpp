// The system calls of the early boot: mounts, device nodes, the console log
// level and the clock.
#include <sys/klog.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include "platform/utils.h"

int mount_fs(const std::string &source, const std::string &target, const std::string &type) {
    return mount(source.c_str(), target.c_str(), type.c_str(), 0, nullptr) == 0 ? 0 : -1;
}

int make_char_device(const std::string &path, int major, int minor) {
    return mknod(path.c_str(), S_IFCHR | 0644, makedev(major, minor)) == 0 ? 0 : -1;
}

int set_console_loglevel(int level) {
    return klogctl(8, nullptr, level) == 0 ? 0 : -1;
}

int set_system_clock(long seconds) {
    struct timeval tv {};
    tv.tv_sec = seconds;
    return settimeofday(&tv, nullptr) == 0 ? 0 : -1;
}
