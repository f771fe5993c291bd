// /tmp/ospfd.conf and /tmp/ospf6d.conf from the settings.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/routing_conf.h"

namespace {

// Builds the two configurations as text and returns them; nothing is written to disk here. Order
// matters, because the daemons read the text as commands and a line belongs to the block opened
// last. ospfd_conf_text therefore walks the interfaces and bridges twice, once for interface
// blocks and once for the network lines of the router block, and ospf6d_conf_text finishes its
// interface blocks before "router ospf6". Values that fail a check are left out one at a time, so
// a bad setting costs its own lines and not the whole file.
constexpr size_t interface_list_max = 256;
// Links are numbered from 1, and both loops over them include this last number.
constexpr int wds_links = 10;

// Every interface, then those of the PPP links and tunnels, each once (the
// kernel's list holds them already). Whole names only: the list ends before
// a name that would take it beyond its size.
std::vector<std::string> interface_list() {
    std::vector<std::string> names;
    size_t length = 0;
    const std::string all = getIfLists() + " " + getIfList("ppp") + " " + getIfList("tun");
    for (const std::string &name : split_words(all)) {
        if (std::find(names.begin(), names.end(), name) != names.end()) continue;
        if (!valid_ifname(name)) continue;
        // Counts the list as if joined by single blanks: "eth0" and "ppp0" make 4 + 1 + 4 = 9.
        length += (names.empty() ? 0 : 1) + name.size();
        if (length > interface_list_max) break;
        names.push_back(name);
    }
    return names;
}

bool unbridged(const std::string &ifname) {
    // Only the value "0" marks an interface as standing alone.
    return nvram_match(ifname + "_bridged", "0");
}

void add_network(std::string &out, const std::string &address_key, const std::string &mask_key) {
    if (std::optional<std::string> prefix = routing_prefix(address_key, mask_key))
        out += " network " + *prefix + " area 0.0.0.0\n";
}

// Must come last: "line vty" leaves the router block, so router commands after it would not be
// read as such.
void add_log_and_vty(std::string &out, const char *log_file) {
    if (nvram_matchi("zebra_log", 1)) out += std::string("!\nlog file ") + log_file + "\n";
    out += "!\nline vty\n!\n";
}

// A positive OSPF cost as ospf6d reads it (1-65535); nothing (logged) else.
std::optional<int> ospf_cost(const std::string &key) {
    const int cost = nvram_geti(key);
    // Zero and negative values are no mistake and are not logged; ospf6d_conf_text uses a negative
    // one to mark a passive link. 65535 is returned, while 65536 is logged and dropped.
    if (cost <= 0) return std::nullopt;
    if (cost <= 65535) return cost;
    routing_left_out(key, "no OSPF cost (1-65535)");
    return std::nullopt;
}

// The WDS links of radio `radio` in access-point mode.
void add_wds_links(std::string &out, int radio) {
    // Each enabled link opens its own interface block, and the cost line must follow directly to
    // belong to it. A link without a valid name is skipped whole, since its cost would otherwise
    // land in the previous block.
    for (int j = 1; j <= wds_links; ++j) {
        if (!nvram_nmatch("1", "wlan%d_wds%d_enable", radio, j)) continue;
        const std::string if_key = strprintf("wlan%d_wds%d_if", radio, j);
        const std::string ifname = nvram_safe_get(if_key);
        if (!valid_ifname(ifname)) {
            routing_left_out(if_key, "no interface name");
            continue;
        }
        const std::string desc = nvram_nget("wlan%d_wds%d_desc", radio, j);
        // A comment line: a line break in it would start a command.
        out += "!\n! WDS: " + (has_control_chars(desc) ? std::string() : desc) + "\n";
        out += "interface " + ifname + "\n";
        if (std::optional<int> cost = ospf_cost(strprintf("wlan%d_wds%d_ospf", radio, j)))
            out += strprintf(" ip ospf cost %d\n", *cost);
    }
}

} // namespace

