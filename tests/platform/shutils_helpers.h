// Small helpers shared by the shell-utility tests.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

double seconds_since(std::chrono::steady_clock::time_point t0);

// The words of a NUL-separated text.
std::vector<std::string> nul_split(const std::string &text);
