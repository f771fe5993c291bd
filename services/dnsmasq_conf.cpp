// /tmp/dnsmasq.conf: one setting per line, generated afresh on every start.
// dnsmasq refuses to start on one line it cannot read, and the LAN then has
// neither DNS nor DHCP: every value from the settings is checked for what its
// line needs (an address, an interface or host name, a number, a MAC) and a
// bad one leaves its line, or its item of a list, out, logged by name.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/hosts.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/dnsmasq.h"

namespace {

const char *const tag = "dnsmasq";

// True when `ok`; otherwise logs that `what` is left out, and what it is not.
bool fits(std::string_view what, bool ok, const char *need) {
    if (ok) return true;
    qz_loginfo(tag, "%.*s left out: not %s", static_cast<int>(what.size()), what.data(), need);
    return false;
}
bool is_ifname(std::string_view what, std::string_view v) {
    return fits(what, valid_ifname(v), "an interface name");
}
bool is_ipv4(std::string_view what, std::string_view v) {
    return fits(what, valid_ipv4(v), "an IPv4 address");
}
// A decimal number in its canonical form; logged when it is not one.
std::optional<std::string> number(std::string_view what, std::string_view v,
                                  uint64_t max = UINT32_MAX) {
    std::optional<std::string> n = decimal_text(v, 0, max);
    fits(what, n.has_value(), "a number");
    return n;
}

using item_check = bool (*)(std::string_view what, std::string_view item);

// Adds one item to a comma-separated list line when `check` accepts it. The
// separator is written unless the line so far ends in "=" or ",", so two
// names are never glued together; an empty item adds nothing.
void add_item(std::string &line, std::string_view what, std::string_view item, item_check check) {
    if (item.empty() || !check(what, item)) return;
    if (!line.empty() && line.back() != '=' && line.back() != ',') line += ',';
    line += item;
}

// The items of a comma-separated setting, each checked on its own.
void add_items(std::string &line, const char *key, item_check check) {
    for (const std::string &item : split_words(nvram_safe_get(key), ','))
        add_item(line, key, item, check);
}

std::optional<uint32_t> parse_number(std::string_view text, uint32_t max) {
    std::optional<uint64_t> n = parse_unsigned(text, max);
    if (!n) return std::nullopt;
    return static_cast<uint32_t>(*n);
}

std::optional<uint32_t> parse_netmask(const std::string &text) {
    if (!valid_netmask(text)) return std::nullopt;
    return parse_ipv4(text);
}

bool serve_lan_dns() {
    return nvram_matchi("dhcpfwd_enable", 0) || nvram_matchi("dns_crypt", 1);
}

bool serve_lan_dhcp() {
    return getWET().empty() && nvram_match("lan_proto", "dhcp") &&
           nvram_matchi("dhcpfwd_enable", 0);
}

} // namespace

std::vector<std::string> mdhcpd_entries() {
    return split_words(nvram_safe_get("mdhcpd"));
}

std::string get_mdhcpd_field(const std::vector<std::string> &entries, int n, size_t i) {
    return i < entries.size() ? getentrybyidx(entries[i], n) : std::string();
}

