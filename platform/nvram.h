// The settings store: one key/value store shared by every process of the
// system, loaded from the committed copy on flash at the first use after boot.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#define QZ_PRINTF(a, b) __attribute__((format(printf, a, b)))

// Reads. An unset key reads "".
std::string nvram_safe_get(std::string_view key);
std::string nvram_get(std::string_view key); // same as nvram_safe_get
int nvram_geti(std::string_view key);        // decimal; 0 when unset or not a number
bool nvram_exists(std::string_view key);
bool nvram_empty(std::string_view key); // unset or ""

// Tests.
bool nvram_match(std::string_view key, std::string_view s); // set and equal
bool nvram_matchi(std::string_view key, int n);
bool nvram_invmatch(std::string_view key, std::string_view s);
bool nvram_invmatchi(std::string_view key, int n);
bool nvhas(std::string_view key, std::string_view word); // word of the blank-separated value

// Formatted keys: the value comes before the key format.
std::string nvram_nget(const char *fmt, ...) QZ_PRINTF(1, 2);
int nvram_ngeti(const char *fmt, ...) QZ_PRINTF(1, 2);
bool nvram_nmatch(std::string_view s, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_nset(std::string_view value, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_nseti(int n, const char *fmt, ...) QZ_PRINTF(2, 3);

// Defaults: an unset key reads `def`, and `def` is stored into it.
std::string nvram_default_get(std::string_view key, std::string_view def);
int nvram_default_geti(std::string_view key, int def);
bool nvram_default_match(std::string_view key, std::string_view s, std::string_view def);
bool nvram_default_matchi(std::string_view key, int n, int def);
std::string nvram_default_nget(std::string_view def, const char *fmt, ...) QZ_PRINTF(2, 3);
int nvram_default_ngeti(int def, const char *fmt, ...) QZ_PRINTF(2, 3);
bool nvram_default_nmatchi(int n, int def, const char *fmt, ...) QZ_PRINTF(3, 4);

// Value of "<prefix>_<name>".
std::string nvram_prefix_get(std::string_view name, std::string_view prefix);

// Writes; later reads of any process see them at once. 0 on success.
int nvram_set(std::string_view key, std::string_view value);
int nvram_seti(std::string_view key, int n);
int nvram_unset(std::string_view key);
int nvram_safe_unset(std::string_view key); // unset only when set

// Persistence.
int nvram_commit();       // saved to flash when it returns; 0 on success
int nvram_async_commit(); // requests the save
int nvram_clear();        // empties the live store
// Raw contents: "key=value" records, each ended by a NUL, the whole ended by
// an extra NUL; truncated to `size`. Returns 0, or -1 when it did not fit.
int nvram_getall(char *buf, size_t size);
std::vector<std::pair<std::string, std::string>> nvram_getall_pairs(); // sorted by key
size_t nvram_size(); // bytes used by the records

// Factory table: (name, value) pairs ended by a pair with a null name.
struct nvram_tuple {
    const char *name;
    const char *value;
};
const nvram_tuple *load_defaults();
void free_defaults(const nvram_tuple *table);

// Snapshots of dependency key lists, kept until reboot.
int nvram_states(std::string_view keylist);    // non-zero: changed or no snapshot
void nvram_delstates(std::string_view keylist);
int nvram_state_change(std::string_view key);

// Files.
int write_nvram(const std::string &path, std::string_view key);
int writenvram(std::string_view key, const std::string &path);
int fwritenvram(std::string_view key, FILE *file);
int nvram2file(std::string_view key, const std::string &path);
