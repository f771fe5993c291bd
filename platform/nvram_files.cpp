// Settings values written to files unchanged.
#include <cstdio>
#include <memory>

#include "platform/nvram.h"

int fwritenvram(std::string_view key, FILE *file) {
    if (!file) return -1;
    std::string value = nvram_safe_get(key);
    return std::fwrite(value.data(), 1, value.size(), file) == value.size() ? 0 : -1;
}

int write_nvram(const std::string &path, std::string_view key) {
    std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "we"), std::fclose);
    if (!f) return -1;
    int rc = fwritenvram(key, f.get());
    // Closed here to learn whether the data reached the file.
    return std::fclose(f.release()) == 0 ? rc : -1;
}

int writenvram(std::string_view key, const std::string &path) {
    return write_nvram(path, key);
}

int nvram2file(std::string_view key, const std::string &path) {
    return write_nvram(path, key);
}
