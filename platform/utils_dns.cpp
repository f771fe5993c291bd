#include <netdb.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

void add_servers(std::vector<std::string> &servers, const std::string &list) {
    for (const std::string &word : split_words(list)) {
        // Only addresses reach the resolver files, whatever the key holds.
        if (!valid_ip_address(word)) continue;
        if (std::find(servers.begin(), servers.end(), word) == servers.end())
            servers.push_back(word);
    }
}

std::string nameserver_lines(const std::vector<std::string> &servers) {
    std::string text;
    for (const std::string &server : servers)
        text += "nameserver " + server + "\n";
    return text;
}

} // namespace

std::vector<std::string> get_dns_list(int which) {
    std::vector<std::string> servers;
    add_servers(servers, nvram_safe_get("wan_dns"));
    add_servers(servers, nvram_safe_get("wan_get_dns"));
    if (which > 0 && nvram_matchi("ipv6_enable", 1))
        add_servers(servers, nvram_safe_get("ipv6_get_dns"));
    return servers;
}

void dns_to_resolv() {
    std::vector<std::string> servers = get_dns_list(1);
    std::string upstream = nameserver_lines(servers);
    write_file_atomic("/tmp/resolv.dnsmasq", upstream);

    std::string resolv;
    std::string domain = nvram_safe_get("wan_domain");
    if (domain.empty()) domain = nvram_safe_get("wan_get_domain");
    if (valid_hostname_text(domain)) resolv += "search " + domain + "\n";
    // Without any server of its own the router asks its local resolver.
    resolv += servers.empty() ? std::string("nameserver 127.0.0.1\n") : upstream;
    write_file_atomic("/tmp/resolv.conf", resolv);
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
