// Reads, tests, formatted keys, defaults and writes of the settings store.
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

// The value of a set key; unset reads as nullopt.
std::optional<std::string_view> find(std::string_view key) {
    // The view points into the store and does not outlive the next store call, so callers use or
    // copy it before calling the store again.
    std::string_view value;
    if (!nvram_store_find(key, value)) return std::nullopt;
    return value;
}

// An optional "-" and one or more digits, within the range of int.
bool parse_int(std::string_view s, int &out) {
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    // Catches both "" and a lone "-".
    if (s.empty()) return false;
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        // Checked after each digit, so n cannot overflow however long the text is. 2147483648
        // itself passes here because "-2147483648" is a valid int; the check after the sign is
        // applied refuses the positive one.
        if (n > 2147483648LL) return false;
    }
    if (neg) n = -n;
    if (n > 2147483647LL) return false;
    out = static_cast<int>(n);
    return true;
}

// Unset, malformed and out-of-range values all read 0, so a caller cannot tell them from a stored
// "0".
int to_int(std::optional<std::string_view> value) {
    int n = 0;
    return value && parse_int(*value, n) ? n : 0;
}

} // namespace

std::string nvram_safe_get(std::string_view key) {
    return std::string(find(key).value_or(std::string_view()));
}

std::string nvram_get(std::string_view key) {
    return nvram_safe_get(key);
}

int nvram_geti(std::string_view key) {
    return to_int(find(key));
}

bool nvram_exists(std::string_view key) {
    return find(key).has_value();
}

bool nvram_empty(std::string_view key) {
    return find(key).value_or(std::string_view()).empty();
}

int nvram_lookup(std::string_view key, std::string &value) {
    std::string_view v;
    int r = nvram_store_lookup(key, v);
    // Anything but a found key clears value, so no old content is left behind for the caller to
    // mistake for a result.
    value.assign(r == 1 ? v : std::string_view());
    return r;
}

// An unset key does not match even "", although nvram_safe_get returns "" for it.
bool nvram_match(std::string_view key, std::string_view s) {
    std::optional<std::string_view> v = find(key);
    return v && *v == s;
}

bool nvram_matchi(std::string_view key, int n) {
    return nvram_match(key, std::to_string(n));
}

bool nvram_invmatch(std::string_view key, std::string_view s) {
    return !nvram_match(key, s);
}

bool nvram_invmatchi(std::string_view key, int n) {
    return !nvram_matchi(key, n);
}

// Compares whole words: "an" is not found in "wan lan". Doubled spaces give empty pieces, which
// cannot equal the non-empty word.
bool nvhas(std::string_view key, std::string_view word) {
    std::optional<std::string_view> v = find(key);
    if (!v || word.empty()) return false;
    std::string_view rest = *v;
    while (!rest.empty()) {
        size_t end = rest.find(' ');
        // For the last word end is npos, and substr then takes all that remains.
        if (rest.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// The key is built in full before the store is asked, so "wan%d_mtu" with 0 reads "wan0_mtu". The
// other formatted forms work the same way and hand over to their plain counterparts.
std::string nvram_nget(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_safe_get(key);
}

int nvram_ngeti(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_geti(key);
}

bool nvram_nmatch(std::string_view s, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_match(key, s);
}

int nvram_nset(std::string_view value, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_set(key, value);
}

int nvram_nseti(int n, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_seti(key, n);
}

std::string nvram_default_get(std::string_view key, std::string_view def) {
    // Copied before returning, as the view belongs to the store.
    if (std::optional<std::string_view> v = find(key)) return std::string(*v);
    // The result is ignored: the caller gets def even when it could not be stored.
    nvram_set(key, def);
    return std::string(def);
}

int nvram_default_geti(std::string_view key, int def) {
    // A key that is set but holds no number, such as "auto", gives 0 and not def; def stands in
    // only for an unset key.
    if (std::optional<std::string_view> v = find(key)) return to_int(v);
    nvram_seti(key, def);
    return def;
}

bool nvram_default_match(std::string_view key, std::string_view s, std::string_view def) {
    return nvram_default_get(key, def) == s;
}

// Compares text, so a stored "007" does not match 7, though nvram_default_geti would read it as 7.
bool nvram_default_matchi(std::string_view key, int n, int def) {
    return nvram_default_get(key, std::to_string(def)) == std::to_string(n);
}

std::string nvram_default_nget(std::string_view def, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_default_get(key, def);
}

int nvram_default_ngeti(int def, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_default_geti(key, def);
}

bool nvram_default_nmatchi(int n, int def, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return nvram_default_matchi(key, n, def);
}

// The name comes first in the arguments but last in the key: ("mtu", "wan0") reads "wan0_mtu".
std::string nvram_prefix_get(std::string_view name, std::string_view prefix) {
    std::string key(prefix);
    key.push_back('_');
    key += name;
    return nvram_safe_get(key);
}

int nvram_set(std::string_view key, std::string_view value) {
    return nvram_store_set(key, value);
}

int nvram_seti(std::string_view key, int n) {
    return nvram_store_set(key, std::to_string(n));
}

int nvram_unset(std::string_view key) {
    return nvram_store_unset(key);
}

// A key that is not set counts as success, without a call to unset it.
int nvram_safe_unset(std::string_view key) {
    return nvram_exists(key) ? nvram_store_unset(key) : 0;
}

int nvram_clear() {
    return nvram_store_clear();
}

int nvram_getall(char *buf, size_t size) {
    if (!buf || size == 0) return -1;
    size_t pos = 0;
    bool all = true;
    std::vector<nvram_pair> pairs;
    if (!nvram_store_pairs(pairs)) all = false; // read as empty, and said so
    for (const auto &[key, value] : pairs) {
        size_t need = key.size() + 1 + value.size() + 1;
        // pos stays below size, as each record accepted leaves at least one byte free; the
        // subtraction cannot wrap. Key "a" with value "1" needs 4 bytes, so it fits into 5 but not
        // into 4.
        if (size - pos < need + 1) { // room for the closing NUL too
            all = false;
            // Stopping at the first record that does not fit, even if a later one would, keeps the
            // output an unbroken run from the start of the sorted list.
            break;
        }
        // copy, not memcpy: an empty view may have no address.
        pos += key.copy(buf + pos, key.size());
        buf[pos++] = '=';
        pos += value.copy(buf + pos, value.size());
        buf[pos++] = '\0';
    }
    buf[pos] = '\0';
    return all ? 0 : -1;
}

std::vector<std::pair<std::string, std::string>> nvram_getall_pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    // The result is dropped, so an unreadable store looks like an empty one here; callers who must
    // tell them apart use the other overload.
    nvram_getall_pairs(out);
    return out;
}

bool nvram_getall_pairs(std::vector<std::pair<std::string, std::string>> &out) {
    out.clear();
    std::vector<nvram_pair> pairs;
    if (!nvram_store_pairs(pairs)) return false;
    out.reserve(pairs.size());
    // Builds strings from the views, so the result stays valid after later store calls.
    for (const auto &[key, value] : pairs)
        out.emplace_back(key, value);
    return true;
}

size_t nvram_size() {
    std::vector<nvram_pair> pairs;
    nvram_store_pairs(pairs);
    // Starts at 1 for the closing NUL. The sum per record must stay the same as need in
    // nvram_getall: "a" with "1" alone gives 5.
    size_t n = 1;
    for (const auto &[key, value] : pairs)
        n += key.size() + 1 + value.size() + 1;
    return n;
}