namespace {

// One extra pool as the listening line and the DHCP block see it.
struct pool {
    std::string ifname, state, ipaddr, netmask;
    bool usable = false; // both <if>_ipaddr and <if>_netmask are set
    // For an "On" pool whose fields make sense: the range and its lease.
    bool has_range = false;
    uint32_t first = 0, last = 0, count = 0;
    std::string lease;
};

// The addresses of the subnet that may be handed out.
struct host_span {
    uint32_t low, high;
};
host_span subnet_hosts(uint32_t address, uint32_t mask) {
    const uint32_t network = address & mask, broadcast = network | ~mask;
    if (broadcast - network < 2) return {network, broadcast}; // /31 and /32
    return {network + 1, broadcast - 1};
}

// The range of a pool starting at `first` with `count` addresses in the subnet
// of `address`/`mask`. The last address is clamped to the last host of the
// subnet: dnsmasq refuses a range that leaves it, and then serves nothing.
bool fit_range(std::string_view what, uint32_t address, uint32_t mask, uint32_t first,
               uint32_t count, uint32_t &last) {
    const host_span hosts = subnet_hosts(address, mask);
    if (count == 0 || first < hosts.low || first > hosts.high) {
        qz_loginfo(tag, "%.*s: pool lies outside its subnet, left out",
                   static_cast<int>(what.size()), what.data());
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(first) + count - 1;
    last = end > hosts.high ? hosts.high : static_cast<uint32_t>(end);
    return true;
}

std::vector<pool> read_pools() {
    std::vector<pool> pools;
    if (!nvram_exists("mdhcpd_count")) return pools;
    const int count = nvram_geti("mdhcpd_count");
    const std::vector<std::string> entries = mdhcpd_entries();
    for (int i = 0; i < count && static_cast<size_t>(i) < entries.size(); i++) {
        pool p;
        p.ifname = get_mdhcpd_field(entries, 0, i);
        p.state = get_mdhcpd_field(entries, 1, i);
        if (p.ifname.empty()) continue;
        if (!valid_ifname(p.ifname)) {
            qz_loginfo(tag, "mdhcpd entry %d left out: not an interface name", i + 1);
            continue;
        }
        p.ipaddr = nvram_nget("%s_ipaddr", p.ifname.c_str());
        p.netmask = nvram_nget("%s_netmask", p.ifname.c_str());
        p.usable = !p.ipaddr.empty() && !p.netmask.empty();
        if (p.usable && p.state == "On") {
            const std::string what = "mdhcpd entry " + p.ifname;
            const std::string start = get_mdhcpd_field(entries, 2, i);
            const std::string num = get_mdhcpd_field(entries, 3, i);
            std::string lease = get_mdhcpd_field(entries, 4, i);
            if (lease.empty()) lease = "3660";
            auto address = parse_ipv4(p.ipaddr), mask = parse_netmask(p.netmask);
            auto host = parse_number(start, 255), n = parse_number(num, 1u << 24);
            std::optional<std::string> minutes = decimal_text(lease, 0, UINT32_MAX);
            if (!address || !mask || !host || !n || !minutes) {
                qz_loginfo(tag, "%s: a field is not a number or an address, left out",
                           what.c_str());
            } else {
                // The first host number is the fourth octet of the network's
                // first three; the count runs on from there.
                const uint32_t base = *address & *mask & 0xffffff00u;
                p.first = base + *host;
                p.count = *n;
                p.lease = *minutes;
                p.has_range = fit_range(what, *address, *mask, p.first, p.count, p.last);
            }
        }
        pools.push_back(std::move(p));
    }
    return pools;
}

// The interfaces of the kernel's list that get their own DNS: neither the WAN
// nor the LAN, with an address of their own in the settings.
std::vector<std::string> other_interfaces(const std::string &lan_ifname) {
    std::vector<std::string> out;
    const std::string wan = safe_get_wan_face();
    for (const std::string &ifname : split_words(getIfLists())) {
        if (ifname == wan || ifname == lan_ifname || !valid_ifname(ifname)) continue;
        const std::string address = nvram_nget("%s_ipaddr", ifname.c_str());
        if (address.empty() || address == "0.0.0.0") continue;
        out.push_back(ifname);
    }
    return out;
}

std::string listening_line(const std::vector<pool> &pools) {
    const std::string lan_ifname = nvram_safe_get("lan_ifname");
    const bool pptpd = nvram_matchi("pptpd_enable", 1);
    const bool ipv6 = nvram_matchi("ipv6_enable", 1);
    auto ip_address = [](std::string_view what, std::string_view v) {
        return fits(what, valid_ip_address(v), "an address");
    };
    std::string line;
    if (nvram_matchi("chilli_enable", 1) || nvram_matchi("hotss_enable", 1)) {
        const char *key = nvram_matchi("hotss_enable", 1) ? "hotss_interface" : "chilli_interface";
        const std::string portal = nvram_safe_get(key);
        line = "interface=";
        add_item(line, key, portal, is_ifname);
        if (!serve_lan_dns())
            line += ",";
        else if (portal != lan_ifname)
            add_item(line, "lan_ifname", lan_ifname, is_ifname);
    } else if (pptpd) {
        line = "listen-address=127.0.0.1";
        if (serve_lan_dns()) {
            add_item(line, "lan_ipaddr", nvram_safe_get("lan_ipaddr"), is_ipv4);
            if (ipv6) add_item(line, "lan_ifname", getifaddr_any(lan_ifname, AF_INET6), ip_address);
        }
        for (const std::string &ifname : other_interfaces(lan_ifname))
            add_item(line, ifname + "_ipaddr", nvram_nget("%s_ipaddr", ifname.c_str()), is_ipv4);
        if (nvram_exists("dnsmasq_addlisten")) add_items(line, "dnsmasq_addlisten", ip_address);
    } else {
        line = "interface=";
        if (serve_lan_dns()) add_item(line, "lan_ifname", lan_ifname, is_ifname);
        for (const std::string &ifname : other_interfaces(lan_ifname))
            add_item(line, "interface name", ifname, is_ifname);
        for (const char *key : {"dnsmasq_addif", "dnsmasq_addifvpn"})
            if (nvram_exists(key)) add_items(line, key, is_ifname);
    }
    for (const pool &p : pools) {
        if (p.state == "Off" || !p.usable) continue;
        const std::string what = "mdhcpd entry " + p.ifname;
        if (pptpd) {
            add_item(line, what, p.ipaddr, is_ipv4);
            if (ipv6) add_item(line, what, getifaddr_any(p.ifname, AF_INET6), ip_address);
        } else {
            add_item(line, what, p.ifname, is_ifname);
        }
    }
    return line + "\n";
}

std::string ipv6_lines() {
    std::string out;
    const char *mode = nvram_matchi("dnsipv6_rastate", 0) ? "ra-stateless" : "slaac";
    const std::string leasetime = nvram_safe_get("dnsipv6_leasetime");
    std::optional<std::string> lease = leasetime == "0" ? std::optional<std::string>("infinite")
                                                        : number("dnsipv6_leasetime", leasetime);
    if (lease && *lease != "infinite") *lease += "m";
    const std::string start = nvram_safe_get("dnsipv6_range_start");
    const std::string end = nvram_safe_get("dnsipv6_range_end");
    const std::optional<std::string> lifetime =
        number("dnsipv6_ralifetime", nvram_safe_get("dnsipv6_ralifetime"));
    // The range ends are the host parts that follow "::".
    auto host_part = [](const char *key, const std::string &v) {
        return fits(key, valid_ipv6("::" + v), "the host part of an IPv6 address");
    };
    if (lease && lifetime && host_part("dnsipv6_range_start", start) &&
        host_part("dnsipv6_range_end", end)) {
        const std::string interfaces = nvram_safe_get("dnsipv6_interfaces");
        std::string word;
        for (size_t at = foreach_first(interfaces, word, ' ', 32); !word.empty();
             at = foreach_last(interfaces, at, word, ' ', 32)) {
            if (!is_ifname("dnsipv6_interfaces", word)) continue;
            out += strprintf("dhcp-range=::%s,::%s,constructor:%s,ra-names,%s,%s\n", start.c_str(),
                             end.c_str(), word.c_str(), mode, lease->c_str());
            out += strprintf("ra-param=%s%s%s\n", word.c_str(), ",10,", lifetime->c_str());
        }
    }
    out += "enable-ra\nquiet-dhcp6\nquiet-ra\n";
    return out;
}

std::string domain_line() {
    std::string key;
    if (nvram_match("dhcp_domain", "wan")) {
        if (!nvram_empty("wan_domain"))
            key = "wan_domain";
        else if (!nvram_empty("wan_get_domain"))
            key = "wan_get_domain";
    } else if (!nvram_empty("lan_domain")) {
        key = "lan_domain";
    }
    if (key.empty()) return "";
    const std::string domain = nvram_safe_get(key);
    return fits(key, valid_dns_name(domain), "a domain name") ? "domain=" + domain + "\n" : "";
}

// The upstream servers handed to the clients directly (the DNS side off).
std::string upstream_lines() {
    // Each list holds whole addresses only, at most 255 characters.
    const size_t limit = 255;
    std::string v6, v4;
    dns_list list = get_dns_list(1);
    for (const std::string &server : list) {
        const bool is_v6 = server.find(':') != std::string::npos;
        std::string &to = is_v6 ? v6 : v4;
        const std::string piece = is_v6 ? ",[" + server + "]" : "," + server;
        if (to.size() + piece.size() <= limit) to += piece;
    }
    std::string out;
    if (!list.empty()) {
        if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1))
            out += "dhcp-option=option6:dns-server" + v6 + "\n";
        out += "dhcp-option=option:dns-server" + v4 + "\n";
    }
    free_dns_list(list);
    return out;
}

