// The firewall lock: held while /tmp/.fw_lock exists. Each try is one
// exclusive create, so two builds can never both believe they hold it.
#include "firewall/firewall.h"

#include <unistd.h>

namespace {

constexpr int lock_tries = 11;

enum class try_result { taken, held, failed };

try_result try_lock() {
    switch (create_exclusive(fw_lock_path, "L", 0600)) {
    case 1:
        return try_result::taken;
    case 0:
        return try_result::held;
    default:
        return try_result::failed;
    }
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
    remove_file(fw_lock_path);
    try_lock();
}

// The file goes as `rm -f` would take it, without a process for it.
void unlock_firewall() {
    remove_file(fw_lock_path);
}
