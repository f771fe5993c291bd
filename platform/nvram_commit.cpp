// The committed copy of the store on flash, in two generations: the copy at
// the commit path and the one before it. Each is written whole through a
// temporary file, fsync and rename, and checked by magic, length, checksum
// and the form of its pairs when loaded. A damaged copy loads the other one,
// and the next commit keeps it aside, renamed, rather than writing over it.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

constexpr std::string_view commit_magic{"QZNVCOM2", 8};
constexpr size_t commit_head = 8 + 16;
// The earlier layout: no sequence number.
constexpr std::string_view commit_magic_v1{"QZNVCOM1", 8};
constexpr size_t commit_head_v1 = 8 + 12;
// Larger than any store that fits in the device's RAM.
constexpr size_t commit_max = 64u << 20;
// Names tried for a damaged copy kept aside, before a commit gives up.
constexpr int aside_max = 100;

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

// Walks the pairs of a copy as the loader reads it, giving each to `pair`
// (which returns false to refuse it). False, with `why`, where the loader
// refuses the copy.
template <typename F>
bool walk_committed(std::string_view data, uint32_t &seq, uint32_t &count, std::string &why,
                    F &&pair) {
    const bool v1 = data.substr(0, commit_magic_v1.size()) == commit_magic_v1;
    const size_t head = v1 ? commit_head_v1 : commit_head;
    if (data.size() < head || (!v1 && data.substr(0, commit_magic.size()) != commit_magic)) {
        why = "not a settings file";
        return false;
    }
    count = get_u32(data, 8);
    const uint32_t len = get_u32(data, 12);
    seq = v1 ? 0 : get_u32(data, 16);
    const uint32_t crc = get_u32(data, head - 4);
    std::string_view payload = data.substr(head);
    if (payload.size() != len) {
        why = "length " + std::to_string(payload.size()) + " where " + std::to_string(len) +
              " was written";
        return false;
    }
    if (nvram_crc32(payload, nvram_crc32(data.substr(8, head - 12))) != crc) {
        why = "checksum mismatch";
        return false;
    }
    size_t pos = 0, pairs = 0;
    while (pos < payload.size()) {
        size_t k_end = payload.find('\0', pos);
        size_t v_end = k_end == std::string_view::npos ? k_end : payload.find('\0', k_end + 1);
        if (v_end == std::string_view::npos) {
            why = "unterminated pair";
            return false;
        }
        std::string_view key = payload.substr(pos, k_end - pos);
        std::string_view value = payload.substr(k_end + 1, v_end - k_end - 1);
        if (!nvram_key_valid(key) || !nvram_value_valid(value) || !pair(key, value)) {
            why = "invalid pair";
            return false;
        }
        pairs++;
        pos = v_end + 1;
    }
    if (pairs != count) {
        why = "pair count mismatch";
        return false;
    }
    return true;
}

bool decode(std::string_view data, nvram_map &out, uint32_t &seq, std::string &why) {
    out.clear();
    uint32_t count = 0;
    bool ok =
        walk_committed(data, seq, count, why, [&](std::string_view key, std::string_view value) {
            return out.try_emplace(std::string(key), value).second; // a key twice is refused
        });
    if (!ok) out.clear();
    return ok;
}

// One generation as found on the flash.
struct copy_state {
    bool exists = false;
    bool readable = true; // false: an error of the file system, not of the copy
    bool good = false;
    uint32_t seq = 0;
    std::string why; // when not good
};

// Reads and checks the copy at `path`; its pairs go into `out` when given.
copy_state read_copy(const std::string &path, nvram_map *out) {
    copy_state c;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        c.exists = errno != ENOENT;
        c.readable = !c.exists;
        c.why = c.exists ? strerror(errno) : "missing";
        return c;
    }
    c.exists = true;
    std::string data;
    size_t count = 0;
    if (!nvram_read_from(fd.get(), 0, data, commit_max + 1)) {
        c.readable = false;
        c.why = strerror(errno);
    } else if (data.size() > commit_max) {
        c.why = "too large";
    } else if (out) {
        c.good = decode(data, *out, c.seq, c.why);
    } else {
        c.good = nvram_check_committed(data, c.seq, count, c.why);
    }
    return c;
}

// A damaged copy moves to the first free "<path>.damaged[.N]": kept for a
// look, never overwritten.
bool set_aside(const std::string &path, const copy_state &c) {
    for (int n = 0; n < aside_max; n++) {
        std::string aside = path + ".damaged" + (n > 0 ? "." + std::to_string(n) : "");
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            qz_loginfo("nvram", "committed settings %s are damaged (%s), kept as %s", path.c_str(),
                       c.why.c_str(), aside.c_str());
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// A key or value fit for a log line: printable, cut short.
std::string printable(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 64))
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    return out;
}

} // namespace

std::string nvram_previous_path() {
    return nvram_paths_get().commit + ".prev";
}

std::string nvram_encode_committed(const std::vector<nvram_pair> &sorted, uint32_t seq) {
    std::string payload;
    for (const auto &[key, value] : sorted) {
        payload += key;
        payload.push_back('\0');
        payload += value;
        payload.push_back('\0');
    }
    std::string out(commit_magic);
    put_u32(out, static_cast<uint32_t>(sorted.size()));
    put_u32(out, static_cast<uint32_t>(payload.size()));
    put_u32(out, seq);
    put_u32(out, nvram_crc32(payload, nvram_crc32(std::string_view(out).substr(8, 12))));
    out += payload;
    return out;
}

