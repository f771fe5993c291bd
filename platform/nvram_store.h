// Inside the settings store: shared by the nvram_*.cpp files only.
//
// The live store is an append-only log, <dir>/nvram.log: an 8-byte magic,
// then records of [u32 payload length][u32 CRC-32 of length and payload]
// [payload], little-endian; a payload is "S" key NUL value, or "U" key.
// Writers append one record under an flock of <dir>/.lock; readers take no
// lock: they keep the log's bytes in memory, indexed by key, with the file
// identity and the offset they have applied, and after one stat(2) read only
// the new tail. A record that is not whole ends what a reader applies (a
// writer in progress, or one that was killed: the next writer cuts it off);
// a whole one that fails its checks is damage. When the log outgrows twice
// the live records it is rewritten and renamed over; readers see the new
// inode and load it afresh.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/unique_fd.h"

struct nvram_paths {
    std::string dir;         // the live directory
    std::string lock;        // <dir>/.lock: held by writers of the live store
    std::string log;         // <dir>/nvram.log: the live store
    std::string states;      // <dir>/states: dependency snapshots
    std::string commit_lock; // <dir>/.commit.lock: one commit at a time
    std::string commit;      // the committed copy on flash
};
const nvram_paths &nvram_paths_get(); // from the environment, once per process

// One pair of the store. The views point into the store's own memory and
// stay valid until the next call into the store.
struct nvram_pair {
    std::string_view key, value;
};
void nvram_sort(std::vector<nvram_pair> &pairs); // by key

// The committed copy as loaded: hashed, looked up by string_view.
struct nvram_key_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using nvram_map = std::unordered_map<std::string, std::string, nvram_key_hash, std::equal_to<>>;
std::vector<nvram_pair> nvram_sorted(const nvram_map &m);

// The live store as it stands now (loaded from the committed copy at the
// first use after boot). Damage found on the way is mended first (logged;
// the store is rebuilt from the committed copy and the records still whole).
// lookup: 1 when set, 0 when unset, -1 when the store cannot be read; find:
// true when set. pairs: false with `out` empty when the store cannot be
// read; `mark`, when given, tells which state of the log they come from.
int nvram_store_lookup(std::string_view key, std::string_view &value);
bool nvram_store_find(std::string_view key, std::string_view &value);
// The same in the store as the last call left it, without looking for news:
// several keys read after one find come from one state of the store.
bool nvram_store_find_again(std::string_view key, std::string_view &value);
struct nvram_log_mark {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t end = 0; // the records up to here
};
bool nvram_store_pairs(std::vector<nvram_pair> &out, nvram_log_mark *mark = nullptr); // by key
// After `committed` (sorted), read at `mark`, was saved: the live log starts
// again from it, followed by the records appended since `mark`. So every
// record of the log is as new as the committed copy or newer, which is what
// a rebuild after damage relies on. Nothing is done when the log was
// rewritten since (a rewrite writes the newer store).
void nvram_store_rebase(const std::vector<nvram_pair> &committed, const nvram_log_mark &mark);
int nvram_store_set(std::string_view key, std::string_view value);
int nvram_store_unset(std::string_view key);
int nvram_store_clear();
// Drops what this process has read of the live store, so that the next use
// reads it as a new process would (for measurements).
void nvram_store_forget();
bool nvram_key_valid(std::string_view key);
bool nvram_value_valid(std::string_view value);

// What a damaged live log still tells, given the committed copy: its whole
// records wherever they are (looked for byte by byte past damage). When the
// head still tells where the rewrite's part ends, the keys of the committed
// copy that fall where records of that part were lost come from the copy;
// other keys of the copy missing there had been unset. Without a usable head
// the copy is taken and every whole record applied to it in order. Returns
// the number of whole records.
size_t nvram_salvage_log(std::string_view log, const nvram_map &committed, nvram_map &out);

// The committed copy, in two generations: the one at the commit path and the
// one before it (<path>.prev). A copy is "QZNVCOM2", u32 pair count, u32
// payload length, u32 sequence number, u32 CRC-32 of count, length, sequence
// and payload; then the payload, key NUL value NUL per pair, by key. Copies
// of the earlier layout ("QZNVCOM1": no sequence number) still load.
// Loading fills `out` from the copy at the commit path, or from the previous
// one when that is damaged or missing (logged); with no good copy it is
// empty (a missing pair of files is a device never committed: not logged).
std::string nvram_encode_committed(const std::vector<nvram_pair> &sorted, uint32_t seq = 1);
bool nvram_decode_committed(std::string_view data, nvram_map &out, std::string &why);
// The loader's rules without building the map: true when `data` loads, with
// its sequence number and pair count.
bool nvram_check_committed(std::string_view data, uint32_t &seq, size_t &count, std::string &why);
void nvram_load_committed(nvram_map &out);
std::string nvram_previous_path(); // the generation before the commit path's

// ---- Helpers of the store's files --------------------------------------------
uint32_t nvram_crc32(std::string_view data, uint32_t crc = 0);
// Opens (creating) `path` and takes an exclusive flock; closing the descriptor
// releases it. Empty on failure.
UniqueFd nvram_lock_file(const std::string &path);
// Creates `dir` and its missing parents with `mode`. True when it exists.
bool nvram_mkdirs(const std::string &dir, mode_t mode);
// Reads from `fd` at `offset` to the end (or `limit` bytes). False on error.
bool nvram_read_from(int fd, off_t offset, std::string &out, size_t limit = SIZE_MAX);
// Writes `data` to the new file `tmp` (created exclusively with `mode`: a
// stale one is removed first, a link planted there is never followed).
// `durable`: fsync'ed before it returns. False on failure, with `tmp` gone.
bool nvram_write_new(const std::string &tmp, std::string_view data, mode_t mode, bool durable);
