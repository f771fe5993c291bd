// Bounded text helpers for the fixed-size buffers of the callers.
#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "platform/shutils.h"

size_t qz_strncat(char *dst, size_t size, const char *src) {
    if (size == 0) return 0;
    size_t len = strnlen(dst, size);
    if (len == size) { // not ended inside the buffer: end it at the last byte
        dst[size - 1] = '\0';
        return size - 1;
    }
    size_t n = std::min(strlen(src), size - 1 - len);
    memcpy(dst + len, src, n);
    dst[len + n] = '\0';
    return len + n;
}

// Returns the length of the text stored, so that `pos += qz_snprintf(buf + pos,
// size - pos, ...)` never steps past the end of the buffer.
int qz_snprintf(char *dst, size_t size, const char *fmt, ...) {
    if (size == 0) return 0;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(dst, size, fmt, ap);
    va_end(ap);
    if (n < 0) {
        dst[0] = '\0';
        return 0;
    }
    return static_cast<size_t>(n) >= size ? static_cast<int>(size - 1) : n;
}

std::string vstrprintf(const char *fmt, va_list ap) {
    // Most texts (keys, short lines) fit the stack buffer: one formatting pass.
    char buf[256];
    va_list again;
    va_copy(again, ap);
    int n = vsnprintf(buf, sizeof(buf), fmt, ap);
    std::string out;
    if (n >= 0 && static_cast<size_t>(n) < sizeof(buf)) {
        out.assign(buf, static_cast<size_t>(n));
    } else if (n >= 0) {
        out.resize(static_cast<size_t>(n) + 1);
        vsnprintf(out.data(), out.size(), fmt, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

std::string strprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = vstrprintf(fmt, ap);
    va_end(ap);
    return out;
}