// "dhcp-range=<if>,<first>,<last>,<mask>,<lease>m".
std::string range_line(const std::string &ifname, uint32_t first, uint32_t last,
                       const std::string &netmask, const std::string &lease) {
    return "dhcp-range=" + ifname + "," + ipv4_text(first) + "," + ipv4_text(last) + "," + netmask +
           "," + lease + "m\n";
}

std::string lan_range_line() {
    const std::string lan_ifname = nvram_safe_get("lan_ifname");
    const std::string netmask = nvram_safe_get("lan_netmask");
    const std::optional<std::string> lease = decimal_text(nvram_safe_get("dhcp_lease"));
    auto first = parse_ipv4(nvram_safe_get("dhcp_start"));
    auto count = parse_number(nvram_safe_get("dhcp_num"), 1u << 24);
    auto address = parse_ipv4(nvram_safe_get("lan_ipaddr")), mask = parse_netmask(netmask);
    if (!first || !count || !address || !mask || !lease || !valid_ifname(lan_ifname)) {
        qz_loginfo(tag, "LAN pool: a field is not a number, an address or an interface name, "
                        "left out");
        return "";
    }
    uint32_t last = 0;
    if (!fit_range("LAN pool", *address, *mask, *first, *count, last)) return "";
    return range_line(lan_ifname, *first, last, netmask, *lease);
}

