// DNS server lists, the resolver files and name resolution.
#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

std::vector<std::string> get_dns_list(int) {
    std::vector<std::string> servers;
    for (const char *key : {"wan_dns", "wan_get_dns"})
        for (const std::string &ip : split_words(nvram_safe_get(key)))
            if (valid_ipv4(ip) && std::find(servers.begin(), servers.end(), ip) == servers.end())
                servers.push_back(ip);
    return servers;
}

void dns_to_resolv() {
    std::string lines;
    for (const std::string &ip : get_dns_list(1))
        lines += "nameserver " + ip + "\n";
    write_file_atomic("/tmp/resolv.dnsmasq", lines);
    write_file_atomic("/tmp/resolv.conf", lines.empty() ? "nameserver 127.0.0.1\n" : lines);
}

std::string getIPFromName(const std::string &name) {
    if (valid_ipv4(name)) return name;
    struct addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    struct addrinfo *res = nullptr;
    std::string out = "0.0.0.0";
    if (!name.empty() && getaddrinfo(name.c_str(), nullptr, &hints, &res) == 0 && res) {
        char buf[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(res->ai_addr)->sin_addr, buf,
                      sizeof(buf)))
            out = buf;
    }
    if (res) freeaddrinfo(res);
    return out;
}
