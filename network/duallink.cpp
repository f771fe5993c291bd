// Dual-link routing: each radio link (wlan0, wlan1) has a table of its own,
// 100 and 200, and the LAN's packets, marked 1, are routed by the second
// link's table on the master and by the first link's on the slave.
//
// The mark rule is also part of every firewall build (its mangle table), so
// the rebuild that follows in the WAN-up completion, and every later one,
// keeps it. Here it is made present once (deleted, then added) rather than
// by flushing the chain, which would take the firewall's other marks with it.
#include <optional>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char tag[] = "duallink";

struct radio_link {
    const char *ifname;
    const char *table;
};
constexpr radio_link radio_links[] = {{"wlan0", "100"}, {"wlan1", "200"}};

const std::vector<std::string> mark_rule = {"PREROUTING", "-i",         "br0", "-j",
                                            "MARK",       "--set-mark", "1"};

void mangle(const char *op, bool quiet) {
    std::vector<std::string> argv = {"iptables", "-t", "mangle", op};
    argv.insert(argv.end(), mark_rule.begin(), mark_rule.end());
    _evalpid(argv, quiet ? ">/dev/null" : nullptr, 0, nullptr);
}

// The link's subnet and its default route in the link's table. The subnet is
// named by its network address: the kernel refuses a prefix with host bits.
void link_routes(const radio_link &link) {
    const std::string address = nvram_nget("%s_ipaddr", link.ifname);
    const std::string mask = nvram_nget("%s_netmask", link.ifname);
    const std::optional<uint32_t> a = parse_ipv4(address), m = parse_ipv4(mask);
    if (a && m && valid_netmask(mask)) {
        const std::string subnet = ipv4_text(*a & *m) + "/" + std::to_string(getmask(mask));
        eval_va("ip", "route", "add", subnet, "dev", link.ifname, "src", address, "table",
                link.table);
    } else {
        qz_loginfo(tag, "%s_ipaddr/%s_netmask are no address and netmask, no subnet route",
                   link.ifname, link.ifname);
    }
    const std::string parent = nvram_nget("%s_duallink_parent", link.ifname);
    if (valid_ipv4(parent))
        eval_va("ip", "route", "add", "default", "via", parent, "table", link.table);
    else
        qz_loginfo(tag, "%s_duallink_parent is no address, no default route in table %s",
                   link.ifname, link.table);
}

} // namespace

void start_duallink() {
    const std::string mode = nvram_safe_get("duallink");
    const char *marked_table = mode == "master" ? "200" : mode == "slave" ? "100" : nullptr;
    if (!marked_table) return;
    for (const radio_link &link : radio_links)
        eval_va("ip", "route", "flush", "table", link.table);
    eval_va_silence("ip", "rule", "del", "fwmark", "1", "table", marked_table);
    mangle("-D", true);
    for (const radio_link &link : radio_links)
        link_routes(link);
    mangle("-A", false);
    eval_va("ip", "rule", "add", "fwmark", "1", "table", marked_table);
}
