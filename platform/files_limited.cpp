// Reading a file that someone else may have put in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

namespace {

// With `root_only` the file must also be root's and writable by root alone:
// checked on the descriptor that is read, so no file swapped in between counts.
bool read_checked(const std::string &path, size_t limit, std::string &out, bool *cut,
                  bool root_only) {
    out.clear();
    if (cut) *cut = false;
    // O_NONBLOCK: a FIFO in its place must not hang the caller; it is refused below.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (root_only && (st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) return false;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        const size_t room = limit - out.size();
        if (static_cast<size_t>(n) > room) {
            out.append(buf, room);
            if (cut) *cut = true;
            return true;
        }
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

bool read_file_limited(const std::string &path, size_t limit, std::string &out, bool *cut) {
    return read_checked(path, limit, out, cut, false);
}

bool read_root_file(const std::string &path, size_t limit, std::string &out, bool *cut) {
    return read_checked(path, limit, out, cut, true);
}
