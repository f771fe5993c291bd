// The DHCP forwarder (dhcp-fwd): relays the LAN's (and the forwarding extra
// pools') DHCP requests to a server on the WAN side instead of serving them.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"
#include "services/dnsmasq.h"

namespace {

const char *const tag = "dhcpfwd";
const char *const conf_path = "/tmp/dhcp-fwd/dhcp-fwd.conf";

// Fixed head of the configuration; start_dhcpfwd appends the "if", "name" and "server" lines after
// it, so the last line here must keep its newline.
constexpr char conf_head[] = "user\t\troot\n"
                             "group\t\troot\n"
                             "chroot\t\t/var/run/dhcp-fwd\n"
                             "logfile\t\t/tmp/dhcp-fwd.log\n"
                             "loglevel\t1\n"
                             "pidfile\t\t/var/run/dhcp-fwd.pid\n"
                             "ulimit core\t0\n"
                             "ulimit stack\t64K\n"
                             "ulimit data\t32K\n"
                             "ulimit rss\t200K\n"
                             "ulimit nproc\t0\n"
                             "ulimit nofile\t0\n"
                             "ulimit as\t0\n";

// The interfaces (field 0) of the extra pools whose mode is "fwd" (field 1).
std::vector<std::string> forwarding_pools() {
    std::vector<std::string> ifs;
    if (!nvram_exists("mdhcpd_count")) return ifs;
    const std::vector<std::string> entries = mdhcpd_entries();
    const int count = nvram_geti("mdhcpd_count");
    // The walk stops at the shorter of the count and the list: a count of 3 with two entries reads
    // entries 0 and 1.
    for (int i = 0; i < count && static_cast<size_t>(i) < entries.size(); ++i) {
        if (get_mdhcpd_field(entries, 1, i) != "fwd") continue;
        ifs.push_back(get_mdhcpd_field(entries, 0, i));
    }
    return ifs;
}

// The interface the server is reached on.
std::string server_side() {
    const std::string own = nvram_safe_get("dhcpfwd_ifname");
    // A configured name that fails the check gives "", not the WAN interface worked out below.
    if (!own.empty()) return aux_ifname(tag, "dhcpfwd_ifname", own) ? own : "";
    // With these protocols the WAN traffic runs over the ppp link, so wan_ifname is not consulted.
    for (const char *proto : {"pppoe", "pptp", "pppoe_dual", "l2tp", "heartbeat"})
        if (nvram_match("wan_proto", proto)) return "ppp0";
    const std::string sta = getSTA();
    const std::string wan = sta.empty() ? nvram_safe_get("wan_ifname") : sta;
    return aux_ifname(tag, "wan_ifname", wan) ? wan : "";
}

} // namespace

// Gathers the client interfaces, then the server side, writes both into one configuration and
// starts the daemon on it. Either the LAN switch or one forwarding pool is enough to start it.
void start_dhcpfwd() {
    if (!getWET().empty()) {
        nvram_set("lan_proto", "static");
        return;
    }
    const std::vector<std::string> pools = forwarding_pools();
    const bool lan = nvram_matchi("dhcpfwd_enable", 1);
    if (!lan && pools.empty()) return;
    // serve_lan_dhcp needs lan_proto "dhcp", so a dnsmasq configuration generated after this has
    // no LAN range to compete with the forwarder.
    nvram_set("lan_proto", "static");
    // Anything planted in their place is removed first.
    make_private_dir("/tmp/dhcp-fwd", 0700);
    // The chroot directory named in conf_head, which must exist before the daemon starts.
    make_private_dir("/var/run/dhcp-fwd", 0700);

    std::vector<std::string> clients;
    const std::string lan_if = nvram_safe_get("lan_ifname");
    if (lan && aux_ifname(tag, "lan_ifname", lan_if)) clients.push_back(lan_if);
    for (const std::string &p : pools)
        if (aux_ifname(tag, "mdhcpd", p)) clients.push_back(p);

    std::string conf = conf_head;
    // The flags say whether clients, then servers, are on this interface, then whether broadcasts
    // are allowed: br0 gives "if br0 true false true", tab-separated.
    for (const std::string &c : clients)
        conf += strprintf("if\t%s\ttrue\tfalse\ttrue\n", c.c_str());
    const std::string server_if = server_side();
    if (!server_if.empty()) conf += strprintf("if\t%s\tfalse\ttrue\ttrue\n", server_if.c_str());
    for (const std::string &c : clients)
        conf += strprintf("name\t%s\tws-c\n", c.c_str());
    const std::string server = nvram_safe_get("dhcpfwd_ip");
    if (aux_ipv4(tag, "dhcpfwd_ip", server)) conf += strprintf("server\tip\t%s\n", server.c_str());
    // Without a newly written configuration the daemon is not started.
    if (write_file_atomic(conf_path, conf) != 0) return;
    log_eval_va("dhcpfwd", "-c", conf_path);
}

// Leaves lan_proto as start_dhcpfwd set it.
void stop_dhcpfwd() {
    stop_process("dhcpfwd", "dhcp forwarder");
}
