// The live store: an append-only record log shared by every process (the
// layout is described in nvram_store.h).
//
// Every request is a new process that reads a few keys of a store of
// thousands, so the first read is kept cheap: the log is mapped, not copied;
// the records a rewrite wrote whole are trusted (only appended ones are
// checked) and found by a binary search of the rewrite's table; appended
// records are walked. Enough lookups, or a write, build a hash index.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

#ifndef QZ_NVRAM_COMMIT_PATH
#define QZ_NVRAM_COMMIT_PATH "/jffs/nvram/nvram.committed"
#endif

namespace {

// A rewritten log starts with a head: the magic, the u32 end of what the
// rewrite wrote, the u32 number of its records, then their u32 offsets in
// key order; its records follow in that order.
constexpr std::string_view log_magic{"QZNVLOG2", 8};
constexpr size_t log_head = 16;
// The earlier layout: the magic, then records, every one checked.
constexpr std::string_view log_magic_v1{"QZNVLOG1", 8};
constexpr size_t record_head = 8;
constexpr size_t payload_max = 1 + NVRAM_KEY_MAX + 1 + NVRAM_VALUE_MAX;
// A log is rewritten once it is past this size and either twice its live
// records or its appended records (which lookups walk) take more than a
// quarter of that.
constexpr off_t compact_floor = 64 * 1024;
// Lookups made before the index is built. A request reads a handful of keys:
// for those a search of the table and a walk of the appended records are
// cheaper than an index of the whole log.
constexpr unsigned lookups_max = 16;
// Room mapped beyond the end of the log, so that appends seldom need a new
// mapping (only bytes below the file's size are ever read).
constexpr size_t map_slack = 64 * 1024;

// Where the latest record of each key lies in the log: open addressing with
// linear probing over slots that hold the key's hash and the record's offset,
// so that indexing a log allocates nothing per key. The record may be an unset.
struct key_index {
    struct slot {
        uint32_t hash;
        uint32_t at; // offset of the record in the log + 1; 0: empty slot
    };
    std::vector<slot> slots; // a power of two long, at most half used
    size_t used = 0;
};

// What this process has applied of the log.
struct live_view {
    UniqueFd fd;
    bool writable = false;
    dev_t dev = 0;
    ino_t ino = 0;
    // The log mapped read-only from its start; bytes up to `seen` are read.
    const char *data = nullptr;
    size_t mapped = 0;
    size_t first = 0;   // offset of the first record
    size_t trusted = 0; // records ending here or before were written whole by a rewrite
    size_t count = 0;   // records in the rewrite's table (at log_head)
    off_t applied = 0;  // end of the last whole record applied
    off_t seen = 0;     // file size when last read; > applied while a record is not whole
    bool damaged = false;
    // Built at the first write or after lookups_max lookups; `live` with it.
    bool indexed = false;
    unsigned lookups = 0;
    key_index index;
    size_t live = 0; // bytes a freshly written log of the set keys takes
};

void unmap(live_view &v) {
    if (v.data) ::munmap(const_cast<char *>(v.data), v.mapped);
    v.data = nullptr;
    v.mapped = 0;
}

live_view &view() {
    static live_view v;
    return v;
}

size_t record_size(std::string_view key, std::string_view value) {
    return record_head + 1 + key.size() + 1 + value.size();
}

// What a set key takes in a rewritten log: its record and its table entry.
size_t live_size(std::string_view key, std::string_view value) {
    return 4 + record_size(key, value);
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

uint32_t key_hash(std::string_view key) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(key));
}

