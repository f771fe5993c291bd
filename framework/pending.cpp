#include "framework/pending.h"

#include <algorithm>

#include "platform/shutils.h"

// The linker defines these around the section when a placeholder is linked;
// without one they stay null.
extern "C" {
extern const char *const __start_qz_pending[] __attribute__((weak));
extern const char *const __stop_qz_pending[] __attribute__((weak));
}

int log_not_built(const char *operation) {
    qz_loginfo("service", "%s is not built yet", operation);
    return 0;
}

std::vector<std::string> pending_operations() {
    std::vector<std::string> names;
    if (__start_qz_pending == nullptr) return names;
    for (const char *const *p = __start_qz_pending; p != __stop_qz_pending; ++p)
        names.emplace_back(*p);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}
