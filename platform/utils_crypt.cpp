// Password hashes for the settings and the system's passwd file.
#include <crypt.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/random.h>

#include "platform/utils.h"

std::string zencrypt(std::string_view text) {
    // 64 salt characters, so each random byte maps onto one without bias.
    static constexpr char salt_chars[] =
        "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char random[8];
    if (getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) return {};
    std::string setting = "$1$";
    for (unsigned char b : random)
        setting += salt_chars[b & 63];
    auto data = std::make_unique<crypt_data>(); // zeroed, as crypt_r wants it
    const char *hash = crypt_r(std::string(text).c_str(), setting.c_str(), data.get());
    // Failures come back as null or as a text starting with '*'.
    if (!hash || hash[0] != '$') return {};
    return hash;
}
