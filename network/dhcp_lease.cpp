#include "network/dhcp_lease.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// The variable with trailing white space removed; nullopt when unset.
std::optional<std::string> env_value(const char *name) {
    const char *value = getenv(name);
    if (!value) return std::nullopt;
    std::string text(value);
    chomp(text);
    return text;
}

void log_invalid(const char *name) {
    qz_loginfo("dhcpc", "invalid %s from the DHCP server ignored", name);
}

// The value when `valid` accepts it; otherwise missing, and logged (and
// noted in `invalid`) when it was given.
template <typename Check>
std::optional<std::string> checked(const char *name, Check valid,
                                   std::vector<std::string> &invalid) {
    std::optional<std::string> value = env_value(name);
    if (!value) return std::nullopt;
    if (valid(*value)) return value;
    log_invalid(name);
    invalid.emplace_back(name);
    return std::nullopt;
}

// A list reduced to its valid words (only the first of them with
// `first_only`); missing when none is left. Dropped invalid words are logged.
template <typename Check>
std::optional<std::string> reduced(const char *name, Check valid, bool first_only) {
    std::optional<std::string> value = env_value(name);
    if (!value) return std::nullopt;
    std::string kept;
    bool dropped = false;
    // Words separated by any white space (a newline must not glue two together).
    for (std::string_view word : split_blanks(*value)) {
        if (!valid(word)) {
            dropped = true;
        } else if (kept.empty() || !first_only) {
            if (!kept.empty()) kept += ' ';
            kept += word;
        }
    }
    if (dropped) log_invalid(name);
    if (kept.empty()) return std::nullopt;
    return kept;
}

} // namespace

dhcp_lease read_dhcp_lease() {
    dhcp_lease lease;
    std::vector<std::string> &bad = lease.invalid;
    lease.interface = checked(
                          "interface", [](std::string_view v) { return valid_ifname(v); }, bad)
                          .value_or("");
    lease.ip = checked(
        "ip", [](std::string_view v) { return valid_ipv4(v); }, bad);
    lease.subnet = checked(
        "subnet", [](std::string_view v) { return valid_netmask(v); }, bad);
    lease.router = reduced(
        "router", [](std::string_view v) { return valid_ipv4(v); }, true);
    lease.dns = reduced(
        "dns", [](std::string_view v) { return valid_ip_address(v); }, false);
    lease.domain = checked(
        "domain", [](std::string_view v) { return valid_hostname_text(v); }, bad);
    // The option is 32 bits wide; anything longer is not a lease time.
    if (std::optional<std::string> seconds = env_value("lease")) {
        lease.lease = parse_unsigned(*seconds, UINT32_MAX);
        if (!lease.lease) {
            log_invalid("lease");
            bad.emplace_back("lease");
        }
    }
    return lease;
}

const char *lease_refusal(const dhcp_lease &lease) {
    if (lease.interface.empty()) return "no valid interface";
    if (!lease.ip || !lease.subnet) return "no valid address and mask";
    if (!valid_host_address(*parse_ipv4(*lease.ip), *parse_ipv4(*lease.subnet)))
        return "the address is no host address of its network";
    return nullptr;
}
