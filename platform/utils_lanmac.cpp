// The LAN bridge's MAC (lan_hwaddr, filled once), which the radio
// configuration sets again after it bridged its interfaces.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

// Board whose et0macaddr may have been stored without separators.
constexpr int board_mac_repair = 15895;

// Board 15895: an et0macaddr of twelve bare hex digits is rebuilt from the
// first radio's MAC minus one, and the MACs derived from it are redone.
void repair_et0macaddr() {
    if (getRouterBrand() != board_mac_repair) return;
    if (nvram_safe_get("et0macaddr").size() != 12) return;
    std::string mac = nvram_safe_get("wl0_hwaddr").substr(0, 31);
    if (!MAC_SUB(mac)) {
        qz_loginfo("lan", "wl0_hwaddr is no MAC, et0macaddr left as it is");
        return;
    }
    nvram_set("et0macaddr", mac);
    nvram_unset("lan_hwaddr");
    nvram_unset("wan_hwaddr");
    nvram_commit();
    eval_va("event", "5", "1", "15");
}

} // namespace

void apply_lan_mac(const std::string &ifname) {
    std::string current;
    if (get_hwaddr(ifname, current)) {
        if (nvram_empty("lan_hwaddr")) nvram_set("lan_hwaddr", current);
        repair_et0macaddr();
    }
    if (nvram_empty("lan_hwaddr")) nvram_set("lan_hwaddr", nvram_safe_get("et0macaddr"));
    std::string mac = nvram_safe_get("lan_hwaddr");
    unsigned char bytes[6];
    if (!ether_atoe(mac, bytes)) {
        qz_loginfo("lan", "lan_hwaddr is no MAC, %s keeps its own", ifname.c_str());
        return;
    }
    set_hwaddr(ifname, ether_etoa(bytes));
}
