// Settings as one firewall build sees them: each key is read once per build.
// Outside a build every read goes to the store.
#include "firewall/firewall.h"
#include "platform/nvram.h"

#include <cstdarg>
#include <cstdlib>
#include <unordered_map>

namespace {

bool in_build = false;
std::unordered_map<std::string, std::string> cache;

} // namespace

void fw_settings_begin() {
    // Cleared at the start too, so a build never sees values kept from one that did not reach
    // fw_settings_end.
    cache.clear();
    in_build = true;
}

void fw_settings_end() {
    cache.clear();
    in_build = false;
}

std::string fw_get(std::string_view key) {
    if (!in_build) return nvram_safe_get(key);
    std::string k(key);
    auto it = cache.find(k);
    // The first read in a build fixes the value; a later change in the store stays unseen until
    // the cache is cleared.
    if (it == cache.end()) it = cache.emplace(std::move(k), nvram_safe_get(key)).first;
    return it->second;
}

std::string fw_nget(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return fw_get(key);
}

bool fw_match(std::string_view key, std::string_view value) {
    return fw_get(key) == value;
}

bool fw_nmatch(std::string_view value, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    return fw_get(key) == value;
}

bool fw_matchi(std::string_view key, int n) {
    // Compared as text, so "01" does not match 1.
    return fw_get(key) == std::to_string(n);
}

int fw_geti(std::string_view key) {
    // Text that does not begin with a number, the empty one included, gives 0.
    return std::atoi(fw_get(key).c_str());
}

std::string fw_default_nget(std::string_view def, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string key = vstrprintf(fmt, ap);
    va_end(ap);
    std::string value = nvram_default_get(key, def);
    // Replaces what an earlier read may have cached, so later fw_get calls in this build see the
    // same value as this caller.
    if (in_build) cache[key] = value;
    return value;
}

std::vector<std::string> fw_fields(std::string_view entry, std::string_view delims) {
    std::vector<std::string> fields;
    for (;;) {
        const size_t d = entry.find_first_of(delims);
        // Empty fields are kept: "a::b" split at ':' gives "a", "" and "b", and an empty entry
        // gives one empty field.
        fields.emplace_back(entry.substr(0, d));
        if (d == std::string_view::npos) return fields;
        entry.remove_prefix(d + 1);
    }
}

bool fw_has_word(std::string_view key, std::string_view word) {
    for (const std::string &w : split_words(fw_get(key)))
        if (w == word) return true;
    return false;
}