void append_record(std::string &out, char op, std::string_view key, const std::string_view *value) {
    size_t start = out.size();
    put_u32(out, static_cast<uint32_t>(1 + key.size() + (value ? 1 + value->size() : 0)));
    put_u32(out, 0);
    out.push_back(op);
    out += key;
    if (value) {
        out.push_back('\0');
        out += *value;
    }
    std::string_view rec = std::string_view(out).substr(start);
    uint32_t crc = nvram_crc32(rec.substr(record_head), nvram_crc32(rec.substr(0, 4)));
    for (int i = 0; i < 4; i++)
        out[start + 4 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
}

// A record's payload taken apart: "S" key NUL value, or "U" key.
struct record {
    bool set = false;
    std::string_view key, value;
};

bool parse_payload(std::string_view p, record &r) {
    if (p.size() < 2 || (p[0] != 'S' && p[0] != 'U')) return false;
    r.set = p[0] == 'S';
    std::string_view body = p.substr(1);
    // The key ends at the first NUL of a set; keys are short, so one loop
    // looks for its end and for a "=" at once.
    size_t n = 0;
    while (n < body.size() && body[n] != '\0' && body[n] != '=')
        n++;
    if (n == 0 || n > NVRAM_KEY_MAX) return false;
    r.key = body.substr(0, n);
    if (!r.set) {
        r.value = {};
        return n == body.size();
    }
    if (n == body.size() || body[n] != '\0') return false;
    r.value = body.substr(n + 1);
    return nvram_value_valid(r.value);
}

// The record at `at` of the log, which was applied (so at least two bytes of
// payload; any bytes read as some record).
record record_at(const char *data, uint32_t at) {
    std::string_view p(data + at + record_head, get_u32(data + at));
    record r;
    r.set = p[0] == 'S';
    std::string_view body = p.substr(1);
    size_t nul = r.set ? body.find('\0') : body.npos;
    r.key = body.substr(0, nul);
    if (nul != body.npos) r.value = body.substr(nul + 1);
    return r;
}

key_index::slot *index_find(live_view &v, std::string_view key, uint32_t h) {
    std::vector<key_index::slot> &slots = v.index.slots;
    if (slots.empty()) return nullptr;
    size_t mask = slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
        key_index::slot &s = slots[i];
        if (s.at == 0) return &s;
        if (s.hash == h && record_at(v.data, s.at - 1).key == key) return &s;
    }
}

void index_reset(live_view &v, size_t keys) {
    size_t n = 64;
    while (n < 2 * keys)
        n *= 2;
    std::vector<key_index::slot>(n, key_index::slot{0, 0}).swap(v.index.slots);
    v.index.used = 0;
}

void index_grow(live_view &v) {
    std::vector<key_index::slot> old;
    old.swap(v.index.slots);
    index_reset(v, old.size());
    size_t mask = v.index.slots.size() - 1;
    for (const key_index::slot &s : old) {
        if (s.at == 0) continue;
        size_t i = s.hash & mask;
        while (v.index.slots[i].at != 0)
            i = (i + 1) & mask;
        v.index.slots[i] = s;
        v.index.used++;
    }
}

// Makes the record at `at` the latest of its key in the index.
void index_apply(live_view &v, const record &r, uint32_t at) {
    uint32_t h = key_hash(r.key);
    key_index::slot *s = index_find(v, r.key, h);
    if (s && s->at != 0) {
        record old = record_at(v.data, s->at - 1);
        if (old.set) v.live -= live_size(old.key, old.value);
        s->at = at + 1;
    } else if (r.set) {
        if (!s || 2 * (v.index.used + 1) > v.index.slots.size()) {
            index_grow(v);
            s = index_find(v, r.key, h);
        }
        *s = key_index::slot{h, at + 1};
        v.index.used++;
    }
    if (r.set) v.live += live_size(r.key, r.value);
}

// The length of the payload of the record at `at`, or 0 where the records
// up to `end` end. Records a rewrite wrote are not checked when the log is
// loaded, so walks check each one's bounds.
uint32_t walk_len(const live_view &v, size_t at, size_t end) {
    if (at > end || end - at < record_head + 2) return 0;
    uint32_t len = get_u32(v.data + at);
    return len >= 2 && len <= end - at - record_head ? len : 0;
}

