// The settings store: one key/value store shared by every process of the
// system, loaded from the committed copy on flash at the first use after boot.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifndef QZ_PRINTF
#define QZ_PRINTF(a, b) __attribute__((format(printf, a, b)))
#endif

// Keys are non-empty byte strings of at most NVRAM_KEY_MAX bytes without "="
// or NUL; values are byte strings of at most NVRAM_VALUE_MAX bytes without NUL
// (newlines, "=" and quotes are fine). A set outside these bounds fails (-1).
constexpr size_t NVRAM_KEY_MAX = 1024;
constexpr size_t NVRAM_VALUE_MAX = 64 * 1024;

// Where the store lives: the live store in the directory QZ_NVRAM_DIR
// (default /tmp/nvram), the committed copy at QZ_NVRAM_COMMIT (default the
// build-time QZ_NVRAM_COMMIT_PATH). Both are read once per process.

// Reads. An unset key reads "".
std::string nvram_safe_get(std::string_view key);
std::string nvram_get(std::string_view key); // same as nvram_safe_get
// The value as a decimal number: an optional "-" and one or more digits, and
// nothing else (no blanks, no "+", no trailing text), within the range of int.
// Anything else, and an unset key, reads 0.
int nvram_geti(std::string_view key);
bool nvram_exists(std::string_view key);
bool nvram_empty(std::string_view key); // unset or ""
// The same read, telling a store that cannot be read from an unset key:
// 1 with `value` set, 0 when unset, -1 when the store cannot be read.
int nvram_lookup(std::string_view key, std::string &value);

// Tests. match: the key is set and its text equals `s`; matchi: set and its
// text equals the decimal text of `n` ("%d", so "007" does not match 7). The
// inv forms are the exact negations (an unset key inv-matches everything).
bool nvram_match(std::string_view key, std::string_view s);
bool nvram_matchi(std::string_view key, int n);
bool nvram_invmatch(std::string_view key, std::string_view s);
bool nvram_invmatchi(std::string_view key, int n);
bool nvhas(std::string_view key, std::string_view word); // word of the " "-separated value

// Formatted keys: the value comes before the key format.
std::string nvram_nget(const char *fmt, ...) QZ_PRINTF(1, 2);
int nvram_ngeti(const char *fmt, ...) QZ_PRINTF(1, 2);
bool nvram_nmatch(std::string_view s, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_nset(std::string_view value, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_nseti(int n, const char *fmt, ...) QZ_PRINTF(2, 3);

// Defaults: an unset key reads `def`, and `def` is stored into it. A key that
// is set, even to "", keeps its value.
std::string nvram_default_get(std::string_view key, std::string_view def);
int nvram_default_geti(std::string_view key, int def);
bool nvram_default_match(std::string_view key, std::string_view s, std::string_view def);
bool nvram_default_matchi(std::string_view key, int n, int def);
std::string nvram_default_nget(std::string_view def, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_default_ngeti(int def, const char *fmt, ...) QZ_PRINTF(2, 3);
bool nvram_default_nmatchi(int n, int def, const char *fmt, ...) QZ_PRINTF(3, 4);

// Value of "<prefix>_<name>".
std::string nvram_prefix_get(std::string_view name, std::string_view prefix);

// Writes; later reads of any process see them at once. 0 on success, -1 on a
// key or value outside the bounds above or when the store cannot be written.
int nvram_set(std::string_view key, std::string_view value);
int nvram_seti(std::string_view key, int n);
int nvram_unset(std::string_view key);
int nvram_safe_unset(std::string_view key); // unset only when set

// Persistence.
// Saves the store to the committed copy; when it returns 0 the copy is on the
// flash. A power cut at any moment leaves the old or the new copy. -1 on failure.
int nvram_commit();
int nvram_async_commit(); // requests the save (done before it returns)
int nvram_clear();        // empties the live store
// Raw contents, sorted by key: "key=value" records, each ended by a NUL, the
// whole ended by an extra NUL. Only whole records are copied; returns 0, or -1
// when not all fitted into `size` bytes (what did fit is still NUL-ended) or
// the store cannot be read.
int nvram_getall(char *buf, size_t size);
std::vector<std::pair<std::string, std::string>> nvram_getall_pairs(); // sorted by key
// The same; false, with `out` empty, when the store cannot be read.
bool nvram_getall_pairs(std::vector<std::pair<std::string, std::string>> &out);
// Bytes the records take as nvram_getall lays them out, the closing NUL
// included: a buffer of nvram_size() bytes holds the whole store.
size_t nvram_size();

// Factory table: (name, value) pairs ended by a pair with a null name.
struct nvram_tuple {
    const char *name;
    const char *value;
};
const nvram_tuple *load_defaults();
void free_defaults(const nvram_tuple *table);

// Snapshots of dependency key lists (blank-separated key names), kept under
// the live directory until reboot. nvram_states returns non-zero when any
// listed key differs from the snapshot of that list (unset and "" differ) or
// when there is none, and records the current values as the new snapshot.
int nvram_states(std::string_view keylist);
void nvram_delstates(std::string_view keylist);
// The same question for one key, with a snapshot of its own (apart from any
// list snapshot): non-zero when it changed since the last call, then recorded.
int nvram_state_change(std::string_view key);

// Files: the value unchanged (nothing added; an unset key makes the file
// empty). The path forms replace the file whole (write_file_atomic, mode
// 0644), never writing through a link. 0 on success, -1 on failure.
int write_nvram(const std::string &path, std::string_view key);
int writenvram(std::string_view key, const std::string &path);
int fwritenvram(std::string_view key, FILE *file);
int nvram2file(std::string_view key, const std::string &path);
