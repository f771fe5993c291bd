// What the driver probes read: fingerprints of the hardware lists, sysfs
// numbers, interface counts.
#include <charconv>

#include "platform/shutils.h"
#include "platform/utils.h"

// The MD5 digest as 32 lowercase hex digits: each byte takes two, so 0x0a is written "0a" and the
// length stays fixed.
std::string hash_string(std::string_view text) {
    qz_md5_ctx md5;
    qz_md5_begin(md5);
    qz_md5_hash(text.data(), text.size(), md5);
    unsigned char digest[16];
    qz_md5_end(digest, md5);
    std::string hex;
    for (unsigned char b : digest)
        hex += strprintf("%02x", b);
    return hex;
}

std::string hash_file_string(const std::string &path) {
    std::string content;
    // A failed read gives "", which no real fingerprint equals, since those have 32 digits.
    if (!read_file_limited(path, 1 << 20, content)) return "";
    return hash_string(content);
}

bool getValueFromPath(const std::string &path, long &value) {
    std::string text;
    if (!read_file_limited(path, 64, text)) return false;
    const char *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Parsing stops at the first non-digit, so the newline sysfs puts after a number does no harm.
    return ec == std::errc() && ptr != text.data();
}

int getifcount(std::string_view prefix) {
    return static_cast<int>(split_words(getIfList(prefix)).size());
}