// A count from the settings; 0 when it is not a number.
uint32_t count_of(const char *key) {
    return parse_number(nvram_safe_get(key), 1u << 24).value_or(0);
}

// dhcp-host lines for the static leases; also enters their names in
// /tmp/hosts and drops stored dynamic leases of their addresses when the list
// changed.
std::string static_lease_lines(bool static_changed) {
    std::string out;
    const int wanted = nvram_geti("static_leasenum");
    const std::vector<std::string> entries = split_words(nvram_safe_get("static_leases"));
    bool hosts_built = false;
    // The walk ends with the list, whatever the count says.
    for (int i = 0; i < wanted && static_cast<size_t>(i) < entries.size(); i++) {
        const std::string &entry = entries[i];
        const size_t a = entry.find('='), b = a == entry.npos ? a : entry.find('=', a + 1);
        if (b == entry.npos) {
            qz_loginfo(tag, "static lease %d has fewer than three fields, left out", i + 1);
            continue;
        }
        const size_t c = entry.find('=', b + 1);
        const std::string mac = entry.substr(0, a), name = entry.substr(a + 1, b - a - 1);
        const std::string address = entry.substr(b + 1, c == entry.npos ? c : c - b - 1);
        const std::string minutes = c == entry.npos ? "" : entry.substr(c + 1);
        if (mac.empty() || name.empty() || address.empty()) continue;
        // A comma or a quote in a field would make keywords of the rest.
        const std::string what = "static lease " + std::to_string(i + 1);
        const std::optional<std::string> lease =
            minutes.empty() ? std::optional<std::string>("infinite") : decimal_text(minutes);
        if (!fits(what, valid_mac(mac), "a MAC") ||
            !fits(what, valid_dns_name(name), "a host name of labels up to 63 characters") ||
            !fits(what, valid_ipv4(address), "an IPv4 address") ||
            !fits(what, lease.has_value(), "a lease time in minutes"))
            continue;
        out += "dhcp-host=" + mac + "," + name + "," + address + "," +
               (minutes.empty() ? *lease : *lease + "m") + "\n";
        if (static_changed) nvram_safe_unset("dnsmasq_lease_" + address);
        if (!hosts_built) {
            build_hosts_file();
            hosts_built = true;
        }
        append_host_entry(name.c_str(), address.c_str(), true);
    }
    return out;
}

