// The settings store against a model: operations taken from the input (set,
// unset, get, commit, reboot, a new process, clear, a full listing) are
// applied to the store and to two std::maps, the live store and the committed
// copy. Every answer must agree, sets outside the bounds must fail and change
// nothing, and a reboot must find what was last committed.
#include <filesystem>
#include <map>
#include <optional>
#include <unistd.h>
#include <vector>

#include "fuzz_input.h"
#include "platform/nvram.h"
#include "platform/nvram_store.h"

namespace {

using model = std::map<std::string, std::string>;

std::string store_dir;

// Keys the operations pick from: ordinary ones, neighbours in key order, and
// ones the store must refuse.
const std::vector<std::string> keys = {
    "a",
    "b",
    "wan_proto",
    "wan_proto2",
    "wl0_ssid",
    "k",
    std::string(NVRAM_KEY_MAX, 'x'),
    "",                                  // refused: empty
    "a=b",                               // refused: "="
    std::string("nul\0key", 7),          // refused: NUL
    std::string(NVRAM_KEY_MAX + 1, 'y'), // refused: too long
    "\xff\xfe bytes",
};

bool key_ok(const std::string &k) {
    return !k.empty() && k.size() <= NVRAM_KEY_MAX && k.find('=') == std::string::npos &&
           k.find('\0') == std::string::npos;
}

model store_pairs() {
    std::vector<std::pair<std::string, std::string>> pairs;
    FUZZ_CHECK(nvram_getall_pairs(pairs));
    return model(pairs.begin(), pairs.end());
}

void reboot() {
    nvram_store_forget();
    std::filesystem::remove_all(store_dir + "/live");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("store_model_fuzz");
    store_dir = fuzz_private_store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_input in(data, size);
    // Each input starts on a device never committed, just booted.
    reboot();
    std::filesystem::remove_all(store_dir + "/flash");
    model live, committed;
    for (int steps = 0; !in.empty() && steps < 200; steps++) {
        const uint8_t op = in.byte();
        const std::string &key = keys[in.byte() % keys.size()];
        switch (op % 9) {
        case 0:
        case 1: { // set: a short value from the input, or a long one
            std::string value(in.bytes(in.byte() % 48));
            if (op % 9 == 1)
                value = std::string(in.byte() * 300u, static_cast<char>('a' + op % 26));
            const bool ok = key_ok(key) && value.size() <= NVRAM_VALUE_MAX &&
                            value.find('\0') == std::string::npos;
            FUZZ_CHECK(nvram_set(key, value) == (ok ? 0 : -1));
            if (ok) live[key] = value;
            break;
        }
        case 2:
            FUZZ_CHECK(nvram_unset(key) == 0);
            live.erase(key);
            break;
        case 3: { // get
            std::string value;
            auto it = live.find(key);
            FUZZ_CHECK(nvram_lookup(key, value) == (it != live.end() ? 1 : 0));
            FUZZ_CHECK(it == live.end() || value == it->second);
            FUZZ_CHECK(nvram_safe_get(key) == (it != live.end() ? it->second : ""));
            break;
        }
        case 4:
            FUZZ_CHECK(nvram_commit() == 0);
            committed = live;
            break;
        case 5:
            reboot();
            live = committed;
            break;
        case 6: // another process from now on
            nvram_store_forget();
            break;
        case 7:
            FUZZ_CHECK(nvram_clear() == 0);
            live.clear();
            break;
        case 8:
            FUZZ_CHECK(store_pairs() == live);
            break;
        }
    }
    FUZZ_CHECK(store_pairs() == live);
    nvram_store_forget();
    FUZZ_CHECK(store_pairs() == live);
    reboot();
    FUZZ_CHECK(store_pairs() == committed);
    return 0;
}
