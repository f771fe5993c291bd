// The live store: an append-only record log shared by every process (the
// layout is described in nvram_store.h).
//
// Every request is a new process that reads a few keys of a store of
// thousands, so the first read is kept cheap: the log is mapped, not copied;
// the records a rewrite wrote are found by a binary search of its table and
// appended records are walked. Enough lookups, or a write, build a hash index.
//
// Damage (a flipped bit in RAM, a stray write) must neither be served nor
// reach the committed copy, yet a get must not read the whole log. So a
// record is checked (whole, checksum, form) before its value is used: an
// appended one when it is applied, a rewrite's one when a search compares it,
// and all of them when the index is built, which every writer and every
// listing (show, commit) does. Damage found is mended under the writers'
// lock: the store is rebuilt from the committed copy and the records still
// whole, and a line is logged.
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
    std::string damage; // what is wrong with the log, when something is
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

// The record at `at` of the log, which was checked (so at least two bytes of
// payload; any bytes read as some record).
record record_at(const char *data, uint32_t at) {
    std::string_view p(data + at + record_head, get_u32(data + at));
    record r;
    r.set = p[0] == 'S';
    std::string_view body = p.substr(1);
    size_t nul = r.set ? body.find('\0') : body.npos;
    r.key = body.substr(0, nul);
    r.value = nul != body.npos ? body.substr(nul + 1) : body.substr(body.size());
    return r;
}

// The size of the record at `at` when it is whole within `end`, its checksum
// matches and its payload has the form of a set or an unset (taken apart in
// `r`); 0 otherwise.
size_t intact_record(const char *data, size_t at, size_t end, record &r) {
    if (at > end || end - at < record_head + 2) return 0;
    const uint32_t len = get_u32(data + at);
    if (len < 2 || len > payload_max || len > end - at - record_head) return 0;
    const char op = data[at + record_head];
    if (op != 'S' && op != 'U') return 0; // cheap, for the search past damage
    std::string_view payload(data + at + record_head, len);
    if (nvram_crc32(payload, nvram_crc32(std::string_view(data + at, 4))) != get_u32(data + at + 4))
        return 0;
    return parse_payload(payload, r) ? record_head + len : 0;
}

// Whether the bytes at `at` that are not a whole record are one still being
// written (or left by a killed writer): its length is believable and reaches
// past `end`. Anything else there is damage.
bool unfinished(const char *data, size_t at, size_t end) {
    if (end - at < record_head) return true;
    const uint32_t len = get_u32(data + at);
    return len >= 2 && len <= payload_max && len > end - at - record_head;
}

