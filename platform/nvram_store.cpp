// The live store: an append-only record log shared by every process (the
// layout is described in nvram_store.h).
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

#ifndef QZ_NVRAM_COMMIT_PATH
#define QZ_NVRAM_COMMIT_PATH "/jffs/nvram/nvram.committed"
#endif

namespace {

constexpr std::string_view log_magic{"QZNVLOG1", 8};
constexpr size_t record_head = 8;
constexpr size_t payload_max = 1 + NVRAM_KEY_MAX + 1 + NVRAM_VALUE_MAX;
// A log is rewritten once it is past this size and twice its live records.
constexpr off_t compact_floor = 64 * 1024;

// What this process has applied of the log.
struct live_view {
    UniqueFd fd;
    bool writable = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t applied = 0; // end of the last whole record applied
    off_t seen = 0;    // file size when last read; > applied while a record is not whole
    bool damaged = false;
    size_t live = 0; // bytes a freshly written log of `map` takes
    nvram_map map;
};

live_view &view() {
    static live_view v;
    return v;
}

size_t record_size(std::string_view key, std::string_view value) {
    return record_head + 1 + key.size() + 1 + value.size();
}

void put_u32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t get_u32(const char *p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void append_record(std::string &out, char op, std::string_view key, const std::string_view *value) {
    std::string payload(1, op);
    payload += key;
    if (value) {
        payload.push_back('\0');
        payload += *value;
    }
    size_t start = out.size();
    put_u32(out, static_cast<uint32_t>(payload.size()));
    uint32_t crc = nvram_crc32(payload, nvram_crc32(std::string_view(out).substr(start, 4)));
    put_u32(out, crc);
    out += payload;
}

void apply_set(live_view &v, std::string_view key, std::string_view value) {
    auto it = v.map.find(key);
    if (it == v.map.end()) {
        v.map.emplace(std::string(key), std::string(value));
    } else {
        v.live -= record_size(key, it->second);
        it->second.assign(value);
    }
    v.live += record_size(key, value);
}

void apply_unset(live_view &v, std::string_view key) {
    auto it = v.map.find(key);
    if (it == v.map.end()) return;
    v.live -= record_size(key, it->second);
    v.map.erase(it);
}

bool apply_payload(live_view &v, std::string_view p) {
    if (p.size() < 2) return false;
    std::string_view body = p.substr(1);
    if (p[0] == 'S') {
        size_t nul = body.find('\0');
        if (nul == std::string_view::npos) return false;
        std::string_view key = body.substr(0, nul), value = body.substr(nul + 1);
        if (!nvram_key_valid(key) || !nvram_value_valid(value)) return false;
        apply_set(v, key, value);
        return true;
    }
    if (p[0] == 'U') {
        if (!nvram_key_valid(body)) return false;
        apply_unset(v, body);
        return true;
    }
    return false;
}

// Applies the whole, intact records at the start of `data`; returns the bytes they take.
size_t apply_records(live_view &v, std::string_view data) {
    size_t pos = 0;
    while (data.size() - pos >= record_head) {
        uint32_t len = get_u32(data.data() + pos);
        if (len == 0 || len > payload_max || data.size() - pos - record_head < len) break;
        std::string_view payload = data.substr(pos + record_head, len);
        uint32_t crc = nvram_crc32(payload, nvram_crc32(data.substr(pos, 4)));
        if (crc != get_u32(data.data() + pos + 4) || !apply_payload(v, payload)) break;
        pos += record_head + len;
    }
    return pos;
}

void forget(live_view &v) {
    v.fd.reset();
    v.writable = false;
    v.dev = 0;
    v.ino = 0;
    v.applied = v.seen = 0;
    v.damaged = false;
    v.map.clear();
    v.live = log_magic.size();
}

// Opens the log afresh and applies all of it.
bool load_log(live_view &v) {
    forget(v);
    const nvram_paths &p = nvram_paths_get();
    v.fd.reset(::open(p.log.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    v.writable = static_cast<bool>(v.fd);
    if (!v.fd) v.fd.reset(::open(p.log.c_str(), O_RDONLY | O_CLOEXEC));
    if (!v.fd) return false;
    struct stat st;
    std::string data;
    if (::fstat(v.fd.get(), &st) != 0 || !nvram_read_from(v.fd.get(), 0, data)) {
        forget(v);
        return false;
    }
    v.dev = st.st_dev;
    v.ino = st.st_ino;
    v.seen = static_cast<off_t>(data.size());
    if (data.compare(0, log_magic.size(), log_magic) != 0) {
        v.damaged = true; // not a log of ours: reads see an empty store
        v.applied = v.seen;
        return true;
    }
    v.map.reserve(data.size() / 48); // about a record's size: no rehash on the way
    v.applied = static_cast<off_t>(
        log_magic.size() + apply_records(v, std::string_view(data).substr(log_magic.size())));
    return true;
}

void read_tail(live_view &v, off_t size) {
    if (v.damaged) {
        v.applied = v.seen = size;
        return;
    }
    std::string tail;
    if (!nvram_read_from(v.fd.get(), v.applied, tail)) return;
    v.seen = v.applied + static_cast<off_t>(tail.size());
    v.applied += static_cast<off_t>(apply_records(v, tail));
}

// Writes `map` as a new log and renames it over the live one. Under the lock.
bool write_log(const nvram_map &map) {
    const nvram_paths &p = nvram_paths_get();
    std::string data(log_magic);
    for (const nvram_entry *e : nvram_sorted(map)) {
        std::string_view val(e->second);
        append_record(data, 'S', e->first, &val);
    }
    return nvram_replace_file(p.log, p.log + ".tmp", data, 0600, false) == 0;
}

// The first use after boot: the live store starts as the committed copy.
void create_log_locked() {
    nvram_map committed;
    nvram_load_committed(committed);
    write_log(committed);
}

// The writers' lock; the live directory is made when it is missing.
UniqueFd lock_store() {
    const nvram_paths &p = nvram_paths_get();
    UniqueFd lock = nvram_lock_file(p.lock);
    if (!lock && errno == ENOENT && nvram_mkdirs(p.dir, 0700)) lock = nvram_lock_file(p.lock);
    return lock;
}

// Brings the view up to date. `locked`: the caller holds the writers' lock,
// so a missing or damaged log is rebuilt and a torn last record cut off.
bool sync(live_view &v, bool locked) {
    const nvram_paths &p = nvram_paths_get();
    struct stat st;
    if (::stat(p.log.c_str(), &st) != 0) {
        if (errno != ENOENT) return !locked && v.fd;
        if (locked) {
            create_log_locked();
        } else {
            UniqueFd lock = lock_store();
            if (!lock) return false;
            if (::stat(p.log.c_str(), &st) != 0) create_log_locked();
        }
        if (::stat(p.log.c_str(), &st) != 0) {
            forget(v);
            return false;
        }
    }
    bool same = v.fd && st.st_dev == v.dev && st.st_ino == v.ino && st.st_size >= v.applied;
    if (same && (!locked || v.writable)) {
        if (st.st_size != v.seen || v.applied != v.seen) read_tail(v, st.st_size);
    } else if (!load_log(v)) {
        return false;
    }
    if (!locked) {
        if (!v.damaged) return true;
        // Not a log of ours: rebuilt from the committed copy, as at boot.
        UniqueFd lock = lock_store();
        if (lock) sync(v, true);
        return lock && !v.damaged;
    }
    if (v.damaged) {
        qz_loginfo("nvram", "live settings %s are damaged, reloading the committed copy",
                   p.log.c_str());
        create_log_locked();
        if (!load_log(v) || v.damaged) return false;
    }
    if (v.applied < v.seen) {
        // A writer died inside its record: nobody has applied it, cut it off.
        if (!v.writable || ::ftruncate(v.fd.get(), v.applied) != 0) return false;
        v.seen = v.applied;
    }
    return v.writable;
}

void maybe_compact(live_view &v) {
    if (v.applied <= compact_floor || static_cast<size_t>(v.applied) <= 2 * v.live) return;
    if (write_log(v.map)) load_log(v);
}

// Appends one record (value null: an unset) unless it would change nothing.
int append(std::string_view key, const std::string_view *value) {
    live_view &v = view();
    UniqueFd lock = lock_store();
    if (!lock || !sync(v, true)) return -1;
    auto it = v.map.find(key);
    if (value ? (it != v.map.end() && it->second == *value) : it == v.map.end()) return 0;
    std::string rec;
    append_record(rec, value ? 'S' : 'U', key, value);
    if (!nvram_write_all(v.fd.get(), rec)) {
        // Leave no torn record behind; should this fail too, the next writer cuts it.
        if (::ftruncate(v.fd.get(), v.applied) == 0) v.seen = v.applied;
        return -1;
    }
    if (value)
        apply_set(v, key, *value);
    else
        apply_unset(v, key);
    v.applied += static_cast<off_t>(rec.size());
    v.seen = v.applied;
    maybe_compact(v);
    return 0;
}

std::string env_or(const char *name, const char *fallback) {
    const char *e = std::getenv(name);
    std::string s = e && *e ? e : fallback;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

} // namespace

const nvram_paths &nvram_paths_get() {
    static const nvram_paths paths = [] {
        nvram_paths p;
        p.dir = env_or("QZ_NVRAM_DIR", "/tmp/nvram");
        p.lock = p.dir + "/.lock";
        p.log = p.dir + "/nvram.log";
        p.states = p.dir + "/states";
        p.commit_lock = p.dir + "/.commit.lock";
        p.commit = env_or("QZ_NVRAM_COMMIT", QZ_NVRAM_COMMIT_PATH);
        return p;
    }();
    return paths;
}

bool nvram_key_valid(std::string_view key) {
    return !key.empty() && key.size() <= NVRAM_KEY_MAX &&
           key.find_first_of(std::string_view("=\0", 2)) == std::string_view::npos;
}

bool nvram_value_valid(std::string_view value) {
    return value.size() <= NVRAM_VALUE_MAX && value.find('\0') == std::string_view::npos;
}

std::vector<const nvram_entry *> nvram_sorted(const nvram_map &m) {
    std::vector<const nvram_entry *> out;
    out.reserve(m.size());
    for (const nvram_entry &e : m)
        out.push_back(&e);
    std::sort(out.begin(), out.end(),
              [](const nvram_entry *a, const nvram_entry *b) { return a->first < b->first; });
    return out;
}

const nvram_map *nvram_store_current() {
    live_view &v = view();
    if (sync(v, false)) return &v.map;
    forget(v);
    return nullptr;
}

const nvram_map &nvram_store_view() {
    static const nvram_map none;
    const nvram_map *m = nvram_store_current();
    return m ? *m : none;
}

int nvram_store_set(std::string_view key, std::string_view value) {
    if (!nvram_key_valid(key) || !nvram_value_valid(value)) return -1;
    return append(key, &value);
}

int nvram_store_unset(std::string_view key) {
    if (!nvram_key_valid(key)) return 0; // such a key is never set
    return append(key, nullptr);
}

int nvram_store_clear() {
    live_view &v = view();
    UniqueFd lock = lock_store();
    if (!lock || !write_log(nvram_map())) return -1;
    return load_log(v) ? 0 : -1;
}
