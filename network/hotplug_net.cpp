// The kernel's hotplug events for network interfaces (INTERFACE, ACTION): a
// new interface spreads its queues over the processors; a wireless station
// interface joins or leaves its parent's bridge.
#include <cstdlib>
#include <string>
#include <string_view>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char tag[] = "hotplug_net";
constexpr int queue_count = 8;
constexpr char flow_count[] = "256";

std::string sysfs_net_path(const std::string &ifname, const std::string &attribute) {
    return "/sys/class/net/" + ifname + "/" + attribute;
}

// Queue n goes to processor n alone (none when there is no such processor).
void spread_queues(const std::string &ifname) {
    const int cpus = online_processors();
    const unsigned long all = cpus >= 64 ? ~0UL : (1UL << cpus) - 1;
    for (int n = 0; n < queue_count; n++) {
        const std::string rx = "queues/rx-" + std::to_string(n) + "/";
        const std::string tx = "queues/tx-" + std::to_string(n) + "/";
        write_sysfs_net((rx + "rps_cpus").c_str(), all & (1UL << n), ifname);
        write_sysfs_net((tx + "xps_cpus").c_str(), all & (1UL << n), ifname);
        // A count, read in decimal (unlike the masks).
        writeproc(sysfs_net_path(ifname, rx + "rps_flow_cnt"), flow_count);
    }
    writeprocsysnet("core/rps_sock_flow_entries", "1024");
}

// "wlan<...>.sta<...>": a station interface of the radio interface before the
// last '.'.
bool station_parent(const std::string &ifname, std::string &parent) {
    const size_t dot = ifname.rfind('.');
    if (!ifname.starts_with("wlan") || dot == std::string::npos ||
        !std::string_view(ifname).substr(dot + 1).starts_with("sta"))
        return false;
    parent = ifname.substr(0, dot);
    return true;
}

bool parent_bridged(const std::string &parent) {
    const std::string bridged = nvram_nget("%s_bridged", parent.c_str());
    return bridged.empty() || bridged == "1";
}

void station_event(const std::string &ifname, std::string_view action) {
    std::string parent;
    if (!station_parent(ifname, parent)) return;
    if (action == "add") {
        ifconfig(ifname, IFUP, nullptr, nullptr);
        if (!parent_bridged(parent)) return;
        const std::string bridge = getBridge(parent);
        br_add_interface(bridge, ifname);
        apply_port_settings(bridge, ifname, parent);
    } else if (action == "remove") {
        ifconfig(ifname, 0, nullptr, nullptr);
        if (parent_bridged(parent)) br_del_interface(getBridge(parent), ifname);
    }
}

} // namespace

void write_sysfs_net(const char *attribute, unsigned long value, const std::string &ifname) {
    writeproc(sysfs_net_path(ifname, attribute), strprintf("%lx", value));
}

void start_hotplug_net() {
    const char *interface = getenv("INTERFACE");
    const char *action = getenv("ACTION");
    if (!interface || !action) return;
    // The name becomes part of sysfs paths.
    if (!valid_ifname(interface)) {
        qz_log_left_out(tag, "INTERFACE", interface, "no interface name");
        return;
    }
    const std::string ifname = interface;
    if (std::string_view(action) == "add" && online_processors() > 1) spread_queues(ifname);
    station_event(ifname, action);
}

// A hotplug event is handled by its start; there is nothing to stop.
void stop_hotplug_net() {}
