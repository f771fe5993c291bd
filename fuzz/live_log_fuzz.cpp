// The live log as the store reads it, fed any bytes (a stray write, a flipped
// bit, a cut): readers of one key and of all keys, a new process, a commit.
// Nothing crashes, every value served was set by some whole record of the
// log or comes from the committed copy (damaged bytes are never served), all
// readers agree once the store is mended, and the commit saves what they
// read. Half the mutations get their records' checksums fixed up, so that
// the checks behind them (form, key order) are reached.
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <vector>

#include "fuzz_input.h"
#include "platform/nvram.h"
#include "platform/nvram_store.h"

namespace {

uint32_t get_u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

constexpr size_t payload_max = 1 + NVRAM_KEY_MAX + 1 + NVRAM_VALUE_MAX;

const std::vector<nvram_pair> committed = {
    {"a", "committed a"}, {"k10", "ten"}, {"k20", "twenty"}, {"wan_proto", "dhcp"}, {"z", ""}};

std::string live_dir, log_path;

void write_file(const std::string &path, std::string_view data) {
    const std::string tmp = path + ".fuzz";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()));
    close(fd);
    FUZZ_CHECK(rename(tmp.c_str(), path.c_str()) == 0);
}

// The values each key has in some whole record of the log, found at every
// offset (the oracle: what a reader may serve besides the committed copy).
std::map<std::string, std::set<std::string>> whole_records(std::string_view log) {
    std::map<std::string, std::set<std::string>> out;
    for (size_t at = 8; at + 10 <= log.size(); at++) {
        const uint32_t len = get_u32(reinterpret_cast<const uint8_t *>(log.data() + at));
        if (len < 2 || len > payload_max || len > log.size() - at - 8) continue;
        std::string_view payload = log.substr(at + 8, len);
        if (nvram_crc32(payload, nvram_crc32(log.substr(at, 4))) !=
            get_u32(reinterpret_cast<const uint8_t *>(log.data() + at + 4)))
            continue;
        if (payload[0] != 'S') continue;
        size_t nul = payload.find('\0', 1);
        if (nul == std::string_view::npos) continue;
        out[std::string(payload.substr(1, nul - 1))].insert(std::string(payload.substr(nul + 1)));
    }
    return out;
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    if ((seed & 1) || size < 16) return size;
    // The checksum of every record where the head says they start.
    size_t at = 8;
    if (std::memcmp(data, "QZNVLOG2", 8) == 0) {
        const uint64_t first = 16 + 4ull * get_u32(data + 12);
        at = first <= size ? static_cast<size_t>(first) : size;
    }
    while (size - at >= 10) {
        const uint32_t len = get_u32(data + at);
        if (len < 2 || len > size - at - 8) break;
        std::string_view rec(reinterpret_cast<const char *>(data) + at, 8 + len);
        put_u32(data + at + 4, nvram_crc32(rec.substr(8), nvram_crc32(rec.substr(0, 4))));
        at += 8 + len;
    }
    return size;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("live_log_fuzz");
    const std::string dir = fuzz_private_store();
    live_dir = dir + "/live";
    log_path = live_dir + "/nvram.log";
    FUZZ_CHECK(nvram_mkdirs(live_dir, 0700) && nvram_mkdirs(dir + "/flash", 0700));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view log(reinterpret_cast<const char *>(data), size);
    nvram_store_forget();
    // Each input starts from the same committed copy (both generations).
    const std::string copy = nvram_encode_committed(committed, 7);
    write_file(nvram_paths_get().commit, copy);
    write_file(nvram_previous_path(), copy);
    write_file(log_path, log);

    auto whole = whole_records(log);
    for (const auto &[key, value] : committed)
        whole[std::string(key)].insert(std::string(value));
    auto served = [&](std::string_view key, std::string_view value) {
        auto it = whole.find(std::string(key));
        return it != whole.end() && it->second.count(std::string(value)) != 0;
    };

    // A new process reading a few keys: through the table search.
    std::vector<std::string> keys = {"a", "k10", "k15", "wan_proto", "missing"};
    for (const auto &[key, values] : whole)
        if (keys.size() < 12) keys.push_back(key);
    std::string_view value;
    for (const std::string &key : keys) {
        int r = nvram_store_lookup(key, value);
        FUZZ_CHECK(r == 0 || r == 1);
        if (r == 1) FUZZ_CHECK(served(key, value));
    }
    // All of it: every record checked, damage mended.
    std::vector<nvram_pair> pairs;
    FUZZ_CHECK(nvram_store_pairs(pairs));
    std::map<std::string, std::string> all;
    for (size_t i = 0; i < pairs.size(); i++) {
        FUZZ_CHECK(nvram_key_valid(pairs[i].key) && nvram_value_valid(pairs[i].value));
        FUZZ_CHECK(i == 0 || pairs[i - 1].key < pairs[i].key);
        FUZZ_CHECK(served(pairs[i].key, pairs[i].value));
        all.emplace(pairs[i].key, pairs[i].value);
    }
    // This process and a new one agree, key by key and in all.
    for (const auto &[key, v] : all)
        FUZZ_CHECK(nvram_store_lookup(key, value) == 1 && value == v);
    for (const std::string &key : keys)
        FUZZ_CHECK(nvram_store_lookup(key, value) == (all.count(key) ? 1 : 0));
    nvram_store_forget();
    for (const std::string &key : keys)
        FUZZ_CHECK(nvram_store_lookup(key, value) == (all.count(key) ? 1 : 0) &&
                   (!all.count(key) || value == all[key]));
    FUZZ_CHECK(nvram_store_pairs(pairs) && pairs.size() == all.size());
    // What a commit saves loads as that store.
    FUZZ_CHECK(nvram_commit() == 0);
    nvram_map saved;
    std::string why;
    int fd = open(nvram_paths_get().commit.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    std::string bytes;
    FUZZ_CHECK(nvram_read_from(fd, 0, bytes));
    close(fd);
    FUZZ_CHECK(nvram_decode_committed(bytes, saved, why));
    FUZZ_CHECK(saved.size() == all.size());
    for (const auto &[key, v] : all)
        FUZZ_CHECK(saved.count(key) && saved[key] == v);
    return 0;
}
