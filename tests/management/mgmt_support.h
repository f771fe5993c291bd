// Shared pieces of the management daemons' tests.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/sandbox.h"

namespace mgmt_test {

// An MD5-crypt hash of "s3cret": a password that is not the factory one.
extern const char own_password_hash[];

// True once `done` holds; false after timeout_ms.
bool wait_for(const std::function<bool()> &done, int timeout_ms = 3000);

// The argument vector of the running process `name` ({} when none runs).
std::vector<std::string> process_argv(const std::string &name);

// The stand-ins' calls of `program`, each as "program arg1 arg2 ...".
std::vector<std::string> calls_of(const std::string &program);

// The lines of a file, without their newlines.
std::vector<std::string> lines_of(const std::string &path);

// The mode bits of a path (not following a link); 0 when it is missing.
mode_t mode_of(const std::string &path);

} // namespace mgmt_test
