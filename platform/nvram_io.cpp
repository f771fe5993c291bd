// File and descriptor helpers of the settings store.
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

// Eight tables: the checksum then takes eight bytes a step (loads read
// whole logs of a few hundred kilobytes).
constexpr std::array<std::array<uint32_t, 256>, 8> crc_tables = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Entry 128 shows the rule: seven shifts bring it to 1, then the eighth finds the low bit
        // set and leaves 0xEDB88320.
        for (int k = 0; k < 8; k++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Table k holds what a byte contributes once k zero bytes have followed it, so each table is
    // derived from the one before.
    for (uint32_t i = 0; i < 256; i++)
        for (size_t k = 1; k < 8; k++)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}();

} // namespace

// Passing an earlier result as `crc` continues it, since the inversions at both ends cancel:
// append_record chains the length and the payload this way, skipping the checksum field.
uint32_t nvram_crc32(std::string_view data, uint32_t crc) {
    const auto &t = crc_tables;
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    size_t n = data.size();
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        // Assembled byte by byte, so neither alignment nor host byte order matters; the cast keeps
        // a high p[3] out of the sign bit.
        uint32_t lo = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; p++, n--)
        crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The lock lasts as long as the returned descriptor stays open; an empty result means it was not
// taken.
UniqueFd nvram_lock_file(const std::string &path) {
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fd;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return UniqueFd();
    }
    return fd;
}

bool nvram_mkdirs(const std::string &dir, mode_t mode) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    std::string parent = parent_dir(dir);
    if (parent != dir && parent != "." && parent != "/") nvram_mkdirs(parent, mode);
    // Another process may have created it since the first stat, so EEXIST counts if a directory is
    // there.
    if (::mkdir(dir.c_str(), mode) == 0 || errno == EEXIST)
        return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return false;
}

// A file longer than `limit` is cut without an error, hence compare_and_record asks for one byte
// more than it expects.
bool nvram_read_from(int fd, off_t offset, std::string &out, size_t limit) {
    out.clear();
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    size_t want = st.st_size > offset ? static_cast<size_t>(st.st_size - offset) : 0;
    if (want > limit) want = limit;
    out.resize(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = ::pread(fd, out.data() + got, want - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break; // shrank meanwhile
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

bool nvram_write_new(const std::string &tmp, std::string_view data, mode_t mode, bool durable) {
    // Only the store's own writers, under its locks, use these names: one
    // left behind is a writer that was killed.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return false;
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    bool ok = write_all(fd.get(), data) && (!durable || ::fsync(fd.get()) == 0);
    // The close comes first in the expression so that it runs even after a failed write.
    ok = ::close(fd.release()) == 0 && ok;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}
