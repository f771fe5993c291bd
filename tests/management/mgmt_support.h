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

// The argument vector of the running process `name` ({} when none runs).
std::vector<std::string> process_argv(const std::string &name);

} // namespace mgmt_test
