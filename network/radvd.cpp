// Router advertisements for the LAN: radvd's configuration (generated or
// the user's own); a running daemon rereads it instead of being restarted.
#include <optional>
#include <string>

#include "network/ipv6_common.h"
#include "network/network.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Turns the IPv6 and radvd settings in nvram into a configuration file and gets a daemon to use
// it. start_radvd stops the daemon when either feature is off; otherwise it writes config_path
// first and only then asks for a reload, since a running radvd rereads that file. The helpers each
// return a piece of configuration text, and generated_config puts the pieces together unless the
// user's own text is used.
constexpr char config_path[] = "/tmp/radvd.conf";

// For 6to4, radvd replaces the first 48 bits with 2002 and the IPv4 address of the
// Base6to4Interface, so only the subnet number 1 in the fourth group survives. "::" tells radvd to
// advertise the prefixes found on the LAN interface itself.
std::string advertised_prefix() {
    if (nvram_match("ipv6_typ", "ipv6to4")) return "0:0:0:1::";
    const std::string prefix = nvram_safe_get("ipv6_prefix");
    if (prefix.empty()) return "::";
    if (valid_ipv6(prefix)) return prefix;
    qz_log_left_out("radvd", "ipv6_prefix", prefix, "no IPv6 prefix; the interface's serve");
    return "::";
}

// The 6to4 base line, for "ipv6to4" only.
std::string base_6to4_line() {
    if (!nvram_match("ipv6_typ", "ipv6to4")) return "";
    const std::string face = safe_get_wan_face();
    if (valid_ifname(face)) return "  Base6to4Interface " + face + ";\n";
    qz_log_left_out("radvd", "WAN interface", face, "no interface name");
    return "";
}

std::string generated_config(const std::string &lan, bool managed, std::optional<int> mtu) {
    std::string out = "interface " + lan +
                      "\n{\n IgnoreIfMissing on;\n AdvSendAdvert on;\n MinRtrAdvInterval 3;\n"
                      " MaxRtrAdvInterval 10;\n AdvHomeAgentFlag off;\n";
    out += strprintf(" AdvManagedFlag %s;\n AdvOtherConfigFlag on;\n", managed ? "on" : "off");
    if (mtu) out += strprintf(" AdvLinkMTU %d;\n", *mtu);
    out += " prefix " + advertised_prefix() + "/64 \n {\n  AdvOnLink on;\n";
    // With managed addresses the hosts must not also form their own from the prefix. The short
    // lifetimes rely on the interval above: an advertisement at least every 10 seconds renews a
    // prefix that stays preferred for 20.
    out += strprintf("  AdvAutonomous %s;\n  AdvValidLifetime 30;\n  AdvPreferredLifetime 20;\n",
                     managed ? "off" : "on");
    out += base_6to4_line() + " };\n";
    dns_list servers = get_dns_list(2);
    // RDNSS needs at least one address, so an empty list leaves the whole block out.
    if (!servers.empty()) {
        out += " RDNSS";
        for (const std::string &server : servers)
            out += " " + server;
        out += "{};\n";
    }
    free_dns_list(servers);
    out += "};\n";
    return out;
}

} // namespace

void start_radvd() {
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("radvd_enable", 1)) {
        stop_radvd();
        return;
    }
    // Addresses count as managed only if the DHCPv6 server is on and has some to give, in sequence
    // or by host; otherwise the hosts configure themselves.
    const bool managed = nvram_matchi("dhcp6s_enable", 1) &&
                         (nvram_matchi("dhcp6s_seq_ips", 1) || !nvram_empty("dhcp6s_hosts"));
    writeprocsysnet("ipv6/conf/all/forwarding", "1");
    if (nvram_matchi("radvd_custom", 1)) {
        write_file_atomic(config_path, nvram_safe_get("radvd_conf"), 0644);
    } else {
        const std::string lan = nvram_safe_get("lan_ifname");
        if (!valid_ifname(lan)) {
            qz_log_left_out("radvd", "lan_ifname", lan, "no interface name; not started");
            return;
        }
        // A native link carries no tunnel header.
        const int overhead = nvram_match("ipv6_typ", "ipv6native") ? 0 : 20;
        if (write_file_atomic(config_path,
                              generated_config(lan, managed, ipv6_link_mtu("radvd", overhead)),
                              0644) != 0) {
            qz_loginfo("radvd", "cannot write %s; not started", config_path);
            return;
        }
    }
    // A nonzero result is taken to mean that no radvd could be told to reload, so one is started
    // on the same file.
    if (reload_process("radvd") != 0) log_eval_va("radvd", "-C", config_path);
}

void stop_radvd() {
    stop_process("radvd", "daemon");
    remove_file("/var/run/radvd.pid");
}

// The start reloads or replaces a running radvd itself.
void restart_radvd() {
    start_radvd();
}
