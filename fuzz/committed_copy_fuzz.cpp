// The committed copy's loader, fed any bytes. What it takes holds only valid
// pairs, the check a commit makes agrees with it, and what it took, written
// again, loads as the same store. Half the mutations get their length and
// checksum fixed up, so that the pairs behind them are reached.
#include <cstring>

#include "fuzz_input.h"
#include "platform/nvram_store.h"

namespace {

void put_u32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

} // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size,
                                          unsigned seed) {
    size = LLVMFuzzerMutate(data, size, max_size);
    const bool v1 = size >= 8 && std::memcmp(data, "QZNVCOM1", 8) == 0;
    const size_t head = v1 ? 20 : 24;
    if ((seed & 1) || size < head) return size;
    std::string_view all(reinterpret_cast<const char *>(data), size);
    put_u32(data + 12, static_cast<uint32_t>(size - head));
    put_u32(data + head - 4, nvram_crc32(all.substr(head), nvram_crc32(all.substr(8, head - 12))));
    return size;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("committed_copy_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view in(reinterpret_cast<const char *>(data), size);
    nvram_map loaded;
    std::string why;
    const bool ok = nvram_decode_committed(in, loaded, why);
    uint32_t seq = 0;
    size_t count = 0;
    std::string why_check;
    FUZZ_CHECK(nvram_check_committed(in, seq, count, why_check) == ok);
    if (!ok) {
        FUZZ_CHECK(loaded.empty() && !why.empty());
        return 0;
    }
    FUZZ_CHECK(count == loaded.size());
    for (const auto &[key, value] : loaded)
        FUZZ_CHECK(nvram_key_valid(key) && nvram_value_valid(value));
    const std::string again = nvram_encode_committed(nvram_sorted(loaded), seq);
    nvram_map reloaded;
    FUZZ_CHECK(nvram_decode_committed(again, reloaded, why) && reloaded == loaded);
    uint32_t seq_again = 0;
    FUZZ_CHECK(nvram_check_committed(again, seq_again, count, why) && seq_again == seq);
    return 0;
}
