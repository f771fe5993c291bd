// Reads, tests, formatted keys, defaults and writes of the settings store.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

const std::string *find(std::string_view key) {
    const nvram_map &m = nvram_store_view();
    auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
}

// An optional "-" and one or more digits, within the range of int.
bool parse_int(std::string_view s, int &out) {
    bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    if (s.empty()) return false;
    long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
        if (n > 2147483648LL) return false;
    }
    if (neg) n = -n;
    if (n > 2147483647LL) return false;
    out = static_cast<int>(n);
    return true;
}

int to_int(const std::string *value) {
    int n = 0;
    return value && parse_int(*value, n) ? n : 0;
}

} // namespace

std::string nvram_safe_get(std::string_view key) {
    const std::string *v = find(key);
    return v ? *v : std::string();
}

std::string nvram_get(std::string_view key) {
    return nvram_safe_get(key);
}

int nvram_geti(std::string_view key) {
    return to_int(find(key));
}

bool nvram_exists(std::string_view key) {
    return find(key) != nullptr;
}

bool nvram_empty(std::string_view key) {
    const std::string *v = find(key);
    return !v || v->empty();
}

bool nvram_match(std::string_view key, std::string_view s) {
    const std::string *v = find(key);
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

bool nvhas(std::string_view key, std::string_view word) {
    const std::string *v = find(key);
    if (!v || word.empty()) return false;
    std::string_view rest(*v);
    while (!rest.empty()) {
        size_t end = rest.find(' ');
        if (rest.substr(0, end) == word) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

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
    if (const std::string *v = find(key)) return *v;
    nvram_set(key, def);
    return std::string(def);
}

int nvram_default_geti(std::string_view key, int def) {
    if (const std::string *v = find(key)) return to_int(v);
    nvram_seti(key, def);
    return def;
}

bool nvram_default_match(std::string_view key, std::string_view s, std::string_view def) {
    return nvram_default_get(key, def) == s;
}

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
    for (const nvram_entry *e : nvram_sorted(nvram_store_view())) {
        const std::string &key = e->first, &value = e->second;
        size_t need = key.size() + 1 + value.size() + 1;
        if (size - pos < need + 1) { // room for the closing NUL too
            all = false;
            break;
        }
        std::memcpy(buf + pos, key.data(), key.size());
        pos += key.size();
        buf[pos++] = '=';
        std::memcpy(buf + pos, value.data(), value.size());
        pos += value.size();
        buf[pos++] = '\0';
    }
    buf[pos] = '\0';
    return all ? 0 : -1;
}

std::vector<std::pair<std::string, std::string>> nvram_getall_pairs() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const nvram_entry *e : nvram_sorted(nvram_store_view()))
        out.emplace_back(e->first, e->second);
    return out;
}

size_t nvram_size() {
    size_t n = 1;
    for (const auto &[key, value] : nvram_store_view())
        n += key.size() + 1 + value.size() + 1;
    return n;
}
