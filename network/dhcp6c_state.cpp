// The DHCPv6 client's hook (/sbin/dhcp6c-state): stores the LAN bridge's
// address from the delegated prefix and what the provider told, and when
// anything changed renews the resolver files, radvd and dhcp6s. The client's
// variables are outside input: only IPv6 literals and DNS names are kept.
#include <cstdlib>
#include <optional>
#include <string>

#include "network/ipv6_common.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

enum class word_kind { address, name };

// The words of hook variable `var` that are IPv6 literals or DNS names (with
// `first_only`, only the first word), each kept once and joined by blanks;
// nullopt when the variable is unset. Bad words are left out and logged.
std::optional<std::string> hook_words(const char *var, word_kind kind, bool first_only) {
    const char *raw = getenv(var);
    if (!raw) return std::nullopt;
    std::string out;
    for (std::string_view word : split_blanks(raw)) {
        // The client writes names in their absolute form; settings hold
        // them as the WAN's own domain is held, without the final dot.
        if (kind == word_kind::name && !word.empty() && word.back() == '.') word.remove_suffix(1);
        const bool good = kind == word_kind::address ? valid_ipv6(word) : valid_dns_name(word);
        if (!good) {
            qz_log_left_out("dhcp6c", var, word,
                            kind == word_kind::address ? "no IPv6 address" : "no DNS name");
            if (first_only) break;
            continue;
        }
        if ((" " + out + " ").find(" " + std::string(word) + " ") != std::string::npos) continue;
        if (!out.empty()) out += ' ';
        out += word;
        if (first_only) break;
    }
    return out;
}

bool store_router_address(const std::string &lan) {
    std::optional<std::string> address;
    if (valid_ifname(lan)) {
        std::string text = getifaddr_any(lan, 10, true);
        if (!text.empty()) address = text;
    }
    bool changed = set_if_changed("ipv6_rtr_addr", address);
    const std::optional<int> length = ipv6_prefix_length();
    const int cut = length && *length != 0 ? *length : 64;
    if (std::optional<std::string> prefix = ipv6_network(nvram_safe_get("ipv6_rtr_addr"), cut))
        changed |= set_if_changed("ipv6_prefix", *prefix);
    return changed;
}

} // namespace

int dhcp6c_state_main(int, char **) {
    // The client runs its script with nothing but its own variables.
    setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 0);
    bool changed = store_router_address(nvram_safe_get("lan_ifname"));
    changed |= set_if_changed("ipv6_get_dns",
                              hook_words("new_domain_name_servers", word_kind::address, false));
    changed |=
        set_if_changed("ipv6_get_domain", hook_words("new_domain_name", word_kind::name, true));
    changed |=
        set_if_changed("ipv6_get_sip_name", hook_words("new_sip_name", word_kind::name, false));
    changed |= set_if_changed("ipv6_get_sip_servers",
                              hook_words("new_sip_servers", word_kind::address, false));
    if (!changed) return 0;
    dns_to_resolv();
    static constexpr step renew[] = {
        {"stop_radvd", stop_radvd},
        {"start_radvd", start_radvd},
        {"stop_dhcp6s", stop_dhcp6s},
        {"start_dhcp6s", start_dhcp6s},
    };
    run_steps(renew);
    return 0;
}