void build_index(live_view &v) {
    index_reset(v, static_cast<size_t>(v.applied) / 40); // about a record: seldom a regrowth
    v.live = log_head;
    // The rewritten records, then the appended ones (even should the first
    // walk end early on damage).
    const size_t ends[] = {v.trusted, static_cast<size_t>(v.applied)};
    size_t at = v.first;
    for (size_t end : ends) {
        for (uint32_t len; (len = walk_len(v, at, end)) != 0; at += record_head + len)
            index_apply(v, record_at(v.data, static_cast<uint32_t>(at)), static_cast<uint32_t>(at));
        at = v.trusted;
    }
    v.indexed = true;
}

// Maps the log's first `size` bytes (and room beyond). False when it cannot.
bool map_log(live_view &v, size_t size) {
    if (size <= v.mapped) return true;
    size_t want = size + map_slack;
    void *p = v.data ? ::mremap(const_cast<char *>(v.data), v.mapped, want, MREMAP_MAYMOVE)
                     : ::mmap(nullptr, want, PROT_READ, MAP_SHARED, v.fd.get(), 0);
    if (p == MAP_FAILED) return false;
    v.data = static_cast<const char *>(p);
    v.mapped = want;
    return true;
}

// Applies the whole, intact records from `applied` up to `seen`: one that is
// not whole, or that fails its checksum or its form, ends them. Records a
// rewrite wrote need no check: the rename made them appear whole.
void apply_records(live_view &v) {
    const char *data = v.data;
    size_t pos = static_cast<size_t>(v.applied);
    if (pos < v.trusted && !v.indexed) pos = v.trusted; // nothing to do for those
    // Offsets are kept in 32 bits: no device holds a larger log in its RAM.
    const size_t end = std::min<size_t>(static_cast<size_t>(v.seen), UINT32_MAX);
    while (end - pos >= record_head) {
        uint32_t len = get_u32(data + pos);
        if (len < 2 || len > payload_max || end - pos - record_head < len) break;
        const size_t next = pos + record_head + len;
        if (next > v.trusted || v.indexed) {
            std::string_view payload(data + pos + record_head, len);
            record r;
            if (next > v.trusted) {
                uint32_t crc = nvram_crc32(payload, nvram_crc32(std::string_view(data + pos, 4)));
                if (crc != get_u32(data + pos + 4) || !parse_payload(payload, r)) break;
            } else {
                r = record_at(data, static_cast<uint32_t>(pos));
            }
            if (v.indexed) index_apply(v, r, static_cast<uint32_t>(pos));
        }
        pos = next;
    }
    v.applied = static_cast<off_t>(pos);
}

