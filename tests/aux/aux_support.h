// Shared pieces of the auxiliary daemons' and the tools' tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "support/sandbox.h"

namespace aux_test {

using settings = std::vector<std::pair<std::string, std::string>>;

// An empty store filled with the factory configuration, then `extra` on top.
void factory_settings(const settings &extra = {});
void set_all(const settings &values);

// The same once there are `count` of them (a daemon started in the background
// records its call a moment after the start returns), or after 3 s.
std::vector<std::string> wait_calls_of(const std::string &program, size_t count);
// Runs a command that must succeed (ip, iptables, ...).
void must_run(const std::vector<std::string> &argv);

// A process named `name` (a copy of sleep, start_named_process) that runs
// until killed.
pid_t fake_daemon(const std::string &name);
// A process named `name` that appends "USR1" to `record` on each SIGUSR1.
pid_t fake_daemon_recording_usr1(const std::string &name, const std::string &record);
bool wait_gone(const std::string &name, int timeout_ms = 3000);

// Radios the platform counts (/sys/class/ieee80211/phy<n>), for the
// station and client-bridge lookups.
std::vector<std::pair<std::string, std::string>> radio_files(int count);

} // namespace aux_test
