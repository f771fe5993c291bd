// DNS server lists, the resolver files, name lookups and the daemons'
// configuration paths.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

enum family_filter { ipv4_only, any_family, ipv6_only };

// The words of `key` that are addresses of the wanted family, each once: the
// words end up as lines of the resolver files and of dnsmasq's options.
void add_servers(dns_list &list, std::string_view key, family_filter filter) {
    for (const std::string &word : split_words(nvram_safe_get(key))) {
        const bool v4 = valid_ipv4(word), v6 = !v4 && valid_ipv6(word);
        if (!(filter == ipv4_only ? v4 : filter == ipv6_only ? v6 : v4 || v6)) continue;
        if (std::find(list.begin(), list.end(), word) == list.end()) list.push_back(word);
    }
}

std::string nameserver_lines(const dns_list &list) {
    std::string text;
    for (const std::string &server : list)
        text += "nameserver " + server + "\n";
    return text;
}

} // namespace

dns_list get_dns_list(int which) {
    const family_filter filter = which == 0 ? ipv4_only : which == 2 ? ipv6_only : any_family;
    dns_list list;
    add_servers(list, "wan_dns", filter);
    add_servers(list, "wan_get_dns", filter);
    add_servers(list, "wan_get_dns_1", filter);
    if (which != 0 && nvram_matchi("ipv6_enable", 1)) add_servers(list, "ipv6_get_dns", filter);
    return list;
}

void free_dns_list(dns_list &list) {
    list.clear();
}

void dns_to_resolv() {
    dns_list servers = get_dns_list(1);

    // While the VPN client has put its servers in place, they stay there.
    dns_list upstream;
    add_servers(upstream, "openvpn_get_dns", any_family);
    if (upstream.empty()) upstream = servers;
    write_file_atomic("/tmp/resolv.dnsmasq", nameserver_lines(upstream));

    std::string resolv;
    std::string search;
    std::string domain = nvram_safe_get("wan_domain");
    if (domain.empty()) domain = nvram_safe_get("wan_get_domain");
    if (valid_hostname_text(domain)) search = domain;
    if (nvram_matchi("ipv6_enable", 1)) {
        const std::string v6domain = nvram_safe_get("ipv6_get_domain");
        if (valid_hostname_text(v6domain) && v6domain != search)
            search += (search.empty() ? "" : " ") + v6domain;
    }
    if (!search.empty()) resolv += "search " + search + "\n";
    // Without any server of its own the router asks its local resolver.
    resolv += servers.empty() ? std::string("nameserver 127.0.0.1\n") : nameserver_lines(servers);
    write_file_atomic("/tmp/resolv.conf", resolv);
}

std::string getdefaultconfig(std::string_view name, std::string_view file) {
    if (jffs_mounted()) {
        std::string custom = "/jffs/etc/" + std::string(name) + "/" + std::string(file);
        if (f_exists(custom)) return custom;
    }
    return "/tmp/" + std::string(file);
}

std::string getIPFromName(const std::string &name) {
    if (valid_ipv4(name)) return name;
    if (name.empty() || has_control_chars(name)) return "0.0.0.0";
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = "0.0.0.0";
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr, text,
              sizeof text);
    freeaddrinfo(result);
    return text;
}