std::string at_offset(const char *what, size_t at) {
    return std::string(what) + " at offset " + std::to_string(at);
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
// up to `end` end. Only checked records are walked; the bounds are checked
// all the same, as a walk must never read outside the log.
uint32_t walk_len(const live_view &v, size_t at, size_t end) {
    if (at > end || end - at < record_head + 2) return 0;
    uint32_t len = get_u32(v.data + at);
    return len >= 2 && len <= end - at - record_head ? len : 0;
}

// The index of every record. The rewrite's records are checked here, once
// per view: each whole, a set, in key order, where the table says, and
// together up to the end the head gives. False (and `damage`) when not.
bool build_index(live_view &v) {
    index_reset(v, static_cast<size_t>(v.applied) / 40); // about a record: seldom a regrowth
    v.live = log_head;
    const char *table = v.data + log_head;
    size_t at = v.first;
    std::string_view last;
    for (size_t i = 0; i < v.count; i++) {
        record r;
        const size_t n = intact_record(v.data, at, v.trusted, r);
        if (n == 0 || !r.set || get_u32(table + 4 * i) != at || (i > 0 && r.key <= last)) {
            v.damage = at_offset("a rewritten record that fails its checks", at);
            return false;
        }
        index_apply(v, r, static_cast<uint32_t>(at));
        last = r.key;
        at += n;
    }
    if (at != v.trusted) {
        v.damage = at_offset("rewritten records that end short", at);
        return false;
    }
    // The appended records were checked as they were applied.
    for (uint32_t len; (len = walk_len(v, at, static_cast<size_t>(v.applied))) != 0;
         at += record_head + len)
        index_apply(v, record_at(v.data, static_cast<uint32_t>(at)), static_cast<uint32_t>(at));
    v.indexed = true;
    return true;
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

// Applies the whole, intact appended records from `applied` up to `seen`.
// One that is not whole ends them (a writer is in the middle of it, or was
// killed there); one that is whole but fails its checks is damage.
void apply_records(live_view &v) {
    const char *data = v.data;
    size_t pos = std::max(static_cast<size_t>(v.applied), v.trusted);
    // Offsets are kept in 32 bits: no device holds a larger log in its RAM.
    const size_t end = std::min<size_t>(static_cast<size_t>(v.seen), UINT32_MAX);
    for (size_t n; pos < end; pos += n) {
        record r;
        n = intact_record(data, pos, end, r);
        if (n == 0) break;
        if (v.indexed) index_apply(v, r, static_cast<uint32_t>(pos));
    }
    v.applied = static_cast<off_t>(pos);
    if (pos < end && !unfinished(data, pos, end))
        v.damage = at_offset("an appended record that fails its checks", pos);
}

// The rewrite's record `i`, checked as build_index checks it (but for the
// key order): its offset, 0 when it fails.
size_t table_record(const live_view &v, size_t i, record &r) {
    const char *table = v.data + log_head;
    const size_t at = get_u32(table + 4 * i);
    const size_t next = i + 1 < v.count ? get_u32(table + 4 * (i + 1)) : v.trusted;
    if (at < v.first) return 0;
    const size_t n = intact_record(v.data, at, v.trusted, r);
    return n != 0 && r.set && at + n == next ? at : 0;
}

// The record of `key` in the rewrite's table: `found` is its offset + 1, or 0.
// Every record the search compares is checked, the one of the key among them
// (a search ends next to where the key belongs): false on damage.
bool search_table(live_view &v, std::string_view key, size_t &found) {
    found = 0;
    size_t lo = 0, hi = v.count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        record r;
        const size_t at = table_record(v, mid, r);
        if (at == 0) {
            v.damage = "a rewritten record that fails its checks, entry " + std::to_string(mid);
            return false;
        }
        int c = r.key.compare(key);
        if (c == 0) {
            found = at + 1;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return true;
}

// The latest record of `key`: 1 when it is a set (`value` then holds its
// value), 0 when the key is unset, -1 on damage (`damage` says what).
int find_set(live_view &v, std::string_view key, std::string_view &value) {
    if (!v.data || !nvram_key_valid(key)) return 0; // nothing read, or never set
    if (!v.indexed && ++v.lookups > lookups_max && !build_index(v)) return -1;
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
        if (found == 0 && !search_table(v, key, found)) return -1;
    }
    if (found == 0) return 0;
    record r = record_at(v.data, static_cast<uint32_t>(found - 1));
    if (!r.set) return 0;
    value = r.value;
    return 1;
}

// The set keys, in no order. False on damage.
bool collect_pairs(live_view &v, std::vector<nvram_pair> &out) {
    out.clear();
    if (!v.data) return true;
    if (!v.indexed && !build_index(v)) return false;
    out.reserve(v.index.used);
    for (const key_index::slot &s : v.index.slots) {
        if (s.at == 0) continue;
        record r = record_at(v.data, s.at - 1);
        if (r.set) out.push_back({r.key, r.value});
    }
    return true;
}

void forget(live_view &v) {
    unmap(v);
    v.fd.reset();
    v.writable = false;
    v.dev = 0;
    v.ino = 0;
    v.first = v.trusted = v.count = 0;
    v.applied = v.seen = 0;
    v.damage.clear();
    v.indexed = false;
    v.lookups = 0;
    std::vector<key_index::slot>().swap(v.index.slots);
    v.index.used = 0;
    v.live = log_head;
}

// Whether the head agrees with the table and the records it frames, as far
// as a few reads tell: the table's first record starts after it and its last
// one ends where the head says the rewrite's part ends.
bool head_consistent(const live_view &v, size_t size) {
    if (v.first > v.trusted || v.trusted > size) return false;
    if (v.count == 0) return v.trusted == v.first;
    const char *table = v.data + log_head;
    const size_t last = get_u32(table + 4 * (v.count - 1));
    return get_u32(table) == v.first && last >= v.first && last < v.trusted &&
           v.trusted - last >= record_head + 2 &&
           get_u32(v.data + last) == v.trusted - last - record_head;
}

// Opens the log afresh and applies all of it. A log whose head is damaged
// stays mapped, with `damage` set, for a rebuild to read.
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
    std::string_view head(v.data, v.data ? std::min(size, log_head) : 0);
    bool ours = false, framed = false;
    if (head.starts_with(log_magic) && size >= log_head) {
        ours = true;
        v.trusted = get_u32(v.data + 8);
        v.count = get_u32(v.data + 12);
        framed = v.count <= (size - log_head) / 4;
        if (framed) v.first = log_head + 4 * v.count;
    } else if (head.starts_with(log_magic_v1)) {
        v.first = v.trusted = log_magic_v1.size();
        ours = framed = true;
    }
    if (!framed || !head_consistent(v, size)) {
        v.damage = ours ? "a head that does not match its records" : "not a settings log";
        v.first = v.trusted = v.count = 0;
        v.applied = v.seen;
        return true;
    }
    v.applied = static_cast<off_t>(v.trusted);
    apply_records(v);
    return true;
}

void read_tail(live_view &v, off_t size) {
    if (!v.damage.empty() || !map_log(v, static_cast<size_t>(size))) return;
    v.seen = size;
    apply_records(v);
}

// Writes the pairs (sorted, each key once), then `tail` (whole records), as
// a new log and renames it over the live one: readers see it whole or not at
// all. Under the lock.
bool write_log(const std::vector<nvram_pair> &sorted, std::string_view tail = {}) {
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
    if (data.size() + tail.size() > UINT32_MAX) return false;
    for (int b = 0; b < 4; b++)
        data[8 + b] = static_cast<char>((data.size() >> (8 * b)) & 0xFF);
    data += tail;
    return write_file_atomic(p.log, data, 0600, durability::none) == 0;
}

// The first use after boot: the live store starts as the committed copy.
void create_log_locked() {
    nvram_map committed;
    nvram_load_committed(committed);
    write_log(nvram_sorted(committed));
}

// The store rebuilt from the committed copy and what the damaged log still
// tells (nvram_salvage_log), written as a new log and loaded. Under the lock.
bool salvage(live_view &v) {
    const nvram_paths &p = nvram_paths_get();
    nvram_map committed, out;
    nvram_load_committed(committed);
    const size_t size = v.data ? static_cast<size_t>(v.seen) : 0;
    const size_t whole = nvram_salvage_log(std::string_view(v.data, size), committed, out);
    qz_loginfo(
        "nvram",
        "live settings %s are damaged (%s), rebuilt from the committed copy and %zu whole records",
        p.log.c_str(), v.damage.c_str(), whole);
    return write_log(nvram_sorted(out)) && load_log(v) && v.damage.empty() && build_index(v);
}

// The log rewritten from what this view applied, and loaded. Under the lock.
bool rewrite_log(live_view &v) {
    std::vector<nvram_pair> pairs;
    if (!collect_pairs(v, pairs)) return salvage(v);
    nvram_sort(pairs);
    return write_log(pairs) && load_log(v) && v.damage.empty();
}

// The writers' lock; the live directory is made when it is missing.
UniqueFd lock_store() {
    const nvram_paths &p = nvram_paths_get();
    UniqueFd lock = nvram_lock_file(p.lock);
    if (!lock && errno == ENOENT && nvram_mkdirs(p.dir, 0700)) lock = nvram_lock_file(p.lock);
    return lock;
}

bool sync(live_view &v, bool locked);

// Damage a reader found, mended as a writer would.
bool mend(live_view &v) {
    UniqueFd lock = lock_store();
    return lock && sync(v, true);
}

// Brings the view up to date. A reader's view (unlocked) has no damage when
// this returns true: damage is mended first. `locked`: the caller holds the
// writers' lock, so the log is also made fit to append to: created when
// missing, an unfinished last record cut off, all of it checked.
bool sync(live_view &v, bool locked) {
    const nvram_paths &p = nvram_paths_get();
    struct stat st;
    if (::stat(p.log.c_str(), &st) != 0) {
        if (errno != ENOENT) return !locked && v.fd && v.damage.empty();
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
    if (!locked) return v.damage.empty() || mend(v);
    if (!v.damage.empty()) {
        if (!salvage(v)) return false;
    } else if (v.applied < v.seen) {
        // A writer died inside its record: nobody has applied it. The log is
        // rewritten without it rather than cut in place, since readers map it.
        qz_loginfo("nvram", "live settings %s: an unfinished record at offset %lld dropped",
                   p.log.c_str(), static_cast<long long>(v.applied));
        if (!rewrite_log(v) || v.applied < v.seen) return false;
    }
    if (!v.indexed && !build_index(v) && !salvage(v)) return false;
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
    if (!lock || !sync(v, true)) return -1; // indexed: for the change test and the log's size
    std::string_view now;
    bool set = find_set(v, key, now) == 1;
    if (value ? set && now == *value : !set) return 0;
    const size_t at = static_cast<size_t>(v.applied);
    if (at + record_size(key, value ? *value : "") > UINT32_MAX) return -1; // see apply_records
    std::string rec;
    append_record(rec, value ? 'S' : 'U', key, value);
    // Should the write fail halfway, its torn record is left to the next writer.
    if (!write_all(v.fd.get(), rec)) return -1;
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

size_t nvram_salvage_log(std::string_view log, const nvram_map &committed, nvram_map &out) {
    struct found {
        size_t at, size;
        record r;
    };
    out.clear();
    // Every whole record, from the end of the magic on; past one that fails,
    // the next is looked for a byte further.
    std::vector<found> whole;
    for (size_t at = log_magic.size(); at < log.size();) {
        record r;
        const size_t n = intact_record(log.data(), at, log.size(), r);
        if (n != 0) whole.push_back({at, n, r});
        at += n != 0 ? n : 1;
    }
    // The rewrite's part, when the head still frames it: sets, by key, each
    // ending where the next starts. A record out of key order with its
    // neighbours is not taken (it was written over, checksum and all); where
    // records were not taken or lost, the copy's keys between the two taken
    // neighbours come from the copy.
    size_t first = 0, trusted = 0;
    bool framed = log.size() >= log_head && log.starts_with(log_magic);
    if (framed) {
        trusted = get_u32(log.data() + 8);
        const uint64_t table_end = log_head + 4ull * get_u32(log.data() + 12);
        framed = table_end <= trusted && trusted <= log.size();
        first = static_cast<size_t>(table_end);
    }
    size_t i = 0;
    if (framed) {
        std::vector<const found *> part;
        for (; i < whole.size() && whole[i].at < trusted; i++) {
            const found &f = whole[i];
            if (f.at >= first && f.at + f.size <= trusted && f.r.set) part.push_back(&f);
        }
        struct gap {
            std::string_view after, before; // keys around it; empty: the start, the end
        };
        std::vector<gap> gaps;
        size_t end = first;
        std::string_view last;
        for (size_t n = 0; n < part.size(); n++) {
            const found &f = *part[n];
            if ((n > 0 && part[n - 1]->r.key >= f.r.key) ||
                (n + 1 < part.size() && f.r.key >= part[n + 1]->r.key))
                continue;
            if (f.at != end) gaps.push_back({last, f.r.key});
            out.insert_or_assign(std::string(f.r.key), std::string(f.r.value));
            last = f.r.key;
            end = f.at + f.size;
        }
        if (end != trusted) gaps.push_back({last, {}});
        for (const auto &[key, value] : committed) {
            if (out.count(key) != 0) continue;
            // The first gap that ends after the key (gaps are in key order).
            auto g = std::lower_bound(gaps.begin(), gaps.end(), key,
                                      [](const gap &x, const std::string &k) {
                                          return !x.before.empty() && x.before <= k;
                                      });
            if (g != gaps.end() && (g->after.empty() || g->after < key)) out.emplace(key, value);
        }
    } else {
        out = committed;
    }
    for (; i < whole.size(); i++) {
        const record &r = whole[i].r;
        if (r.set)
            out.insert_or_assign(std::string(r.key), std::string(r.value));
        else
            out.erase(std::string(r.key));
    }
    return whole.size();
}

int nvram_store_lookup(std::string_view key, std::string_view &value) {
    live_view &v = view();
    // A second try after damage found by the lookup itself, once mended.
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!sync(v, false)) break;
        int r = find_set(v, key, value);
        if (r >= 0) return r;
        if (!mend(v)) break;
    }
    forget(v);
    return -1;
}

bool nvram_store_find(std::string_view key, std::string_view &value) {
    return nvram_store_lookup(key, value) == 1;
}

bool nvram_store_find_again(std::string_view key, std::string_view &value) {
    live_view &v = view();
    int r = find_set(v, key, value);
    // Damage ends the one state: the rest is read from the mended store.
    if (r < 0 && mend(v)) r = find_set(v, key, value);
    return r == 1;
}

bool nvram_store_pairs(std::vector<nvram_pair> &out, nvram_log_mark *mark) {
    live_view &v = view();
    out.clear();
    for (int attempt = 0; attempt < 2; attempt++) {
        if (!sync(v, false)) break;
        if (collect_pairs(v, out)) {
            nvram_sort(out);
            if (mark) *mark = nvram_log_mark{v.dev, v.ino, v.applied};
            return true;
        }
        if (!mend(v)) break;
    }
    out.clear();
    forget(v);
    return false;
}

void nvram_store_rebase(const std::vector<nvram_pair> &committed, const nvram_log_mark &mark) {
    live_view &v = view();
    UniqueFd lock = lock_store();
    if (!lock || !sync(v, true)) return;
    if (v.dev != mark.dev || v.ino != mark.ino || v.applied < mark.end) return;
    const size_t from = static_cast<size_t>(mark.end);
    std::string tail(v.data + from, static_cast<size_t>(v.applied) - from);
    if (write_log(committed, tail)) load_log(v);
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
