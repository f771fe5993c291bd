// Commands inadyn runs: ddns_success after an update it made, checkwanip for
// the address to register.
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/ddns.h"
#include "services/ddns_config.h"

namespace {

// The first line of the first cache file that holds an address of the
// family. The files are the daemon's, under /tmp: nothing else is taken.
std::string cached_address(const std::vector<std::string> &files, bool (*valid)(std::string_view)) {
    constexpr size_t line_max = 79;
    for (const std::string &f : files) {
        std::string text;
        if (!read_file_limited(f, line_max + 1, text)) continue;
        std::string line = text.substr(0, text.find('\n'));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() <= line_max && valid(line)) return line;
    }
    return "";
}

std::string wan_ipv4(wan_protocol proto) {
    if (proto == wan_protocol::pptp) return nvram_safe_get("pptp_get_ip");
    if (proto == wan_protocol::l2tp) return nvram_safe_get("l2tp_get_ip");
    return nvram_safe_get("wan_ipaddr");
}

bool ipv6_wan() {
    const std::string type = nvram_safe_get("ipv6_typ");
    return type == "ipv6native" || type == "ipv6in4" || type == "ipv6pd";
}

} // namespace

int ddns_success_main(int, char **) {
    ddns_setup setup;
    if (write_ddns_config(nullptr, setup) == 0) {
        const std::string v4 = cached_address(setup.cache_ipv4, valid_ipv4);
        if (!v4.empty()) nvram_set("ddns_cache", v4);
        const std::string v6 = cached_address(setup.cache_ipv6, valid_ipv6);
        if (!v6.empty()) nvram_set("ddns_cache_ipv6", v6);
    }
    for (const ddns_copy &c : ddns_copies(setup))
        nvram_set(c.copy, nvram_safe_get(c.key));
    nvram_async_commit();
    return 0;
}

int checkwanip_main(int, char **) {
    if (!check_wan_link(0)) return -1;
    const wan_protocol proto = get_wan_proto();
    if (proto == wan_protocol::disabled) return -1;
    std::string address = wan_ipv4(proto);
    // The daemon names the provider it asks for, IPv6 ones with "ipv6".
    const char *provider = std::getenv("INADYN_PROVIDER");
    if (provider && std::string_view(provider).find("ipv6") != std::string_view::npos &&
        ipv6_wan()) {
        const std::string wan = safe_get_wan_face();
        std::string v6 =
            getifaddr_any(nvram_match("ipv6_typ", "ipv6in4") ? "ip6tun" : wan, AF_INET6);
        if (v6.empty()) v6 = getifaddr_any(wan, AF_INET6);
        if (!v6.empty()) address = v6;
    }
    // The settings hold what the hooks stored: only an address is printed.
    if (address == "0.0.0.0" || !valid_ip_address(address)) return -1;
    printf("%s\n", address.c_str());
    return 0;
}
