// Shared by the benchmark programs: they change a settings store, so they run
// only inside the sandbox, and they all use the same generated store.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// Leaves unless this process runs inside tools/sandbox.
inline void bench_require_sandbox(const char *program) {
    if (access("/qz/inside", F_OK) == 0) return;
    std::fprintf(stderr, "%s: not inside the sandbox; run it through bench/run\n", program);
    std::exit(2);
}

// Key i of a store of generated settings: names and values of the lengths a
// router's store holds (a few letters and an index, values from empty to
// forty bytes, one in fifty of a few hundred).
inline std::string bench_key(int i) {
    static const char *const stems[] = {"wl0_",  "wan_", "lan_",  "dhcp_",    "filter_",
                                        "ddns_", "qos_", "pptp_", "openvpn_", "snmpd_"};
    return std::string(stems[i % 10]) + "setting" + std::to_string(i);
}

inline std::string bench_value(int i, int round = 0) {
    unsigned h = static_cast<unsigned>(i) * 2654435761u + static_cast<unsigned>(round);
    size_t len = i % 50 == 0 ? 200 + h % 400 : h % 40;
    std::string v = std::to_string(round) + ":";
    while (v.size() < len)
        v.push_back(static_cast<char>('a' + (h = h * 1103515245u + 12345u) % 26));
    return v;
}
