// Inside the settings store: shared by the nvram_*.cpp files only.
//
// The live store is an append-only log, <dir>/nvram.log: an 8-byte magic,
// then records of [u32 payload length][u32 CRC-32 of length and payload]
// [payload], little-endian; a payload is "S" key NUL value, or "U" key.
// Writers append one record under an flock of <dir>/.lock; readers take no
// lock: they keep the contents in memory with the file identity and the
// offset they have applied, and after one stat(2) read only the new tail. A
// record that is not whole or fails its checksum ends what a reader applies
// (a writer in progress, or one that was killed: the next writer cuts it off).
// When the log outgrows twice the live records it is rewritten and renamed
// over; readers see the new inode and load it afresh.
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

// Hashed, looked up by string_view; nvram_sorted gives the key order.
struct nvram_key_hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using nvram_map = std::unordered_map<std::string, std::string, nvram_key_hash, std::equal_to<>>;
using nvram_entry = nvram_map::value_type;
std::vector<const nvram_entry *> nvram_sorted(const nvram_map &m);

// The live store as it stands now (loaded from the committed copy at the
// first use after boot). Valid until the next call into the store. The view
// is empty when the store cannot be read; current() is null then.
const nvram_map &nvram_store_view();
const nvram_map *nvram_store_current();
int nvram_store_set(std::string_view key, std::string_view value);
int nvram_store_unset(std::string_view key);
int nvram_store_clear();
bool nvram_key_valid(std::string_view key);
bool nvram_value_valid(std::string_view value);

// The committed copy: "QZNVCOM1", u32 pair count, u32 payload length, u32
// CRC-32 of count, length and payload; then the payload, key NUL value NUL
// per pair. Loading fills `out` (empty when the file is missing); damage is
// logged and leaves `out` empty.
std::string nvram_encode_committed(const nvram_map &m);
bool nvram_decode_committed(std::string_view data, nvram_map &out, std::string &why);
void nvram_load_committed(nvram_map &out);

// ---- Helpers of the store's files --------------------------------------------
uint32_t nvram_crc32(std::string_view data, uint32_t crc = 0);
// Opens (creating) `path` and takes an exclusive flock; closing the descriptor
// releases it. Empty on failure.
UniqueFd nvram_lock_file(const std::string &path);
// Creates `dir` and its missing parents with `mode`. True when it exists.
bool nvram_mkdirs(const std::string &dir, mode_t mode);
// Reads from `fd` at `offset` to the end (or `limit` bytes). False on error.
bool nvram_read_from(int fd, off_t offset, std::string &out, size_t limit = SIZE_MAX);
bool nvram_write_all(int fd, std::string_view data);
// Replaces `path` with `data` through `tmp` and rename(2). `durable`: the data
// and the rename reach the disk (fsync of file and directory) before it returns.
int nvram_replace_file(const std::string &path, const std::string &tmp, std::string_view data,
                       mode_t mode, bool durable);
