// File tests, whole-file reads and atomic replacement.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

namespace {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Mount points as the kernel lists them (field 5 of mountinfo). Octal escapes
// only matter for names with blanks, which /jffs has not.
bool is_mount_point(std::string_view dir) {
    std::string info = read_file("/proc/self/mountinfo");
    if (info.empty()) {
        struct stat d {
        }, parent{};
        std::string up = std::string(dir) + "/..";
        return stat(std::string(dir).c_str(), &d) == 0 && stat(up.c_str(), &parent) == 0 &&
               d.st_dev != parent.st_dev;
    }
    size_t pos = 0;
    while (pos < info.size()) {
        size_t eol = info.find('\n', pos);
        std::string_view line(info.data() + pos, (eol == info.npos ? info.size() : eol) - pos);
        pos = eol == info.npos ? info.size() : eol + 1;
        if (getentrybyidx_d(line, 4, " ") == dir) return true;
    }
    return false;
}

} // namespace

bool f_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool jffs_mounted() {
    return is_mount_point("/jffs");
}

std::string read_file(const std::string &path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return "";
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

int write_file_atomic(const std::string &path, std::string_view content, mode_t mode) {
    // mkostemp creates with O_CREAT|O_EXCL, so a link planted under the
    // temporary name is never followed; rename replaces a link at `path`
    // itself instead of writing through it.
    std::string tmp = path + ".XXXXXX";
    UniqueFd fd(mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd) return -1;
    bool ok = write_all(fd.get(), content) && fchmod(fd.get(), mode) == 0 && fsync(fd.get()) == 0;
    fd.reset();
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int make_private_dir(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return st.st_uid == geteuid() ? chmod(path.c_str(), 0700) : -1;
        if (unlink(path.c_str()) != 0) return -1;
    }
    return mkdir(path.c_str(), 0700);
}