std::string ospfd_conf_text() {
    const std::string wan = routing_wan_face();
    const std::vector<std::string> interfaces = interface_list();
    const std::vector<std::string> bridges = split_words(getIfListB());
    std::string out;

    for (const std::string &ifname : interfaces) {
        if (ifname == "etherip0") continue;
        // An interface gets a block if it has an address of its own outside a bridge, or if it is
        // the WAN and the WAN has an address.
        if ((unbridged(ifname) && routing_address(ifname + "_ipaddr")) ||
            (ifname == wan && routing_address("wan_ipaddr")))
            out += "interface " + ifname + "\n";
    }
    for (const std::string &br : bridges) {
        // br0 is judged by the LAN address alone. Another bridge counts with its own address, or
        // with the WAN address when it is the WAN.
        const bool used = br == "br0" ? routing_address("lan_ipaddr").has_value()
                                      : routing_address(br + "_ipaddr") ||
                                            (br == wan && routing_address("wan_ipaddr"));
        if (used) out += "interface " + br + "\n";
    }

    // Opens the router block that the lines down to default-information belong to. Passive
    // interfaces send no OSPF hellos, so no neighbours form on them.
    out += "router ospf\n passive-interface lo\n passive-interface br0:0\n";
    if (std::optional<std::string> id = routing_address("lan_ipaddr"))
        out += " ospf router-id " + *id + "\n";
    // With metric type 1 the cost of the path inside OSPF is added to the external metric of a
    // redistributed route.
    out += " redistribute kernel metric-type 1\n"
           " redistribute connected metric-type 1\n"
           " redistribute static metric-type 1\n";

    for (const std::string &ifname : interfaces) {
        // The WAN is tested first, so its network comes from the wan_ settings even when it is
        // unbridged. A bridged interface other than the WAN adds nothing, as its bridge is handled
        // in the next loop.
        if (ifname == wan)
            add_network(out, "wan_ipaddr", "wan_netmask");
        else if (unbridged(ifname))
            add_network(out, ifname + "_ipaddr", ifname + "_netmask");
    }
    for (const std::string &br : bridges) {
        // When br0 is itself the WAN face, this test fails on purpose and the LAN address is used
        // for it.
        if (wan != "br0" && br == wan)
            add_network(out, "wan_ipaddr", "wan_netmask");
        else if (br == "br0")
            add_network(out, "lan_ipaddr", "lan_netmask");
        else
            add_network(out, br + "_ipaddr", br + "_netmask");
    }

    out += nvram_matchi("ospfd_default_route", 1) ? " default-information originate\n"
                                                  : " no default-information originate\n";
    const std::string name = nvram_safe_get("router_name");
    // An empty name is left out silently; only a name that fails the check is logged.
    if (valid_hostname_text(name))
        out += "hostname " + name + "\n";
    else if (!name.empty())
        routing_left_out("router_name", "no host name");
    add_log_and_vty(out, "/var/log/ospf.log");
    return out;
}

// Radios are numbered from 0, so 2 covers wlan0 and wlan1.
std::string ospf6d_conf_text(int radios) {
    const std::string lan = nvram_safe_get("lan_ifname");
    const std::string wan = routing_wan_face();
    std::string out = "!\n!\n!\n!\n";
    if (valid_ifname(lan))
        out += "interface " + lan + "\n!\n";
    else
        routing_left_out("lan_ifname", "no interface name");
    if (!wan.empty()) out += "interface " + wan + "\n";

    for (int i = 0; i < radios; ++i) {
        if (nvram_nmatch("1", "wlan%d_br1_enable", i))
            out += "!\n! 'Subnet' WDS bridge\ninterface br1\n";
        // WDS links are written only for a radio in access-point mode; a radio in another mode
        // adds just the separator line.
        if (nvram_nmatch("ap", "wlan%d_mode", i)) add_wds_links(out, i);
        out += "!\n";
    }

    // ospf6d has no passive-interface in its router block: a passive link
    // is one marked so in its own interface block, before that block (in it
    // "interface" is another command).
    for (int j = 1; j <= wds_links; ++j) {
        // A negative cost is the mark for passive: -1 writes the block, 0 or 10 skips the link.
        if (nvram_ngeti("wl_wds%d_ospf", j) >= 0) continue;
        const std::string if_key = strprintf("wl_wds%d_if", j);
        const std::string ifname = nvram_safe_get(if_key);
        if (valid_ifname(ifname))
            out += "interface " + ifname + "\n ipv6 ospf6 passive\n!\n";
        else
            routing_left_out(if_key, "no interface name");
    }
    // Opened after the last interface block, so the redistribute lines stay in the router block.
    out += "router ospf6\n redistribute kernel\n redistribute connected\n redistribute static\n";
    add_log_and_vty(out, "/var/log/ospf6.log");
    return out;
}
