// DNS server lists, the resolver files and the daemons' configuration paths.
#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

enum family_filter { ipv4_only, any_family, ipv6_only };

bool is_ipv4_text(const std::string &text) {
    in_addr a{};
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool is_ipv6_text(const std::string &text) {
    in6_addr a{};
    return inet_pton(AF_INET6, text.c_str(), &a) == 1;
}

// The words of `key` that are addresses of the wanted family, each once: the
// words end up as lines of the resolver files and of dnsmasq's options.
void add_servers(dns_list &list, std::string_view key, family_filter filter) {
    for (const std::string &word : split_words(nvram_safe_get(key))) {
        const bool v4 = is_ipv4_text(word), v6 = !v4 && is_ipv6_text(word);
        if (!(filter == ipv4_only ? v4 : filter == ipv6_only ? v6 : v4 || v6)) continue;
        if (std::none_of(list.dns_server.begin(), list.dns_server.end(),
                         [&](const dns_entry &e) { return e.ip == word; }))
            list.dns_server.push_back({word});
    }
}

std::string nameserver_lines(const dns_list &list) {
    std::string text;
    for (const dns_entry &server : list.dns_server)
        text += "nameserver " + server.ip + "\n";
    return text;
}

// A domain for the "search" line: letters, digits, '-' and '.' only.
bool plain_domain(std::string_view text) {
    if (text.empty() || text.size() > 253) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.';
    });
}

} // namespace

dns_list get_dns_list(int which) {
    const family_filter filter = which == 0 ? ipv4_only : which == 2 ? ipv6_only : any_family;
    dns_list list;
    add_servers(list, "wan_dns", filter);
    add_servers(list, "wan_get_dns", filter);
    add_servers(list, "wan_get_dns_1", filter);
    if (which != 0 && nvram_matchi("ipv6_enable", 1)) add_servers(list, "ipv6_get_dns", filter);
    list.num_servers = static_cast<int>(list.dns_server.size());
    return list;
}

void free_dns_list(dns_list &list) {
    list.dns_server.clear();
    list.num_servers = 0;
}

void dns_to_resolv() {
    dns_list servers = get_dns_list(1);

    // While the VPN client has put its servers in place, they stay there.
    dns_list upstream;
    add_servers(upstream, "openvpn_get_dns", any_family);
    if (upstream.dns_server.empty()) upstream = servers;
    write_file_atomic("/tmp/resolv.dnsmasq", nameserver_lines(upstream));

    std::string resolv;
    std::string search;
    std::string domain = nvram_safe_get("wan_domain");
    if (domain.empty()) domain = nvram_safe_get("wan_get_domain");
    if (plain_domain(domain)) search = domain;
    if (nvram_matchi("ipv6_enable", 1)) {
        const std::string v6domain = nvram_safe_get("ipv6_get_domain");
        if (plain_domain(v6domain) && v6domain != search)
            search += (search.empty() ? "" : " ") + v6domain;
    }
    if (!search.empty()) resolv += "search " + search + "\n";
    // Without any server of its own the router asks its local resolver.
    resolv += servers.dns_server.empty() ? std::string("nameserver 127.0.0.1\n")
                                         : nameserver_lines(servers);
    write_file_atomic("/tmp/resolv.conf", resolv);
}

std::string getdefaultconfig(std::string_view name, std::string_view file) {
    if (jffs_mounted()) {
        std::string custom = "/jffs/etc/" + std::string(name) + "/" + std::string(file);
        if (f_exists(custom)) return custom;
    }
    return "/tmp/" + std::string(file);
}
