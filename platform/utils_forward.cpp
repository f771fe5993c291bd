// The kernel's IPv4 forwarding switch.
#include <string_view>

#include "platform/shutils.h"
#include "platform/utils.h"

void set_ip_forward(char c) {
    writeprocsysnet("ipv4/ip_forward", std::string_view(&c, 1));
}
