// Settings values written to files unchanged.
#include <cstdio>

#include "platform/nvram.h"
#include "platform/shutils.h"

int fwritenvram(std::string_view key, FILE *file) {
    if (!file) return -1;
    std::string value = nvram_safe_get(key);
    // An empty value succeeds: nothing is written and 0 equals its size.
    return std::fwrite(value.data(), 1, value.size(), file) == value.size() ? 0 : -1;
}

// Takes the path first; writenvram and nvram2file take the key first and swap the two for this
// call.
int write_nvram(const std::string &path, std::string_view key) {
    return write_file_atomic(path, nvram_safe_get(key));
}

int writenvram(std::string_view key, const std::string &path) {
    return write_nvram(path, key);
}

int nvram2file(std::string_view key, const std::string &path) {
    return write_nvram(path, key);
}
