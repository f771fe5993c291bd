/*
 * Names each step before running it, so that if an operation crashes, its name is already
 * recorded. run_steps hands its entries in array order to run_step, which goes through name_step
 * and only then calls the operation.
 */
#include "platform/steps.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

void qz_step(std::string_view name, std::string_view prefix, std::string_view suffix) {
    const char *path = getenv("QZ_TRACE");
    // An empty QZ_TRACE counts as unset.
    if (path == nullptr || *path == '\0') return;
    UniqueFd fd(open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return;
    std::string line = "step ";
    line.append(prefix).append(name).append(suffix).push_back('\n');
    // The stand-ins take the same lock for their lines.
    flock(fd.get(), LOCK_EX);
    write_all(fd.get(), line);
}

void name_step(const char *name) {
    airbag_setpostinfo(name);
    qz_step(name);
}

void run_step(const char *name, void (*op)()) {
    name_step(name);
    op();
}

void run_steps(const step *steps, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        run_step(steps[i].name, steps[i].op);
}
