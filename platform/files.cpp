// File tests, whole-file reads, atomic replacement and directory listings.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

// The cases: "/tmp/hosts" gives "/tmp", "/hosts" gives "/" and a bare "hosts" gives ".", the
// current directory. The root needs its own case, as the cut before a slash at position 0 would be
// an empty string.
std::string parent_dir(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Mount points as the kernel lists them (field 5 of mountinfo). Octal escapes
// only matter for names with blanks, which /jffs has not.
bool is_mount_point(std::string_view dir) {
    std::string info = read_file("/proc/self/mountinfo");
    // read_file gives "" for a file it cannot open too, so this branch also serves when /proc is
    // not there. It compares devices instead: a directory on another device than its ".." has a
    // filesystem mounted on it.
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

// Any kind of file counts, directories included. stat follows links, so a link whose target is
// gone counts as absent.
bool f_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool jffs_mounted() {
    return is_mount_point("/jffs");
}

namespace {

// A caller cannot tell a missing file from an empty one: both give "". A read error part-way ends
// the loop like the end of the file, and what was gathered so far is returned.
std::string read_whole(const std::string &path, int flags) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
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

} // namespace

std::string read_file(const std::string &path) {
    return read_whole(path, 0);
}

// O_NOFOLLOW refuses a link only as the last component of the path; such a link then reads as "".
std::string read_own_file(const std::string &path) {
    return read_whole(path, O_NOFOLLOW);
}

// write may take only part of the data, so the view shrinks by what was taken until it is empty.
// After false, some of the data may already be written.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int write_file_atomic(const std::string &path, std::string_view content, mode_t mode,
                      durability sync) {
    // mkostemp creates with O_CREAT|O_EXCL, so a link planted under the
    // temporary name is never followed; rename replaces a link at `path`
    // itself instead of writing through it.
    std::string tmp = path + ".XXXXXX";
    // mkostemp puts the name it chose into tmp itself, which the rename and unlink below then use.
    // Being next to `path`, the file is in the same directory, so a rename can replace the old one
    // in a single step.
    UniqueFd fd(mkostemp(tmp.data(), O_CLOEXEC));
    if (!fd) return -1;
    // mkostemp creates the file with mode 0600, and fchmod sets the wanted mode without regard to
    // the umask. The sync comes before the rename, so that the final name does not reach the disk
    // ahead of the content.
    bool ok = write_all(fd.get(), content) && fchmod(fd.get(), mode) == 0 &&
              (sync == durability::none || fsync(fd.get()) == 0);
    // Closed by hand because close can still report a failed write; release() keeps the destructor
    // from closing the number again. close stands first so that it runs even when ok is already
    // false.
    ok = close(fd.release()) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    // A -1 from here comes after the rename: the new content is in place, but its directory could
    // not be synced.
    return sync != durability::file_and_directory || sync_parent_dir(path) ? 0 : -1;
}

bool sync_parent_dir(const std::string &path) {
    // A rename is only on the disk once its directory is.
    UniqueFd dir(open(parent_dir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir && fsync(dir.get()) == 0;
}

// nullopt means that opening or reading failed; reaching the end early is no failure. With a
// 10-byte file, offset 8 and n 4 give 2 bytes, and offset 20 gives an empty string.
std::optional<std::string> read_file_at(const std::string &path, off_t offset, size_t n) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
        ssize_t r = pread(fd.get(), out.data() + got, n - got, offset + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return std::nullopt;
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
}

// 1 when this call made the file, 0 when the name was taken, -1 on other errors. O_EXCL makes the
// test and the creation one step, and even a dangling link counts as taken. The umask applies to
// `mode`.
int create_exclusive(const std::string &path, std::string_view content, mode_t mode) {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return errno == EEXIST ? 0 : -1;
    write_all(fd.get(), content);
    return 1;
}

int write_fifo(const std::string &path, std::string_view text) {
    // With O_NONBLOCK, opening a FIFO that nobody reads fails at once instead of waiting for a
    // reader.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return -1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return -1;
    if (!S_ISFIFO(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    ssize_t n = write(fd.get(), text.data(), text.size());
    if (n < 0) return -1;
    // A short write sets no errno, so one is supplied. The first n bytes are in the FIFO by then,
    // so a retry with the whole text would repeat them.
    if (static_cast<size_t>(n) != text.size()) {
        errno = EAGAIN;
        return -1;
    }
    return 0;
}

bool can_append(const std::string &path, mode_t mode) {
    // Never through a link, and never creating a link's target.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (fd) return true;
    return errno == ENOENT && create_exclusive(path, "", mode) == 1;
}

int remove_file(const std::string &path) {
    return unlink(path.c_str());
}

int set_mode(const std::string &path, mode_t mode) {
    return chmod(path.c_str(), mode);
}

int make_symlink(const std::string &target, const std::string &path) {
    return symlink(target.c_str(), path.c_str());
}

namespace {
// Checked, for callers that run what the link points to.
bool link_reads(const std::string &path, const std::string &target) {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the length comes from n.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n >= 0 && std::string_view(buf, static_cast<size_t>(n)) == target;
}
} // namespace

int replace_symlink(const std::string &target, const std::string &path) {
    // Made under a new name and renamed over `path`: there is no moment
    // without the link in which another process could put its own there.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string tmp = path + ".XXXXXX";
        UniqueFd probe(mkostemp(tmp.data(), O_CLOEXEC)); // a fresh name
        if (!probe) return -1;
        // symlink needs a free name, so the file that reserved it goes first. Another process can
        // take the name in that gap, hence the EEXIST retry.
        unlink(tmp.c_str());
        if (symlink(target.c_str(), tmp.c_str()) != 0) {
            if (errno == EEXIST) continue; // taken meanwhile
            return -1;
        }
        // A link cannot be renamed over a directory (EISDIR). The directory is then moved aside
        // with its contents kept, and the rename is tried once more.
        if (rename(tmp.c_str(), path.c_str()) == 0 ||
            (errno == EISDIR && move_dir_aside(path) == 0 &&
             rename(tmp.c_str(), path.c_str()) == 0))
            return link_reads(path, target) ? 0 : -1;
        unlink(tmp.c_str());
        return -1;
    }
    return -1;
}

int move_dir_aside(const std::string &path, std::string *aside) {
    std::string name = path + ".XXXXXX";
    if (!mkdtemp(name.data())) return -1;
    // A directory may be renamed over an empty one.
    if (rename(path.c_str(), name.c_str()) != 0) {
        rmdir(name.c_str());
        return -1;
    }
    if (aside) *aside = name;
    return 0;
}

int ensure_own_file(const std::string &path, mode_t mode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0) {
            // A link count above 1 means the same file has another name elsewhere, so it is
            // replaced too.
            if (S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1) return 0;
            const int cleared = S_ISDIR(st.st_mode) ? move_dir_aside(path) : unlink(path.c_str());
            if (cleared != 0) return -1;
            qz_loginfo("files", "%s was not a file of ours, replaced", path.c_str());
        }
        // 0 means something appeared at the path after the lstat; the next round examines it.
        const int made = create_exclusive(path, "", mode);
        if (made != 0) return made == 1 ? 0 : -1;
    }
    return -1;
}

// The lock lasts as long as the returned descriptor stays open; an empty UniqueFd means no lock.
// Type and owner are checked again on the descriptor, since the path may have changed after
// ensure_own_file.
UniqueFd lock_path(const std::string &path, int timeout_ms) {
    if (ensure_own_file(path, 0600) != 0) return UniqueFd();
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        return UniqueFd();
    // The lock is tried before the time is compared, so a timeout of 0 still makes one attempt.
    // With 120 the tries come at about 0, 50, 100 and 150 ms, and the last one gives up.
    for (int waited = 0;; waited += 50) {
        if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeout_ms) return UniqueFd();
        usleep(50 * 1000);
    }
}

int make_dir(const std::string &path, mode_t mode) {
    // A directory that already exists is a failure here, and its mode stays as it was. The chmod
    // undoes what the umask took from a new one.
    if (mkdir(path.c_str(), mode) != 0) return -1;
    return chmod(path.c_str(), mode);
}

int make_private_dir(const std::string &path, mode_t mode) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())) {
            const int cleared = S_ISDIR(st.st_mode) ? move_dir_aside(path) : unlink(path.c_str());
            if (cleared != 0) return -1;
            qz_loginfo("files", "%s was not a directory of ours, replaced", path.c_str());
        }
        // EEXIST is the usual case of a directory kept from before; its mode is still reset below.
        if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return -1;
        // Opened without following a link, so the mode and the owner checked
        // are those of the directory itself; else made by someone else
        // meanwhile: again.
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd && fstat(fd.get(), &st) == 0 && st.st_uid == geteuid())
            return fchmod(fd.get(), mode) == 0 ? 0 : -1;
    }
    return -1;
}

void remove_with_prefix(const std::string &dir, std::string_view prefix) {
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d) return;
    // rfind from position 0 tests only the start of the name. Names with a leading dot are passed
    // over, so an empty prefix does not reach "." and "..".
    while (struct dirent *e = readdir(d.get()))
        if (std::string_view(e->d_name).rfind(prefix, 0) == 0 && e->d_name[0] != '.')
            unlink((dir + "/" + e->d_name).c_str());
}

bool own_regular_file(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

int change_dir(const std::string &path) {
    return chdir(path.c_str());
}

std::vector<std::string> sorted_entries(const std::string &directory) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(directory, ec), end;
    for (; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // An error part-way drops the names gathered so far, so a partial listing is not taken for a
    // whole one.
    if (ec) return {};
    // Byte order, as the C locale compares.
    std::sort(names.begin(), names.end());
    return names;
}
