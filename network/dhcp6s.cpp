// The DHCPv6 server for the LAN: its DUID, its configuration (generated or
// the user's own) and its command line.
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

constexpr char config_path[] = "/tmp/dhcp6s.conf";
constexpr char duid_path[] = "/var/dhcp6s_duid";

// The servers the LAN is told: the router itself when it serves DNS, else
// the IPv6 servers it knows. An IPv4 address or an empty one would make the
// server refuse its whole configuration.
std::string dns_line(const std::string &lan) {
    std::string servers;
    if (nvram_matchi("dnsmasq_enable", 1)) {
        servers = getifaddr_any(lan, 10, true);
        if (servers.empty()) {
            qz_loginfo("dhcp6s", "%s has no global IPv6 address; no DNS server announced",
                       lan.c_str());
            return "";
        }
        servers = " " + servers;
    } else {
        dns_list list = get_dns_list(2);
        for (const std::string &server : list)
            servers += " " + server;
        free_dns_list(list);
    }
    return "option domain-name-servers" + servers + ";\n";
}

// The address pool: hosts 1000 to ffff of ipv6_prefix.
std::optional<std::string> pool_block() {
    const std::string prefix = nvram_safe_get("ipv6_prefix");
    std::optional<std::string> first = ipv6_with_host(prefix, 0x1000);
    std::optional<std::string> last = ipv6_with_host(prefix, 0xffff);
    if (!first || !last) {
        qz_log_left_out("dhcp6s", "ipv6_prefix", prefix, "no IPv6 prefix; no address pool");
        return std::nullopt;
    }
    return "pool pool1 {\n \t range " + *first + " to " + *last + ";\n};\n";
}

std::string generated_config(const std::string &lan) {
    std::string out = strprintf("option refreshtime %d;\n", 900);
    out += dns_line(lan);
    const std::string domain = nvram_safe_get("ipv6_get_domain");
    if (!domain.empty()) {
        if (valid_dns_name(domain))
            out += "option domain-name \"" + domain + "\";\n";
        else
            qz_log_left_out("dhcp6s", "ipv6_get_domain", domain, "no DNS name");
    }
    std::optional<std::string> pool;
    if (nvram_matchi("dhcp6s_seq_ips", 1)) pool = pool_block();
    out += "\ninterface " + lan + " {\n\tallow rapid-commit;\n";
    if (pool) out += "\taddress-pool pool1 30 86400;\n";
    out += "};\n";
    if (pool) out += *pool;
    const std::string hosts = nvram_safe_get("dhcp6s_hosts");
    if (!hosts.empty()) out += "\n" + hosts + "\n";
    return out;
}

} // namespace

void start_dhcp6s() {
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_matchi("dhcp6s_enable", 1)) return;
    const std::string lan = nvram_safe_get("lan_ifname");
    if (!valid_ifname(lan)) {
        qz_log_left_out("dhcp6s", "lan_ifname", lan, "no interface name; not started");
        return;
    }
    write_duid_file(duid_path, nvram_safe_get("lan_hwaddr"));
    if (nvram_matchi("dhcp6s_custom", 1)) {
        if (nvram_exists("dhcp6s_conf"))
            write_file_atomic(config_path, nvram_safe_get("dhcp6s_conf"), 0600);
    } else if (write_file_atomic(config_path, generated_config(lan), 0600) != 0) {
        qz_loginfo("dhcp6s", "cannot write %s; not started", config_path);
        return;
    }
    log_eval_va("dhcp6s", "-c", config_path, lan);
}

void stop_dhcp6s() {
    stop_process("dhcp6s", "daemon");
}
