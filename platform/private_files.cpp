// Directories and files under /tmp that count only when they are this user's
// own and no link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

bool make_private_dir(const std::string &path, mode_t mode) {
    mkdir(path.c_str(), mode); // an existing one is checked like a new one
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0 || st.st_uid != geteuid()) return false;
    return (st.st_mode & 07777) == mode || fchmod(fd.get(), mode) == 0;
}

bool own_regular_file(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}
