// The peak resident memory of a program's own process: it runs traced and
// is stopped as it exits, while its memory is still there to read VmHWM
// from. Programs it starts are other processes and do not count (and the
// count does not start from this process's pages, as wait4's would).
//
//   qz_bench_peak CMD ARGS...    prints "<peak KiB>", exits with CMD's status
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_env.h"

namespace {

// VmHWM of /proc/<pid>/status in KiB, or -1.
long peak_kib(pid_t pid) {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = std::strtol(line + 6, nullptr, 10);
    std::fclose(f);
    return kib;
}

} // namespace

int main(int argc, char **argv) {
    bench_require_sandbox("qz_bench_peak");
    if (argc < 2) {
        std::fprintf(stderr, "usage: qz_bench_peak CMD ARGS...\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) return 1;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP); // the parent sets its options before the program runs
        execvp(argv[1], argv + 1);
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) return 1;
    ptrace(PTRACE_SETOPTIONS, pid, nullptr,
           reinterpret_cast<void *>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC));
    ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    long kib = -1;
    for (;;) {
        if (waitpid(pid, &status, 0) != pid) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        int sig = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            kib = peak_kib(pid);
        else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP)
            sig = WSTOPSIG(status); // the program's own signals go through
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(static_cast<long>(sig)));
    }
    if (kib < 0) return 1;
    std::printf("%ld\n", kib);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