// The record of `key` in the rewrite's table (offset + 1), or 0.
size_t search_table(const live_view &v, std::string_view key) {
    const char *table = v.data + log_head;
    size_t lo = 0, hi = v.count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        size_t at = get_u32(table + 4 * mid);
        // Bounds are checked: the records a rewrite wrote are not.
        if (at < v.first || at >= v.trusted || v.trusted - at < record_head + 2) return 0;
        uint32_t len = get_u32(v.data + at);
        if (len < 2 || len > v.trusted - at - record_head) return 0;
        int c = record_at(v.data, static_cast<uint32_t>(at)).key.compare(key);
        if (c == 0) return at + 1;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

// The latest record of `key` when it is a set.
bool find_set(live_view &v, std::string_view key, std::string_view &value) {
    if (!v.data || !nvram_key_valid(key)) return false; // nothing read, or never set
    if (!v.indexed && ++v.lookups > lookups_max) build_index(v);
    size_t found = 0; // offset + 1
    if (v.indexed) {
        key_index::slot *s = index_find(v, key, key_hash(key));
        if (s) found = s->at;
    } else {
        // The appended records, walked: the last of the key, told by its bytes
        // ("S" key NUL, or "U" key to the end of the payload). Else the table.
        const size_t n = key.size();
        size_t at = v.trusted;
        const size_t end = static_cast<size_t>(v.applied);
        for (uint32_t len; (len = walk_len(v, at, end)) != 0; at += record_head + len) {
            const char *p = v.data + at + record_head;
            if (len > n && (len == n + 1 ? p[0] == 'U' : p[n + 1] == '\0' && p[0] == 'S') &&
                std::memcmp(p + 1, key.data(), n) == 0)
                found = at + 1;
        }
        if (found == 0) found = search_table(v, key);
    }
    if (found == 0) return false;
    record r = record_at(v.data, static_cast<uint32_t>(found - 1));
    if (!r.set) return false;
    value = r.value;
    return true;
}

// The set keys, in no order.
void collect_pairs(live_view &v, std::vector<nvram_pair> &out) {
    out.clear();
    if (!v.data) return;
    if (!v.indexed) build_index(v);
    out.reserve(v.index.used);
    for (const key_index::slot &s : v.index.slots) {
        if (s.at == 0) continue;
        record r = record_at(v.data, s.at - 1);
        if (r.set) out.push_back({r.key, r.value});
    }
}

void forget(live_view &v) {
    unmap(v);
    v.fd.reset();
    v.writable = false;
    v.dev = 0;
    v.ino = 0;
    v.first = v.trusted = v.count = 0;
    v.applied = v.seen = 0;
    v.damaged = false;
    v.indexed = false;
    v.lookups = 0;
    std::vector<key_index::slot>().swap(v.index.slots);
    v.index.used = 0;
    v.live = log_head;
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
    if (::fstat(v.fd.get(), &st) != 0) {
        forget(v);
        return false;
    }
    v.dev = st.st_dev;
    v.ino = st.st_ino;
    v.seen = st.st_size;
    const size_t size = static_cast<size_t>(st.st_size);
    if (size >= log_magic.size() && !map_log(v, size)) {
        forget(v);
        return false;
    }
    std::string_view head(v.data, std::min(size, log_head));
    if (head.starts_with(log_magic) && size >= log_head) {
        v.trusted = get_u32(v.data + 8);
        v.count = get_u32(v.data + 12);
        v.first = log_head + 4 * v.count;
    } else if (head.starts_with(log_magic_v1)) {
        v.first = v.trusted = log_magic_v1.size();
    }
    if (v.first == 0 || v.trusted < v.first || v.trusted > size) {
        v.damaged = true; // not a log of ours: reads see an empty store
        v.applied = v.seen;
        unmap(v);
        return true;
    }
    v.applied = static_cast<off_t>(v.first);
    apply_records(v);
    return true;
}

void read_tail(live_view &v, off_t size) {
    if (v.damaged) {
        v.applied = v.seen = size;
        return;
    }
    if (!map_log(v, static_cast<size_t>(size))) return;
    v.seen = size;
    apply_records(v);
}

// Writes the pairs (sorted, each key once) as a new log and renames it over
// the live one: readers see it whole or not at all. Under the lock.
bool write_log(const std::vector<nvram_pair> &sorted) {
    const nvram_paths &p = nvram_paths_get();
    std::string data(log_magic);
    put_u32(data, 0);
    put_u32(data, static_cast<uint32_t>(sorted.size()));
    data.resize(log_head + 4 * sorted.size());
    for (size_t i = 0; i < sorted.size(); i++) {
        if (data.size() > UINT32_MAX) return false; // see apply_records
        uint32_t at = static_cast<uint32_t>(data.size());
        for (int b = 0; b < 4; b++)
            data[log_head + 4 * i + b] = static_cast<char>((at >> (8 * b)) & 0xFF);
        append_record(data, 'S', sorted[i].key, &sorted[i].value);
    }
    if (data.size() > UINT32_MAX) return false;
    for (int b = 0; b < 4; b++)
        data[8 + b] = static_cast<char>((data.size() >> (8 * b)) & 0xFF);
    return nvram_replace_file(p.log, p.log + ".tmp", data, 0600, false) == 0;
}

// The first use after boot: the live store starts as the committed copy.
void create_log_locked() {
    nvram_map committed;
    nvram_load_committed(committed);
    write_log(nvram_sorted(committed));
}

// The log rewritten from what this view applied, and loaded. Under the lock.
bool rewrite_log(live_view &v) {
    std::vector<nvram_pair> pairs;
    collect_pairs(v, pairs);
    nvram_sort(pairs);
    return write_log(pairs) && load_log(v);
}

// The writers' lock; the live directory is made when it is missing.
UniqueFd lock_store() {
    const nvram_paths &p = nvram_paths_get();
    UniqueFd lock = nvram_lock_file(p.lock);
    if (!lock && errno == ENOENT && nvram_mkdirs(p.dir, 0700)) lock = nvram_lock_file(p.lock);
    return lock;
}

// Brings the view up to date. `locked`: the caller holds the writers' lock,
// so a missing or damaged log is rebuilt and a torn last record left behind.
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
        // A writer died inside its record: nobody has applied it. The log is
        // rewritten without it rather than cut in place, since readers map it.
        if (!rewrite_log(v) || v.applied < v.seen) return false;
    }
    return v.writable;
}

