// /tmp/ripd.conf from the settings: RIP on the LAN and the WAN interface,
// each side sending and receiving the versions its dr_* keys ask for, and
// nothing where they say "0".
#include <string>

#include "platform/nvram.h"
#include "platform/validate.h"
#include "services/routing_conf.h"

namespace {

void add_versions(std::string &out, const char *tx_key, const char *rx_key) {
    const std::string tx = rip_version(tx_key), rx = rip_version(rx_key);
    if (!tx.empty()) out += "  ip rip send version " + tx + "\n";
    if (!rx.empty()) out += "  ip rip receive version " + rx + "\n";
}

void add_filters(std::string &out, const std::string &ifname, const char *tx_key,
                 const char *rx_key) {
    if (rip_version(tx_key).empty()) out += "  distribute-list private out " + ifname + "\n";
    if (rip_version(rx_key).empty()) out += "  distribute-list private in  " + ifname + "\n";
}

} // namespace

std::string ripd_conf_text() {
    std::string lan = nvram_safe_get("lan_ifname");
    if (!valid_ifname(lan)) {
        routing_left_out("lan_ifname", "no interface name");
        lan.clear();
    }
    // Without a WAN interface its lines are left out: they would land in the
    // LAN's block.
    const std::string wan = routing_wan_face();

    std::string out = "router rip\n";
    if (!lan.empty()) out += "  network " + lan + "\n";
    if (!wan.empty()) out += "  network " + wan + "\n";
    out += "redistribute connected\n";
    if (!lan.empty()) {
        out += "interface " + lan + "\n";
        add_versions(out, "dr_lan_tx", "dr_lan_rx");
    }
    if (!wan.empty()) {
        out += "interface " + wan + "\n";
        add_versions(out, "dr_wan_tx", "dr_wan_rx");
    }
    out += "router rip\n";
    if (!lan.empty()) add_filters(out, lan, "dr_lan_tx", "dr_lan_rx");
    if (!wan.empty()) add_filters(out, wan, "dr_wan_tx", "dr_wan_rx");
    out += "access-list private deny any\n";
    return out;
}