std::string dhcp_block(const std::vector<pool> &pools, bool static_changed, bool flash_leases) {
    const bool lan = serve_lan_dhcp();
    std::string out;
    if (nvram_matchi("dhcpd_usenvram", 1))
        out += std::string("leasefile-ro\ndhcp-script=") + lease_script + "\n";
    else
        out += flash_leases ? "dhcp-leasefile=/jffs/dnsmasq.leases\n"
                            : "dhcp-leasefile=/tmp/dnsmasq.leases\n";

    long lease_max =
        lan ? static_cast<long>(count_of("dhcp_num")) + count_of("static_leasenum") : 0;
    for (const pool &p : pools)
        if (p.has_range) lease_max += p.count;
    out += strprintf("dhcp-lease-max=%ld\n", lease_max);

    if (lan) {
        const std::string lan_ifname = nvram_safe_get("lan_ifname");
        const std::string lan_ipaddr = nvram_safe_get("lan_ipaddr");
        if (is_ifname("lan_ifname", lan_ifname) && is_ipv4("lan_ipaddr", lan_ipaddr))
            out += "dhcp-option=" + lan_ifname + ",3," + lan_ipaddr + "\n";
    }
    // A pool with a range has a clean name, address, mask and lease time.
    for (const pool &p : pools)
        if (p.has_range) out += "dhcp-option=" + p.ifname + ",3," + p.ipaddr + "\n";

    const std::string wins = nvram_safe_get("wan_wins");
    if (!wins.empty() && wins != "0.0.0.0" && is_ipv4("wan_wins", wins))
        out += "dhcp-option=44," + wins + "\n";

    if (nvram_matchi("dns_dnsmasq", 0)) {
        out += "port=0\n";
        out += upstream_lines();
    }
    if (nvram_matchi("auth_dnsmasq", 1)) out += "dhcp-authoritative\n";

    if (lan) out += lan_range_line();
    for (const pool &p : pools)
        if (p.has_range) out += range_line(p.ifname, p.first, p.last, p.netmask, p.lease);

    if (nvram_geti("static_leasenum") > 0) out += static_lease_lines(static_changed);
    return out;
}

std::string blocking_lines() {
    std::string out;
    if (nvram_matchi("dnsmasq_ms_telemetry", 1))
        for (std::string_view d : ms_telemetry_domains)
            out += "server=/" + std::string(d) + "/\n";
    if (nvram_matchi("dnsmasq_ubnt_telemetry", 1))
        for (std::string_view d : ubnt_telemetry_domains)
            out += "server=/" + std::string(d) + "/\n";
    // The canary by which browsers turn their own encrypted DNS off, and the
    // private relay's entry points: no address for these names.
    if (nvram_matchi("dns_redirectdot", 1))
        out += "address=/use-application-dns.net/mask.icloud.com/mask-h2.icloud.com/\n";
    return out;
}

} // namespace

std::string dnsmasq_conf_text(bool static_changed, bool flash_leases) {
    const std::vector<pool> pools = read_pools();
    std::string out = listening_line(pools);

    out += "resolv-file=/tmp/resolv.dnsmasq\n";
    if (nvram_matchi("dnsmasq_strict", 1)) out += "strict-order\n";

    if (nvram_matchi("ipv6_enable", 1) && nvram_matchi("dnsipv6_enable", 1)) out += ipv6_lines();

    out += domain_line();

    if (serve_lan_dhcp() || nvram_geti("mdhcpd_count") > 0)
        out += dhcp_block(pools, static_changed, flash_leases);

    out += "bogus-priv\nconf-file=/etc/rfc6761.conf\nclear-on-reload\n";
    // The router's and the static leases' names (build_hosts_file).
    out += "addn-hosts=/tmp/hosts\n";
    if (nvram_matchi("dnssec_proxy", 1)) out += "proxy-dnssec\n";
    if (nvram_matchi("dnsmasq_rc", 1)) out += "dhcp-rapid-commit\n";
    if (nvram_matchi("dnsmasq_no_dns_rebind", 1)) out += "stop-dns-rebind\n";
    if (nvram_matchi("dnsmasq_add_mac", 1)) out += "add-mac\n";
    out += "dhcp-option=252,\"\\n\"\n";

    // Free text, appended as it is; it may override the lines above.
    const std::string options = nvram_safe_get("dnsmasq_options");
    for (const auto &[key, option, def] :
         {std::tuple{"dnsmasq_cachesize", "cache-size=", "1500"},
          std::tuple{"dnsmasq_forward_max", "dns-forward-max=", "150"}}) {
        if (options.find(option) != std::string::npos) continue;
        if (std::optional<std::string> n = number(key, nvram_default_get(key, def), INT32_MAX))
            out += std::string(option) + *n + "\n";
    }

    out += blocking_lines();

    out += options;
    if (!options.empty() && options.back() != '\n') out += "\n";
    return out;
}

bool write_dnsmasq_conf(const std::string &text) {
    if (write_file_atomic("/tmp/dnsmasq.conf", text) == 0) return true;
    perror("/tmp/dnsmasq.conf");
    return false;
}
