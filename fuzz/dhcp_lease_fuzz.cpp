// The DHCP client hook's environment as read_dhcp_lease takes it: whoever
// answers DHCP on the WAN writes it. Every value it keeps passes its check,
// holds no blank or control byte (the DNS list aside, one blank between
// words), and a value that is valid is kept, not dropped.
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "network/dhcp_lease.h"
#include "platform/validate.h"

namespace {

const char *const names[] = {"interface", "ip", "subnet", "router", "dns", "domain", "lease"};

std::string trimmed(std::string s) {
    size_t end = s.find_last_not_of(" \t\r\n\v\f");
    s.erase(end == std::string::npos ? 0 : end + 1);
    return s;
}

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    size_t i = 0;
    while ((i = s.find_first_not_of(" \t\r\n\v\f", i)) != std::string::npos) {
        size_t end = s.find_first_of(" \t\r\n\v\f", i);
        out.push_back(s.substr(i, end - i));
        i = end;
    }
    return out;
}

bool clean(const std::string &s) {
    return !has_control_chars(s) && s.find(' ') == std::string::npos;
}

// What a checked single value must be: the variable's text when valid, else
// missing.
template <typename Check>
void expect_single(const std::optional<std::string> &got, const std::optional<std::string> &env,
                   Check valid) {
    std::optional<std::string> want;
    if (env && valid(trimmed(*env))) want = trimmed(*env);
    FUZZ_CHECK(got == want);
    FUZZ_CHECK(!got || clean(*got));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_require_sandbox("dhcp_lease_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_input in(data, size);
    const uint8_t present = in.byte();
    std::optional<std::string> env[7];
    for (int i = 0; i < 7; i++) {
        std::string_view v = in.field('\x1f');
        if (present & (1u << i)) {
            env[i] = std::string(v.substr(0, v.find('\0'))); // what an environment can hold
            fuzz_setenv(i, names[i], *env[i]);
        } else {
            unsetenv(names[i]);
        }
    }
    const dhcp_lease lease = read_dhcp_lease();

    expect_single(lease.interface.empty() ? std::nullopt : std::optional(lease.interface), env[0],
                  [](const std::string &v) { return valid_ifname(v); });
    expect_single(lease.ip, env[1], [](const std::string &v) { return valid_ipv4(v); });
    expect_single(lease.subnet, env[2], [](const std::string &v) { return valid_netmask(v); });
    expect_single(lease.domain, env[5],
                  [](const std::string &v) { return valid_hostname_text(v); });

    // router: the first IPv4 word; dns: the address words, one blank apart.
    std::optional<std::string> router, dns;
    if (env[3])
        for (const std::string &w : words(*env[3]))
            if (!router && valid_ipv4(w)) router = w;
    if (env[4])
        for (const std::string &w : words(*env[4]))
            if (valid_ip_address(w)) dns = dns ? *dns + " " + w : w;
    FUZZ_CHECK(lease.router == router);
    FUZZ_CHECK(lease.dns == dns);

    std::optional<uint64_t> seconds;
    if (env[6]) seconds = parse_unsigned(trimmed(*env[6]), UINT32_MAX);
    FUZZ_CHECK(lease.lease == seconds);
    FUZZ_CHECK(!lease.lease || *lease.lease <= UINT32_MAX);
    return 0;
}
