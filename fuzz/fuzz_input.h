// Shared by the fuzz targets: they run only inside the sandbox (tools/sandbox),
// those that use the settings store get a private one, and each takes its
// input apart with the same small reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// A property that must hold; a finding when it does not.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline void fuzz_require_sandbox(const char *target) {
    if (access("/qz/inside", F_OK) == 0) return;
    std::fprintf(stderr, "%s: not inside the sandbox; run it through tools/sandbox\n", target);
    std::_Exit(2);
}

// A store of its own under /tmp, set before the store first reads its paths.
// Returns its directory.
inline std::string fuzz_private_store() {
    char dir[] = "/tmp/qz-fuzz-store.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("QZ_NVRAM_DIR", (std::string(dir) + "/live").c_str(), 1);
    setenv("QZ_NVRAM_COMMIT", (std::string(dir) + "/flash/nvram.committed").c_str(), 1);
    return dir;
}

// Sets `name` to `value` (cut at a NUL, as an environment holds it) without
// setenv's copies, which are never freed: a run of millions of inputs would
// grow without bound. `slot` names the buffer, one per variable.
inline void fuzz_setenv(size_t slot, const char *name, std::string_view value) {
    static std::vector<char> slots[16];
    std::string text = std::string(name) + "=" + std::string(value.substr(0, value.find('\0')));
    std::vector<char> next(text.begin(), text.end());
    next.push_back('\0');
    putenv(next.data());
    slots[slot % 16].swap(next); // the old one is no longer in the environment
}

// The fuzz input, taken from the front.
struct fuzz_input {
    std::string_view rest;

    fuzz_input(const uint8_t *data, size_t size)
        : rest(reinterpret_cast<const char *>(data), size) {}
    bool empty() const { return rest.empty(); }
    uint8_t byte() {
        if (rest.empty()) return 0;
        uint8_t b = static_cast<uint8_t>(rest[0]);
        rest.remove_prefix(1);
        return b;
    }
    std::string_view bytes(size_t n) {
        std::string_view out = rest.substr(0, n);
        rest.remove_prefix(out.size());
        return out;
    }
    // Up to the next `sep` (dropped), or all that is left.
    std::string_view field(char sep) {
        size_t end = rest.find(sep);
        std::string_view out = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        return out;
    }
};
