/*
 * Measures elapsed time on the monotonic clock, which setting the system time does not disturb,
 * and cuts NUL-separated text into words.
 */
#include "shutils_helpers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "support/sandbox.h"

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> nul_split(const std::string &text) {
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(start, end - start));
        // Steps over the NUL: "a\0b\0" gives two words, "a\0\0b" three, the middle one empty.
        start = end + 1;
    }
    return words;
}
