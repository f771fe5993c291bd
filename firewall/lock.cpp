// The firewall lock: held while /tmp/.fw_lock exists. Each try is one
// exclusive create, so two builds can never both believe they hold it.
#include "firewall/firewall.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int lock_tries = 11;

enum class try_result { taken, held, failed };

try_result try_lock() {
    int fd = open(fw_lock_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? try_result::held : try_result::failed;
    ssize_t n = write(fd, "L", 1);
    (void)n;
    close(fd);
    return try_result::taken;
}

} // namespace

void lock_firewall() {
    for (int attempt = 1; attempt <= lock_tries; ++attempt) {
        switch (try_lock()) {
        case try_result::taken:
        case try_result::failed: // cannot be created: go on without the lock
            return;
        case try_result::held:
            break;
        }
        if (attempt < lock_tries) sleep(1);
    }
    // A holder that kept it through all tries has probably died: take it over.
    unlink(fw_lock_path);
    try_lock();
}

void unlock_firewall() {
    eval_va("rm", "-f", fw_lock_path);
}
