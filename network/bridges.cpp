// The user's bridges beside the LAN bridge (bridges): each with its spanning
// tree, priority, timers and MAC.
#include <optional>
#include <string>
#include <string_view>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Creates and removes the bridges listed in the bridges setting. An entry's fields are name,
// spanning tree, priority, MTU, forward delay and maximum age, in that order. start_bridging hands
// each well-named entry to start_bridge and sets the routes once at the end; stop_bridging reads
// the same list again to find what to delete.
constexpr char tag[] = "bridging";

// A number field of a bridges entry; `def` when it is missing, and when it is
// no number (logged).
int entry_number(std::string_view entry, int field, const char *what, int def) {
    // A number outside 0 to 65535, such as 70000, is treated like a word: logged, and `def` is
    // used.
    const std::string text = list_field(entry, field);
    if (text.empty()) return def;
    std::optional<std::string> number = decimal_text(text, 0, 65535);
    if (number) return std::stoi(*number);
    qz_log_left_out(tag, "bridges", entry, what);
    return def;
}

void set_bridge_mac(const std::string &bridge) {
    const std::string own = bridge + "_hwaddr";
    // br1 uses br1_hwaddr when that is set; br0 goes by lan_hwaddr even if br0_hwaddr exists.
    const std::string key = bridge != "br0" && !nvram_empty(own) ? own : "lan_hwaddr";
    unsigned char bytes[6];
    if (ether_atoe(nvram_safe_get(key), bytes))
        set_hwaddr(bridge, ether_etoa(bytes));
    else if (!nvram_empty(key))
        qz_loginfo(tag, "%s is no MAC, %s keeps its own", key.c_str(), bridge.c_str());
}

void start_bridge(std::string_view entry, const std::string &bridge, const std::string &stp) {
    const std::string mtu = list_field(entry, 3);
    if (!mtu.empty()) {
        // The MTU is stored under the bridge's own key, br1_mtu for br1, and not applied here.
        if (std::optional<std::string> number = decimal_text(mtu, 0, 65535))
            nvram_nset(*number, "%s_mtu", bridge.c_str());
        else
            qz_log_left_out(tag, "bridges", entry, "the MTU is no number, not stored");
    }
    // The bridge must exist before its settings can be made, and it goes up last, once they are in
    // place.
    br_add_bridge(bridge);
    // Any word but the exact "Off" turns the spanning tree on.
    br_set_stp_state(bridge, stp != "Off");
    br_set_bridge_max_age(bridge, entry_number(entry, 5, "maximum age is no number", 20));
    br_set_bridge_forward_delay(bridge, entry_number(entry, 4, "forward delay is no number", 15));
    // -1 stands for no usable priority and leaves the bridge's own; a given 0 is set.
    const int priority = entry_number(entry, 2, "priority is no number", -1);
    if (priority >= 0) br_set_bridge_prio(bridge, priority);
    set_bridge_mac(bridge);
    ifconfig(bridge, IFUP, nullptr, nullptr);
}

} // namespace

void start_bridging() {
    const std::string bridges = nvram_safe_get("bridges");
    for (std::string_view entry : split_blanks(bridges)) {
        const std::string bridge = list_field(entry, 0), stp = list_field(entry, 1);
        if (bridge.empty() || stp.empty()) break;
        if (valid_ifname(bridge))
            start_bridge(entry, bridge, stp);
        else
            qz_log_left_out(tag, "bridges", entry, "no interface name");
    }
    // Runs after the bridges are up, and also when the list is empty.
    run_step("start_set_routes", start_set_routes);
}

void stop_bridging() {
    const std::string bridges = nvram_safe_get("bridges");
    for (std::string_view entry : split_blanks(bridges)) {
        const std::string bridge = list_field(entry, 0);
        if (bridge.empty()) break;
        if (!valid_ifname(bridge) || !ifexists(bridge)) continue;
        // The kernel refuses to delete a bridge that is still up.
        ifconfig(bridge, 0, nullptr, nullptr);
        br_del_bridge(bridge);
    }
}
