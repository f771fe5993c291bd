// DNS server lists.
#include <algorithm>
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

dns_list get_dns_list(int) {
    dns_list list;
    for (const char *key : {"wan_dns", "wan_get_dns"}) {
        for (const std::string &ip : split_words(nvram_safe_get(key))) {
            if (std::none_of(list.dns_server.begin(), list.dns_server.end(),
                             [&](const dns_entry &e) { return e.ip == ip; }))
                list.dns_server.push_back({ip});
        }
    }
    list.num_servers = static_cast<int>(list.dns_server.size());
    return list;
}

void free_dns_list(dns_list &list) {
    list.dns_server.clear();
    list.num_servers = 0;
}
