// One firewall build (start_firewall, as `service firewall start` runs it)
// in this process, printing how long the rule file took to generate: from
// the start of the settings snapshot to /tmp/.ipt written, before it is
// loaded. The two ends are the firewall's own calls, wrapped at link time
// (-Wl,--wrap), so the firewall is measured as it is built.
//
//   qz_bench_firewall     prints "<generation µs> <CPU µs of this process in it>"
// (the difference is mostly the programs the generation runs and waits for).
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include "bench_env.h"
#include "firewall/firewall.h"

namespace {

double now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double cpu_us() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e6 + ru.ru_utime.tv_usec +
           ru.ru_stime.tv_usec;
}

double began = 0, saved = 0, cpu_began = 0, cpu_saved = 0;

} // namespace

extern "C" void __real__Z17fw_settings_beginv();
extern "C" int __real__Z8ipt_savev();

extern "C" void __wrap__Z17fw_settings_beginv() {
    began = now_us();
    cpu_began = cpu_us();
    __real__Z17fw_settings_beginv();
}

extern "C" int __wrap__Z8ipt_savev() {
    int status = __real__Z8ipt_savev();
    saved = now_us();
    cpu_saved = cpu_us();
    return status;
}

int main() {
    bench_require_sandbox("qz_bench_firewall");
    // The build's programs write to standard output too: they get /dev/null,
    // the result keeps the original.
    int out = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (out < 0 || null < 0 || dup2(null, 1) < 0) return 1;
    close(null);
    start_firewall();
    if (began == 0 || saved < began) {
        std::fprintf(stderr, "qz_bench_firewall: the build wrote no rule file\n");
        return 1;
    }
    dprintf(out, "%.0f %.0f\n", saved - began, cpu_saved - cpu_began);
    return 0;
}
