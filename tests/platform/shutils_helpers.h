// Small helpers shared by the shell-utility tests.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Copies /bin/sleep to /tmp/<file> and starts it as argv0 with "30";
// returns once pidof(wait_name) sees it (wait_name defaults to file).
pid_t start_sleeper(const std::string &file, const std::string &argv0 = "",
                    const std::string &wait_name = "");
// Kills and reaps a child started by start_sleeper.
void end_child(pid_t pid);

double seconds_since(std::chrono::steady_clock::time_point t0);

// The words of a NUL-separated text.
std::vector<std::string> nul_split(const std::string &text);
