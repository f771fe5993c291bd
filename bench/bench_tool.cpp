// Helpers of bench/run inside the sandbox:
//   qz_bench_tool fill N       sets the N keys of the generated store
//   qz_bench_tool get N KEY    reads KEY once, then N more times (run under
//                              strace, the difference between two counts is
//                              what the N gets cost in system calls)
//   qz_bench_tool snapshot syslog
//                              records the snapshot of syslog's dependency
//                              keys, as a start would, without starting it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_env.h"
#include "platform/nvram.h"
#include "services/management.h"

int main(int argc, char **argv) {
    bench_require_sandbox("qz_bench_tool");
    if (argc == 3 && std::strcmp(argv[1], "fill") == 0) {
        int n = std::atoi(argv[2]);
        for (int i = 0; i < n; i++)
            if (nvram_set(bench_key(i), bench_value(i)) != 0) return 1;
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "get") == 0) {
        int n = std::atoi(argv[2]);
        size_t total = nvram_safe_get(argv[3]).size();
        for (int i = 0; i < n; i++)
            total += nvram_safe_get(argv[3]).size();
        return total > 0 ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "snapshot") == 0 && std::strcmp(argv[2], "syslog") == 0) {
        nvram_states(syslog_deps_keys);
        return nvram_states(syslog_deps_keys) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: qz_bench_tool fill N | get N KEY | snapshot syslog\n");
    return 2;
}
