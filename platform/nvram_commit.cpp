// The committed copy of the store on flash: written whole through a temporary
// file, fsync and rename, checked by magic, length and CRC-32 when loaded.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

constexpr std::string_view commit_magic{"QZNVCOM1", 8};
constexpr size_t commit_head = 8 + 12;
// Larger than any store that fits in the device's RAM.
constexpr size_t commit_max = 64u << 20;

void put_u32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get_u32(std::string_view s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

std::string dir_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string nvram_encode_committed(const nvram_map &m) {
    std::string payload;
    for (const nvram_entry *e : nvram_sorted(m)) {
        payload += e->first;
        payload.push_back('\0');
        payload += e->second;
        payload.push_back('\0');
    }
    std::string out(commit_magic);
    put_u32(out, static_cast<uint32_t>(m.size()));
    put_u32(out, static_cast<uint32_t>(payload.size()));
    uint32_t crc = nvram_crc32(payload, nvram_crc32(std::string_view(out).substr(8, 8)));
    put_u32(out, crc);
    out += payload;
    return out;
}

bool nvram_decode_committed(std::string_view data, nvram_map &out, std::string &why) {
    out.clear();
    if (data.size() < commit_head || data.substr(0, commit_magic.size()) != commit_magic) {
        why = "not a settings file";
        return false;
    }
    uint32_t count = get_u32(data, 8), len = get_u32(data, 12), crc = get_u32(data, 16);
    std::string_view payload = data.substr(commit_head);
    if (payload.size() != len) {
        why = "length " + std::to_string(payload.size()) + " where " + std::to_string(len) +
              " was written";
        return false;
    }
    if (nvram_crc32(payload, nvram_crc32(data.substr(8, 8))) != crc) {
        why = "checksum mismatch";
        return false;
    }
    size_t pos = 0;
    while (pos < payload.size()) {
        size_t k_end = payload.find('\0', pos);
        size_t v_end = k_end == std::string_view::npos ? k_end : payload.find('\0', k_end + 1);
        if (v_end == std::string_view::npos) {
            why = "unterminated pair";
            break;
        }
        std::string_view key = payload.substr(pos, k_end - pos);
        std::string_view value = payload.substr(k_end + 1, v_end - k_end - 1);
        if (!nvram_key_valid(key) || !nvram_value_valid(value)) {
            why = "invalid pair";
            break;
        }
        out.insert_or_assign(std::string(key), std::string(value));
        pos = v_end + 1;
    }
    if (pos == payload.size() && out.size() != count) why = "pair count mismatch";
    if (pos != payload.size() || out.size() != count) {
        out.clear();
        return false;
    }
    return true;
}

void nvram_load_committed(nvram_map &out) {
    out.clear();
    const std::string &path = nvram_paths_get().commit;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // None yet is a device that was never committed: it starts empty.
        if (errno != ENOENT)
            qz_loginfo("nvram", "cannot read committed settings %s: %s, starting empty",
                       path.c_str(), strerror(errno));
        return;
    }
    std::string data, why;
    if (!nvram_read_from(fd.get(), 0, data, commit_max + 1)) {
        why = strerror(errno);
    } else if (data.size() > commit_max) {
        why = "too large";
    } else if (nvram_decode_committed(data, out, why)) {
        return;
    }
    qz_loginfo("nvram", "committed settings %s are damaged (%s), starting empty", path.c_str(),
               why.c_str());
}

int nvram_commit() {
    const nvram_paths &p = nvram_paths_get();
    if (!nvram_mkdirs(p.dir, 0700)) return -1;
    // Commits in turn, so that a later one never saves an older store.
    UniqueFd lock = nvram_lock_file(p.commit_lock);
    if (!lock) return -1;
    // A store that cannot be read is not saved over the good copy.
    const nvram_map *m = nvram_store_current();
    if (!m) return -1;
    std::string data = nvram_encode_committed(*m);
    if (!nvram_mkdirs(dir_of(p.commit), 0700)) return -1;
    return nvram_replace_file(p.commit, p.commit + ".tmp", data, 0600, true);
}

// The save is quick (one file of a few ten kilobytes), so it is done at once.
int nvram_async_commit() {
    return nvram_commit();
}