bool nvram_decode_committed(std::string_view data, nvram_map &out, std::string &why) {
    uint32_t seq = 0;
    return decode(data, out, seq, why);
}

bool nvram_check_committed(std::string_view data, uint32_t &seq, size_t &count, std::string &why) {
    // Keys in order, as the store writes them, are each there once.
    std::string_view last;
    bool sorted = true;
    uint32_t n = 0;
    bool ok = walk_committed(data, seq, n, why, [&](std::string_view key, std::string_view) {
        sorted = sorted && (last.empty() || last < key);
        last = key;
        return true;
    });
    if (ok && !sorted) {
        // An unsorted copy (not written here) loads when no key is there twice.
        nvram_map m;
        ok = decode(data, m, seq, why);
    }
    count = ok ? n : 0;
    return ok;
}

void nvram_load_committed(nvram_map &out) {
    const std::string &path = nvram_paths_get().commit;
    const std::string prev = nvram_previous_path();
    copy_state c = read_copy(path, &out);
    if (c.good) return;
    copy_state p = read_copy(prev, &out);
    if (!c.exists && !p.exists) return; // never committed: the store starts empty
    auto state = [](const copy_state &s) {
        return !s.exists    ? std::string("are missing")
               : s.readable ? "are damaged (" + s.why + ")"
                            : "cannot be read (" + s.why + ")";
    };
    if (p.good) {
        qz_loginfo("nvram", "committed settings %s %s, loading the previous copy %s", path.c_str(),
                   state(c).c_str(), prev.c_str());
    } else if (p.exists) {
        qz_loginfo("nvram", "committed settings %s %s and the previous copy %s %s, starting empty",
                   path.c_str(), state(c).c_str(), prev.c_str(), state(p).c_str());
    } else {
        qz_loginfo("nvram", "committed settings %s %s, starting empty", path.c_str(),
                   state(c).c_str());
    }
}

int nvram_commit() {
    const nvram_paths &p = nvram_paths_get();
    if (!nvram_mkdirs(p.dir, 0700)) return -1;
    // Commits in turn, so that a later one never saves an older store.
    UniqueFd lock = nvram_lock_file(p.commit_lock);
    if (!lock) return -1;
    // A store that cannot be read is not saved over the good copy; damage
    // in it is mended before it gets here.
    std::vector<nvram_pair> pairs;
    nvram_log_mark mark;
    if (!nvram_store_pairs(pairs, &mark)) return -1;
    // What the loader would refuse is left out (the store never holds it).
    std::erase_if(pairs, [](const nvram_pair &pair) {
        if (nvram_key_valid(pair.key) && nvram_value_valid(pair.value)) return false;
        qz_loginfo("nvram", "setting %s left out of the commit: not a valid pair",
                   printable(pair.key).c_str());
        return true;
    });
    const std::string prev = nvram_previous_path();
    if (!nvram_mkdirs(dir_of(p.commit), 0700)) return -1;
    copy_state cur = read_copy(p.commit, nullptr), old = read_copy(prev, nullptr);
    // A copy the file system fails to read may well be good: nothing is
    // moved or written over while that is so.
    for (const auto &[path, c] : {std::pair{&p.commit, &cur}, std::pair{&prev, &old}}) {
        if (c->readable) continue;
        qz_loginfo("nvram", "commit refused: committed settings %s cannot be read (%s)",
                   path->c_str(), c->why.c_str());
        return -1;
    }
    const uint32_t seq = std::max(cur.good ? cur.seq : 0, old.good ? old.seq : 0) + 1;
    std::string data = nvram_encode_committed(pairs, seq);
    uint32_t got_seq = 0;
    size_t got_count = 0;
    std::string why;
    if (!nvram_check_committed(data, got_seq, got_count, why) || got_count != pairs.size()) {
        qz_loginfo("nvram", "commit refused: the copy would not load (%s)", why.c_str());
        return -1;
    }
    // Damaged copies are kept aside before anything is written; good ones
    // move down a generation.
    if (cur.exists && !cur.good && !set_aside(p.commit, cur)) return -1;
    if (old.exists && !old.good && !set_aside(prev, old)) return -1;
    const std::string tmp = p.commit + ".tmp";
    if (!nvram_write_new(tmp, data, 0600, true)) return -1;
    if ((cur.good && ::rename(p.commit.c_str(), prev.c_str()) != 0) ||
        ::rename(tmp.c_str(), p.commit.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return -1;
    }
    // The live log starts again from what was saved (its pairs read from the
    // saved bytes: the store's own views do not outlive the next call).
    std::vector<nvram_pair> saved;
    saved.reserve(pairs.size());
    uint32_t n = 0;
    walk_committed(data, got_seq, n, why, [&](std::string_view key, std::string_view value) {
        saved.push_back({key, value});
        return true;
    });
    nvram_store_rebase(saved, mark);
    return sync_parent_dir(p.commit) ? 0 : -1;
}

// The save is quick (one file of a few ten kilobytes), so it is done at once.
int nvram_async_commit() {
    return nvram_commit();
}
