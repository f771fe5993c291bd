// Shared by the small commands that hand a request to the dispatcher in a
// process of its own and wait for it.
#pragma once

#include <string>
#include <vector>

#include "platform/shutils.h"

inline int run_service(const std::string &name, const char *op, bool force) {
    std::vector<std::string> argv{"/sbin/service", name, op};
    if (force) argv.emplace_back("-f");
    return _evalpid(argv, nullptr, 0, nullptr);
}
