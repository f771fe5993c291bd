// Reading a file that someone else may have put in place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

bool read_file_limited(const std::string &path, size_t limit, std::string &out, bool *cut) {
    out.clear();
    if (cut) *cut = false;
    // O_NONBLOCK: a FIFO in its place must not hang the caller; it is refused below.
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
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
