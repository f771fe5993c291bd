// The LAN and WAN MACs derived from the system MAC.
#include <string>

#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

// Board whose WAN uses the system MAC itself.
constexpr int board_wan_system_mac = 48409;

} // namespace

std::string get_wan_mac() {
    std::string mac = getSystemMac();
    if (getRouterBrand() == board_wan_system_mac) return mac;
    if (get_wan_proto() == wan_protocol::disabled) return mac;
    MAC_ADD(mac);
    if (!nvram_matchi("port_swap", 1)) return mac;
    std::string et1 = nvram_safe_get("et1macaddr");
    if (!et1.empty()) mac = et1.substr(0, 31);
    MAC_ADD(mac);
    return mac;
}
