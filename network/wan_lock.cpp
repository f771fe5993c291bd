// The WAN lock: the WAN-up completion and the lease events run one at a time.
#include "network/network.h"
#include "platform/shutils.h"

namespace {

constexpr char wan_lock_file[] = "/tmp/.wan_lock";
constexpr int wait_ms = 60 * 1000;

int depth = 0;
UniqueFd held;

} // namespace

wan_serialized::wan_serialized() {
    if (depth++ > 0) return;
    held = lock_path(wan_lock_file, wait_ms);
    if (!held)
        qz_loginfo("wan", "the WAN lock was not taken within %d s; going on without it",
                   wait_ms / 1000);
}

wan_serialized::~wan_serialized() {
    if (--depth == 0) held.reset();
}
