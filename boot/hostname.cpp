// The kernel's host and domain names, from the settings.
#include <string>
#include <unistd.h>

#include "boot/boot.h"
#include "platform/nvram.h"

void start_hostname() {
    std::string name = nvram_safe_get("router_name");
    if (name.empty()) name = "olvex";
    sethostname(name.data(), name.size());
    std::string domain = nvram_safe_get("wan_domain");
    if (!domain.empty()) setdomainname(domain.data(), domain.size());
}
