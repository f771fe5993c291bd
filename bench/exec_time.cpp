// Times short programs the way a caller runs them: spawned from an argument
// vector (no shell), waited for, with stdin, stdout and stderr on /dev/null.
// The commands take turns, so that a change in the machine's load reaches
// all of them alike.
//
//   qz_bench_exec [-n RUNS] [-w WARMUP] [-a] CMD ARGS... [::: CMD ARGS...]...
//
// One line per command: "<median µs> <minimum µs> <median CPU µs> <paired
// ratio>" (wall time from spawn to reaped; CPU is user plus system time of the
// child and what it waited for; the paired ratio is the median, over the
// rounds, of the first command's time over this one's in the same round).
// Exits 1 when a run fails (exits non-zero, unless -a).
// Resident memory is not reported: a spawned child starts out counting its
// parent's pages (bench/peak_rss.cpp measures a program's own peak).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

struct command {
    std::vector<char *> argv;
    std::vector<double> wall, cpu;
};

bool any_status = false;

double now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double tv_us(const timeval &tv) {
    return tv.tv_sec * 1e6 + tv.tv_usec;
}

bool run_once(command &c, bool keep, const posix_spawn_file_actions_t *fa) {
    double start = now_us();
    pid_t pid;
    if (posix_spawnp(&pid, c.argv[0], fa, nullptr, c.argv.data(), environ) != 0) return false;
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR) return false;
    double end = now_us();
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && !any_status)) {
        std::fprintf(stderr, "qz_bench_exec: %s failed (status %d)\n", c.argv[0], status);
        return false;
    }
    if (keep) {
        c.wall.push_back(end - start);
        c.cpu.push_back(tv_us(ru.ru_utime) + tv_us(ru.ru_stime));
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    int runs = 200, warmup = 10, i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (std::strcmp(argv[i], "-a") == 0)
            any_status = true;
        else if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-w") == 0 && i + 1 < argc)
            warmup = std::atoi(argv[++i]);
        else
            break;
    }
    std::vector<command> cmds(1);
    for (; i < argc; i++) {
        if (std::strcmp(argv[i], ":::") == 0) {
            cmds.emplace_back();
            continue;
        }
        cmds.back().argv.push_back(argv[i]);
    }
    if (runs < 1 || std::any_of(cmds.begin(), cmds.end(), [](auto &c) { return c.argv.empty(); })) {
        std::fprintf(stderr, "usage: qz_bench_exec [-n RUNS] [-w WARMUP] [-a] CMD ARGS... [::: "
                             "CMD ARGS...]...\n");
        return 2;
    }
    for (command &c : cmds)
        c.argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);

    for (int r = 0; r < warmup + runs; r++)
        for (command &c : cmds)
            if (!run_once(c, r >= warmup, &fa)) return 1;
    for (const command &c : cmds) {
        std::vector<double> paired;
        for (size_t r = 0; r < c.wall.size(); r++)
            paired.push_back(cmds[0].wall[r] / c.wall[r]);
        std::printf("%.0f %.0f %.0f %.4f\n", median(c.wall),
                    *std::min_element(c.wall.begin(), c.wall.end()), median(c.cpu), median(paired));
    }
    return 0;
}
