// Writers for kernel settings under /proc and /sys. The files are kernel
// entries, so nothing is created.
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

// An empty value skips the loop: the file is only opened and closed, and the result is 0.
int writeproc(const std::string &path, std::string_view value) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (!fd) return -1;
    while (!value.empty()) {
        ssize_t n = write(fd.get(), value.data(), value.size());
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as failure, or the loop would never end.
        if (n <= 0) return -1;
        value.remove_prefix(static_cast<size_t>(n));
    }
    // release() gives up ownership first, so the descriptor is closed once and an error from close
    // still reaches the caller.
    return close(fd.release()) == 0 ? 0 : -1;
}

// The key is a path with slashes, such as "kernel/printk".
int writeprocsys(const std::string &key, std::string_view value) {
    return writeproc("/proc/sys/" + key, value);
}

int writeprocsysnet(const std::string &key, std::string_view value) {
    return writeproc("/proc/sys/net/" + key, value);
}

int writevaproc(std::string_view value, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string path = vstrprintf(fmt, ap);
    va_end(ap);
    return writeproc(path, value);
}

int writeint(const std::string &path, int n) {
    return writeproc(path, std::to_string(n));
}
