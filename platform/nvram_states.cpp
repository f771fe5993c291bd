// Snapshots of dependency keys: one file per key list under <dir>/states, in
// RAM, so they last until reboot. A snapshot is compared and replaced whole.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

std::vector<std::string_view> words(std::string_view list) {
    return split_blanks(list, " \t\n");
}

// "<kind>.<list>" with bytes other than letters, digits, "_", "-" and "."
// written as %XX and the blanks as "+"; a long list is named by its hash.
std::string snapshot_path(char kind, const std::vector<std::string_view> &keys) {
    std::string name(1, kind);
    name.push_back('.');
    for (size_t i = 0; i < keys.size(); i++) {
        if (i) name.push_back('+');
        for (unsigned char c : keys[i]) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '.') {
                name.push_back(static_cast<char>(c));
            } else {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                name += hex;
            }
        }
    }
    if (name.size() > 200) {
        uint64_t h = 1469598103934665603ULL; // FNV-1a
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ULL;
        char hex[24];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
        name = std::string(1, kind) + "#" + hex;
    }
    return nvram_paths_get().states + "/" + name;
}

// The list itself, then per key "S" key NUL value NUL, or "U" key NUL when
// unset: the file names the list, the content proves it.
std::string snapshot_of(const std::vector<std::string_view> &keys) {
    std::string out;
    for (std::string_view k : keys) {
        out += k;
        out.push_back(' ');
    }
    out.push_back('\0');
    bool first = true;
    for (std::string_view k : keys) {
        std::string_view value;
        // One state of the store for the whole list.
        bool set = first ? nvram_store_find(k, value) : nvram_store_find_again(k, value);
        first = false;
        out.push_back(set ? 'S' : 'U');
        out += k;
        out.push_back('\0');
        if (set) {
            out += value;
            out.push_back('\0');
        }
    }
    return out;
}

int compare_and_record(char kind, std::string_view list) {
    std::vector<std::string_view> keys = words(list);
    std::string path = snapshot_path(kind, keys);
    std::string now = snapshot_of(keys);
    std::string before;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd && nvram_read_from(fd.get(), 0, before, now.size() + 1) && before == now) return 0;
    fd.reset();
    if (nvram_mkdirs(nvram_paths_get().states, 0700)) write_file_atomic(path, now, 0600);
    return 1;
}

} // namespace

int nvram_states(std::string_view keylist) {
    return compare_and_record('l', keylist);
}

void nvram_delstates(std::string_view keylist) {
    ::unlink(snapshot_path('l', words(keylist)).c_str());
}

int nvram_state_change(std::string_view key) {
    return compare_and_record('k', key);
}