void maybe_compact(live_view &v) {
    const size_t size = static_cast<size_t>(v.applied);
    if (v.applied <= compact_floor || (size <= 2 * v.live && size - v.trusted <= v.live / 4))
        return;
    rewrite_log(v);
}

// Appends one record (value null: an unset) unless it would change nothing.
int append(std::string_view key, const std::string_view *value) {
    live_view &v = view();
    UniqueFd lock = lock_store();
    if (!lock || !sync(v, true)) return -1;
    if (!v.indexed) build_index(v); // for the change test and the size of the log
    std::string_view now;
    bool set = find_set(v, key, now);
    if (value ? set && now == *value : !set) return 0;
    const size_t at = static_cast<size_t>(v.applied);
    if (at + record_size(key, value ? *value : "") > UINT32_MAX) return -1; // see apply_records
    std::string rec;
    append_record(rec, value ? 'S' : 'U', key, value);
    // Should the write fail halfway, its torn record is left to the next writer.
    if (!nvram_write_all(v.fd.get(), rec)) return -1;
    if (!map_log(v, at + rec.size())) {
        forget(v); // written all the same: the next use maps the log afresh
        return 0;
    }
    // Taken from the log itself: the mapping may have moved under the caller's views.
    index_apply(v, record_at(v.data, static_cast<uint32_t>(at)), static_cast<uint32_t>(at));
    v.applied = static_cast<off_t>(at + rec.size());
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
    return !key.empty() && key.size() <= NVRAM_KEY_MAX && key.find('=') == std::string_view::npos &&
           key.find('\0') == std::string_view::npos;
}

bool nvram_value_valid(std::string_view value) {
    return value.size() <= NVRAM_VALUE_MAX && value.find('\0') == std::string_view::npos;
}

void nvram_sort(std::vector<nvram_pair> &pairs) {
    std::sort(pairs.begin(), pairs.end(),
              [](const nvram_pair &a, const nvram_pair &b) { return a.key < b.key; });
}

std::vector<nvram_pair> nvram_sorted(const nvram_map &m) {
    std::vector<nvram_pair> out;
    out.reserve(m.size());
    for (const auto &[key, value] : m)
        out.push_back({key, value});
    nvram_sort(out);
    return out;
}

bool nvram_store_find(std::string_view key, std::string_view &value) {
    live_view &v = view();
    if (sync(v, false)) return find_set(v, key, value);
    forget(v);
    return false;
}

bool nvram_store_find_again(std::string_view key, std::string_view &value) {
    return find_set(view(), key, value);
}

bool nvram_store_pairs(std::vector<nvram_pair> &out) {
    live_view &v = view();
    out.clear();
    if (!sync(v, false)) {
        forget(v);
        return false;
    }
    collect_pairs(v, out);
    nvram_sort(out);
    return true;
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
    if (!lock || !write_log({})) return -1;
    return load_log(v) ? 0 : -1;
}

void nvram_store_forget() {
    forget(view());
}
