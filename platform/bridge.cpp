// Bridges and their ports: creation and membership through the bridge
// ioctls, spanning-tree values through the bridge's sysfs entries (sysfs in
// the caller's network namespace shows that namespace's bridges).
#include <cstring>
#include <linux/sockios.h>
#include <net/if.h>

#include "platform/netif_ioctl.h"
#include "platform/shutils.h"

namespace {

constexpr int user_hz = 100; // sysfs bridge times are in clock ticks

bool valid_name(const std::string &name) {
    return !name.empty() && name.size() < IFNAMSIZ;
}

int bridge_ioctl(unsigned long request, const std::string &br) {
    if (!valid_name(br)) return -1;
    char name[IFNAMSIZ] = {};
    memcpy(name, br.c_str(), br.size());
    return netif_ioctl(request, name);
}

int port_ioctl(unsigned long request, const std::string &br, const std::string &dev) {
    struct ifreq ifr {};
    if (!set_ifr_name(ifr, br) || !valid_name(dev)) return -1;
    ifr.ifr_ifindex = static_cast<int>(if_nametoindex(dev.c_str()));
    if (ifr.ifr_ifindex == 0) return -1;
    return netif_ioctl(request, &ifr);
}

int bridge_attr(const std::string &br, const char *attr, long value) {
    if (!valid_name(br)) return -1;
    return writeproc("/sys/class/net/" + br + "/bridge/" + attr, std::to_string(value));
}

int port_attr(const std::string &br, const std::string &port, const char *attr, long value) {
    if (!valid_name(br) || !valid_name(port)) return -1;
    return writeproc("/sys/class/net/" + br + "/brif/" + port + "/" + attr, std::to_string(value));
}

} // namespace

int br_add_bridge(const std::string &br) {
    return bridge_ioctl(SIOCBRADDBR, br);
}
int br_del_bridge(const std::string &br) {
    return bridge_ioctl(SIOCBRDELBR, br);
}

int br_add_interface(const std::string &br, const std::string &dev) {
    return port_ioctl(SIOCBRADDIF, br, dev);
}

int br_del_interface(const std::string &br, const std::string &dev) {
    return port_ioctl(SIOCBRDELIF, br, dev);
}

int br_set_stp_state(const std::string &br, int on) {
    return bridge_attr(br, "stp_state", on ? 1 : 0);
}

int br_set_bridge_forward_delay(const std::string &br, int seconds) {
    return bridge_attr(br, "forward_delay", static_cast<long>(seconds) * user_hz);
}

int br_set_bridge_max_age(const std::string &br, int seconds) {
    return bridge_attr(br, "max_age", static_cast<long>(seconds) * user_hz);
}

int br_set_bridge_prio(const std::string &br, int prio) {
    return bridge_attr(br, "priority", prio);
}

int br_set_port_prio(const std::string &br, const std::string &port, int prio) {
    return port_attr(br, port, "priority", prio);
}

int br_set_path_cost(const std::string &br, const std::string &port, int cost) {
    return port_attr(br, port, "path_cost", cost);
}

int br_set_port_hairpin(const std::string &br, const std::string &port, int on) {
    return port_attr(br, port, "hairpin_mode", on ? 1 : 0);
}

// The kernel's bridge has no per-port spanning-tree switch: every port of a
// bridge with STP on takes part. So "on" holds already for a port of the
// bridge, and "off" cannot be had (-1).
int br_set_port_stp(const std::string &br, const std::string &port, int on) {
    if (!valid_name(br) || !valid_name(port)) return -1;
    if (!f_exists("/sys/class/net/" + br + "/brif/" + port)) return -1;
    return on ? 0 : -1;
}
