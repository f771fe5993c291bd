// dnsmasq's lease script (lease_update_main, platform/cmd/lease_update.cpp), fed any arguments and
// DNSMASQ_* variables: DHCP clients choose the host name and the client id. What it stores is one
// line of five checked fields under the key of a valid address, and "init" prints only such lines,
// whatever else the settings hold.
#include <fcntl.h>
#include <map>
#include <vector>

#include "fuzz_input.h"
#include "platform/nvram.h"
#include "platform/validate.h"

int lease_update_main(int argc, char **argv);

namespace {

const std::string prefix = "dnsmasq_lease_";
std::string out_path;

bool only(std::string_view s, std::string_view allowed) {
    return !s.empty() && s.find_first_not_of(allowed) == std::string_view::npos;
}

std::vector<std::string> split_blank(const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= s.size(); i++)
        if (i == s.size() || s[i] == ' ') {
            out.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// A stored lease: "<expiry> <MAC or IAID> <address> <name or *> <client id or *>".
bool lease_line_ok(const std::string &key, const std::string &line) {
    const std::string hex = "0123456789abcdefABCDEF:-", digits = "0123456789";
    std::vector<std::string> f = split_blank(line);
    if (f.size() != 5 || has_control_chars(line)) return false;
    const bool iaid = only(f[1], digits) || (f[1][0] == 'T' && only(f[1].substr(1), digits));
    return only(f[0], digits) && (only(f[1], hex) || iaid) && valid_ip_address(f[2]) &&
           key == prefix + f[2] &&
           (f[3] == "*" ||
            (f[3].size() <= 63 &&
             only(f[3], "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."))) &&
           (f[4] == "*" || only(f[4], hex));
}

std::map<std::string, std::string> leases() {
    std::map<std::string, std::string> out;
    for (const auto &[key, value] : nvram_getall_pairs())
        if (key.compare(0, prefix.size(), prefix) == 0) out[key] = value;
    return out;
}

// Runs the script with its standard output in a file; returns that output.
std::string run(std::vector<std::string> args) {
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(stdout);
    const int saved = dup(1);
    const int fd = open(out_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(saved >= 0 && fd >= 0 && dup2(fd, 1) == 1);
    lease_update_main(static_cast<int>(args.size()), argv.data());
    std::fflush(stdout);
    FUZZ_CHECK(dup2(saved, 1) == 1);
    close(saved);
    std::string out;
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    close(fd);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("lease_script_fuzz");
    out_path = fuzz_private_store() + "/stdout";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_input in(data, size);
    // Leases already stored, one of them not a line at all (the settings are
    // anyone's to write).
    FUZZ_CHECK(nvram_clear() == 0);
    FUZZ_CHECK(nvram_set(prefix + "192.168.1.9", "0 00:11:22:33:44:55 192.168.1.9 pc *") == 0);
    FUZZ_CHECK(nvram_set(prefix + "192.168.1.8", "0 aa 192.168.1.8 x *\nforged line") == 0);
    const auto before = leases();

    const char *const actions[] = {"add", "old", "del", "init", "tftp"};
    std::vector<std::string> args{"lease_update", actions[in.byte() % 5]};
    const size_t given = in.byte() % 5;
    const char *const vars[] = {"DNSMASQ_LEASE_EXPIRES", "DNSMASQ_LEASE_LENGTH",
                                "DNSMASQ_CLIENT_ID", "DNSMASQ_IAID"};
    const uint8_t present = in.byte();
    for (int i = 0; i < 4; i++) {
        std::string_view v = in.field('\x1f');
        if (present & (1u << i))
            fuzz_setenv(i, vars[i], v);
        else
            unsetenv(vars[i]);
    }
    for (size_t i = 0; i < given; i++) {
        std::string_view a = in.field('\x1f');
        args.emplace_back(a.substr(0, a.find('\0'))); // what an argument can hold
    }
    run(args);

    for (const auto &[key, value] : leases()) {
        auto was = before.find(key);
        if (was != before.end() && was->second == value) continue;
        FUZZ_CHECK(lease_line_ok(key, value));
    }
    // "init" prints every stored lease that is one line, and nothing else.
    std::string printed = run({"lease_update", "init"});
    std::string want;
    for (const auto &[key, value] : leases())
        if (!has_control_chars(value)) want += value + "\n";
    FUZZ_CHECK(printed == want);
    return 0;
}
