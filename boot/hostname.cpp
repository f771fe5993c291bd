// The kernel's host and domain names, from the settings.
#include <string>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

void start_hostname() {
    std::string name = nvram_safe_get("router_name");
    if (name.empty()) name = "olvex";
    set_hostname(name);
    std::string domain = nvram_safe_get("wan_domain");
    if (!domain.empty()) set_domainname(domain);
}
