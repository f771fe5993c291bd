// The settings store and the list parsers, measured in one process. The
// store lives in a directory of its own under /tmp (inside the sandbox), with
// a generated store of 3,000 keys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "bench_env.h"
#include "platform/nvram.h"
#include "platform/nvram_store.h"
#include "platform/shutils.h"

namespace {

constexpr int store_keys = 3000;

// The store written key by key: 3,000 appended records.
void fill_store() {
    nvram_clear();
    for (int i = 0; i < store_keys; i++)
        nvram_set(bench_key(i), bench_value(i));
}

// The store as a boot leaves it: committed, then loaded afresh from the
// committed copy into a new live log.
void boot_store() {
    fill_store();
    nvram_commit();
    unlink((std::string(std::getenv("QZ_NVRAM_DIR")) + "/nvram.log").c_str());
    nvram_store_forget();
}

// A get of a store nobody changed since this process last read it.
void BM_StoreGetUnchanged(benchmark::State &state) {
    boot_store();
    const std::string key = bench_key(1234);
    for (auto _ : state)
        benchmark::DoNotOptimize(nvram_safe_get(key));
}
BENCHMARK(BM_StoreGetUnchanged);

// The test the start decision makes of its keys.
void BM_StoreMatchUnchanged(benchmark::State &state) {
    boot_store();
    const std::string key = bench_key(42);
    for (auto _ : state)
        benchmark::DoNotOptimize(nvram_match(key, "1"));
}
BENCHMARK(BM_StoreMatchUnchanged);

// 1,000 sets of changed values in one process (each one a record appended
// under the writers' lock; the log is rewritten now and then).
void BM_StoreSet1000(benchmark::State &state) {
    boot_store();
    int round = 1;
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++)
            nvram_set(bench_key(i), bench_value(i, round));
        round++;
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StoreSet1000)->Unit(benchmark::kMillisecond);

// Saving the 3,000-key store to the committed copy.
void BM_StoreCommit(benchmark::State &state) {
    boot_store();
    for (auto _ : state)
        benchmark::DoNotOptimize(nvram_commit());
}
BENCHMARK(BM_StoreCommit)->Unit(benchmark::kMicrosecond);

// A new process's first read of a 3,000-key store: as a boot leaves it, and
// after all 3,000 keys were set one by one since (each record then checked).
void first_read(benchmark::State &state) {
    const std::string key = bench_key(2999);
    for (auto _ : state) {
        nvram_store_forget();
        benchmark::DoNotOptimize(nvram_safe_get(key));
    }
}

void BM_StoreFirstRead3000(benchmark::State &state) {
    boot_store();
    first_read(state);
}
BENCHMARK(BM_StoreFirstRead3000)->Unit(benchmark::kMicrosecond);

void BM_StoreFirstRead3000Appended(benchmark::State &state) {
    fill_store();
    first_read(state);
}
BENCHMARK(BM_StoreFirstRead3000Appended)->Unit(benchmark::kMicrosecond);

// ---- List parsers -------------------------------------------------------------

// A list as large as the settings lists get: 1,000 forward entries.
std::string forward_list() {
    std::string list;
    for (int i = 0; i < 1000; i++) {
        int port = 10000 + i;
        list += "fwd" + std::to_string(i) + ":on:both:" + std::to_string(port) + ":192.168.1." +
                std::to_string(2 + i % 250) + ":" + std::to_string(port) + " ";
    }
    return list;
}

void BM_ForeachWords1000(benchmark::State &state) {
    const std::string list = forward_list();
    std::string word;
    for (auto _ : state) {
        size_t n = 0;
        for (size_t c = foreach_first(list, word); !word.empty(); c = foreach_last(list, c, word))
            n += word.size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ForeachWords1000)->Unit(benchmark::kMicrosecond);

void BM_SplitWords1000(benchmark::State &state) {
    const std::string list = forward_list();
    for (auto _ : state)
        benchmark::DoNotOptimize(split_words(list));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_SplitWords1000)->Unit(benchmark::kMicrosecond);

// Every field of 1,000 entries, as a builder takes them apart.
void BM_GetEntryByIdx1000(benchmark::State &state) {
    const std::vector<std::string> entries = split_words(forward_list());
    for (auto _ : state) {
        size_t n = 0;
        for (const std::string &e : entries)
            for (int f = 0; f < 6; f++)
                n += getentrybyidx(e, f).size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_GetEntryByIdx1000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    bench_require_sandbox("qz_bench_store");
    // A store of its own, set before the first use reads the paths.
    char dir[] = "/tmp/qz-bench-store.XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("QZ_NVRAM_DIR", (std::string(dir) + "/live").c_str(), 1);
    setenv("QZ_NVRAM_COMMIT", (std::string(dir) + "/flash/nvram.committed").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
