// The WAN's DHCP client: the udhcpc command line, its stop, and the hooks
// that udhcpc reaches through /tmp/dhcpc and /tmp/dhcpc_tv (links to
// /sbin/rc, which run `dhcpc main <event>` / `dhcpc_tv main <event>`).
#include <sys/sysinfo.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firewall/firewall.h"
#include "network/dhcp_lease.h"
#include "network/network.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"
#include "services/dnsmasq.h"

namespace {

constexpr const char *wan_pidfile = "/var/run/udhcpc.pid";
constexpr const char *wan_script = "/tmp/dhcpc";
constexpr const char *expiry_file = "/tmp/udhcpc.expires";
constexpr int bad_event = 22;

// The lease end as uptime seconds. 64 bits: an infinite lease (4294967295)
// plus the uptime does not fit a 32-bit number.
void write_expiry(uint64_t lease) {
    if (write_file_atomic(expiry_file, std::to_string(lease + uptime_seconds())) != 0)
        perror(expiry_file);
}

// An -x option whose value udhcpc decodes as hexadecimal: a value that is not
// would make udhcpc refuse to start at all, so it is left out.
void add_hex_option(std::vector<std::string> &argv, const char *key, const char *code) {
    std::string value = nvram_safe_get(key);
    if (value.empty()) return;
    if (!valid_hex_text(value)) {
        qz_loginfo("udhcpc", "%s is not hexadecimal, option %s left out", key, code);
        return;
    }
    argv.insert(argv.end(), {"-x", std::string(code) + ":" + value});
}

std::string user_class_option(std::string_view user_class) {
    std::string option = "0x4d:";
    for (unsigned char byte : user_class)
        option += strprintf("%02X", static_cast<unsigned>(byte));
    return option;
}

} // namespace

// Marks the client's traffic on a VLAN WAN with the priority class.
void set_vlan_priority(const std::string &ifname) {
    for (const std::vector<std::string> &argv : vlan_priority_egress_maps(ifname))
        _evalpid(argv, nullptr, 0, nullptr);
    insmod(vlan_priority_modules);
    // Each rule deleted first, so that it is present once.
    auto once = [](const char *tool, const std::vector<std::string> &rule) {
        for (const char *op : {"-D", "-A"}) {
            std::vector<std::string> argv = {tool, "-t", "mangle", op};
            argv.insert(argv.end(), rule.begin(), rule.end());
            _evalpid(argv, nullptr, 0, nullptr);
        }
    };
    for (const std::vector<std::string> &rule : vlan_priority_marks(ifname))
        once("iptables", rule);
    if (nvram_match("ipv6_enable", "1")) {
        for (const std::vector<std::string> &rule : vlan_priority_marks(ifname))
            once("ip6tables", rule);
        once("ip6tables", vlan_priority_dhcpv6_rule(ifname));
    }
}

namespace {

// Made anew at every start: whatever another process put at the path is
// never what udhcpc runs.
void link_to_rc(const char *path) {
    if (replace_symlink("/sbin/rc", path) != 0) perror(path);
}

// ---- The dhcpc hook ---------------------------------------------------------

bool tunnel_over_dhcp() {
    const wan_protocol proto = get_wan_proto();
    return (proto == wan_protocol::pptp && nvram_matchi("pptp_use_dhcp", 1)) ||
           (proto == wan_protocol::l2tp && nvram_matchi("l2tp_use_dhcp", 1)) ||
           (proto == wan_protocol::pppoe_dual && nvram_matchi("pptp_use_dhcp", 1));
}

// Stores `value` in `key`; true when that changed it.
bool store_changed(const char *key, const std::string &value) {
    if (nvram_safe_get(key) == value) return false;
    nvram_set(key, value);
    return true;
}

// An event that cannot be applied changes nothing: the previous lease, its
// address, routes and rules stay as they are.
int refuse(const char *event, const char *why) {
    qz_loginfo("dhcpc", "%s refused: %s; nothing changed", event, why);
    return 1;
}

int dhcpc_deconfig() {
    const wan_serialized one_at_a_time;
    dhcp_lease lease = read_dhcp_lease();
    if (lease.interface.empty()) return refuse("deconfig", "no valid interface");
    eval_va("ifconfig", lease.interface, "0.0.0.0", "up");
    write_expiry(0);
    nvram_set("wan_ipaddr", "0.0.0.0");
    nvram_set("wan_netmask", "0.0.0.0");
    nvram_set("wan_gateway", "0.0.0.0");
    nvram_set("wan_get_dns", "");
    nvram_seti("wan_lease", 0);
    remove_file("/tmp/get_lease_time");
    remove_file("/tmp/lease_time");
    return 0;
}

// Host routes to every current DNS server through `gateway`, so that the
// tunnel server's name resolves before the tunnel exists.
void route_dns_servers(const std::string &ifname, const std::string &gateway) {
    for (const std::string &server : get_dns_list(0))
        route_add(ifname, 0, server, gateway, "255.255.255.255");
}

void keep_gateway_for_tunnel() {
    if (nvram_exists("wan_gateway"))
        nvram_set("wan_gateway_buf", nvram_safe_get("wan_gateway"));
    else
        nvram_unset("wan_gateway_buf");
}

// The tunnel server's address from its name; "" when it does not resolve.
std::string resolve_server(const char *name_key, const char *ip_key) {
    std::string address = getIPFromName(nvram_safe_get(name_key));
    if (!address.empty() && address != "0.0.0.0") nvram_set(ip_key, address);
    return nvram_safe_get(ip_key);
}

// After the lease has been stored and the interface addressed: complete the
// WAN, or route to the tunnel server and start the tunnel.
void dhcpc_complete(const std::string &ifname) {
    const wan_protocol proto = get_wan_proto();
    const std::string host_mask = "255.255.255.255";
    if (proto == wan_protocol::heartbeat) {
        for (int failures = 0; failures < 11;)
            if (route_del(ifname, 0, "", "", "") != 0) failures++;
        route_add(ifname, 0, "0.0.0.0", nvram_safe_get("wan_gateway"), "0.0.0.0");
        dns_to_resolv();
        start_firewall();
        stop_wland();
        start_wland();
        start_heartbeat_boot();
    } else if (proto == wan_protocol::pptp && nvram_matchi("pptp_use_dhcp", 1)) {
        std::string gateway = nvram_safe_get("wan_gateway");
        dns_to_resolv();
        route_dns_servers(ifname, gateway);
        route_add(ifname, 0, "0.0.0.0", gateway, "0.0.0.0");
        keep_gateway_for_tunnel();
        std::string server = resolve_server("pptp_server_name", "pptp_server_ip");
        if (nvram_match("wan_gateway", "0.0.0.0") || nvram_match("wan_netmask", "0.0.0.0"))
            route_add(ifname, 0, server, nvram_safe_get("wan_gateway_buf"), host_mask);
        else
            route_add(ifname, 0, server, gateway, nvram_safe_get("wan_netmask"));
    } else if (proto == wan_protocol::l2tp && nvram_matchi("l2tp_use_dhcp", 1)) {
        std::string gateway = nvram_safe_get("wan_gateway");
        dns_to_resolv();
        route_dns_servers(ifname, gateway);
        keep_gateway_for_tunnel();
        std::string server = resolve_server("l2tp_server_name", "l2tp_server_ip");
        route_del(ifname, 0, gateway, "", host_mask);
        route_add(ifname, 0, server, nvram_safe_get("wan_gateway_buf"), host_mask);
        start_firewall();
        start_l2tp_boot();
    } else if (proto == wan_protocol::pppoe_dual && nvram_matchi("pptp_use_dhcp", 1)) {
        dns_to_resolv();
        start_firewall();
        start_pppoe_dual(0);
    } else {
        wan_done(ifname);
    }
}

// bound and renew.
int dhcpc_lease_event(const char *event) {
    const wan_serialized one_at_a_time;
    dhcp_lease lease = read_dhcp_lease();
    if (const char *why = lease_refusal(lease)) return refuse(event, why);
    nvram_unset("dhcpc_done");
    if (get_wan_proto() == wan_protocol::iphone)
        stop_process("ipheth-loop", "IPhone Pairing Daemon");
    qz_system("/etc/cidrroute.sh /tmp/udhcpstaticroutes");

    bool tunnel = tunnel_over_dhcp();
    bool changed = false;
    std::string local_ip, local_subnet;
    if (lease.ip) {
        if (tunnel)
            local_ip = *lease.ip;
        else
            changed |= nvram_safe_get("wan_ipaddr") != *lease.ip;
        nvram_set("wan_ipaddr", *lease.ip);
    }
    if (lease.subnet) {
        if (tunnel)
            local_subnet = *lease.subnet;
        else
            changed |= store_changed("wan_netmask", *lease.subnet);
    }
    if (lease.router) changed |= store_changed("wan_gateway", *lease.router);
    bool dns_changed = lease.dns && store_changed("wan_get_dns", *lease.dns);
    if (lease.domain) changed |= store_changed("wan_get_domain", *lease.domain);
    if (lease.lease) {
        nvram_set("wan_lease", std::to_string(*lease.lease));
        write_expiry(*lease.lease);
    }

    if (!changed) {
        // New servers alone still have to reach the resolver and dnsmasq.
        if (dns_changed) {
            dns_to_resolv();
            restart_dnsmasq_on_change();
        }
        return 0;
    }

    // The firewall is not stopped here: flushing it would leave the router
    // unfiltered until wan_done rebuilds it, and that rebuild replaces every
    // table at once anyway.
    std::string address = tunnel ? local_ip : nvram_safe_get("wan_ipaddr");
    std::string mask = tunnel ? local_subnet : nvram_safe_get("wan_netmask");
    eval_va("ifconfig", lease.interface, address, "netmask", mask, "up");
    dhcpc_complete(lease.interface);
    nvram_set("dhcpc_done", "1");
    return 0;
}

int dhcpc_update() {
    const wan_serialized one_at_a_time;
    dhcp_lease lease = read_dhcp_lease();
    for (const std::string &name : lease.invalid)
        if (name == "ip" || name == "subnet") return refuse("update", "an invalid address or mask");
    if (lease.ip) {
        const std::optional<uint32_t> mask =
            parse_ipv4(lease.subnet ? *lease.subnet : nvram_safe_get("wan_netmask"));
        if (!mask || !valid_host_address(*parse_ipv4(*lease.ip), *mask))
            return refuse("update", "the address is no host address of its network");
    } else if (lease.subnet && *lease.subnet == "0.0.0.0") {
        return refuse("update", "a /0 mask");
    }
    bool changed = false;
    auto update = [&changed](const char *key, const std::optional<std::string> &value) {
        if (value) changed |= store_changed(key, *value);
    };
    update("wan_ipaddr", lease.ip);
    update("wan_netmask", lease.subnet);
    update("wan_gateway", lease.router);
    update("wan_get_dns", lease.dns);
    update("wan_get_domain", lease.domain);
    if (lease.lease) {
        update("wan_lease", std::to_string(*lease.lease));
        write_expiry(*lease.lease);
    }
    if (changed) set_host_domain_name();
    return 0;
}

// A mobile-broadband link came up: complete the WAN on its interface. As for
// a lease, the firewall is left in place until wan_done rebuilds it.
int dhcpc_mbim() {
    const wan_serialized one_at_a_time;
    wan_done(nvram_safe_get("wan_ifname"));
    nvram_set("dhcpc_done", "1");
    return 0;
}

bool has(std::string_view word, const char *part) {
    return word.find(part) != std::string_view::npos;
}

} // namespace

void start_dhcpc(const char *wan_ifname, const char *pidfile, const char *script) {
    std::string ifname = wan_ifname ? wan_ifname : "";
    std::string hostname = nvram_safe_get("wan_hostname");
    std::string vendorclass = nvram_safe_get("dhcpc_vendorclass");
    std::string userclass = nvram_safe_get("dhcp_userclass");
    std::string requestip = nvram_safe_get("dhcpc_requestip");
    link_to_rc(wan_script);
    // The WAN client is the one without a pid file of its own.
    bool wan_client = pidfile == nullptr;
    if (!pidfile) pidfile = wan_pidfile;
    if (!script) script = wan_script;

    for (const char *key :
         {"wan_get_dns", "wan_gateway", "wan_ipaddr", "wan_netmask", "wan_get_domain"})
        nvram_set(key, "");
    stop_process("udhcpc", "DHCP client");

    std::vector<std::string> argv = {"udhcpc", "-i",   ifname, "-p",    pidfile,
                                     "-s",     script, "-O",   "routes"};
    if (nvram_default_matchi("dhcpc_121", 1, 1))
        argv.insert(argv.end(), {"-O", "msstaticroutes", "-O", "staticroutes"});
    bool dhcp_auth = get_wan_proto() == wan_protocol::dhcp_auth;
    if (dhcp_auth) {
        add_hex_option(argv, "dhcp_authentication", "0x5a");
        add_hex_option(argv, "dhcp_clientid", "0x3d");
        if (!vendorclass.empty()) argv.insert(argv.end(), {"-V", vendorclass});
        if (!userclass.empty()) argv.insert(argv.end(), {"-x", user_class_option(userclass)});
    }
    if (wan_client) {
        if (!vendorclass.empty() && !dhcp_auth) argv.insert(argv.end(), {"-V", vendorclass});
        // udhcpc refuses to start on an -r that is no address, and prints only its usage.
        if (valid_ipv4(requestip))
            argv.insert(argv.end(), {"-r", requestip});
        else if (!requestip.empty())
            qz_loginfo("udhcpc", "dhcpc_requestip \"%s\" is no address, left out",
                       has_control_chars(requestip) ? "?" : requestip.c_str());
        if (!hostname.empty()) argv.insert(argv.end(), {"-x", "hostname:" + hostname});
    }

    if (nvram_match("wan_priority", "1") && isvlan(ifname)) set_vlan_priority(ifname);

    // udhcpc stays in the foreground until it has a lease; the WAN start must
    // not wait for the ISP, so the client is only launched here.
    pid_t pid = 0;
    _log_evalpid(argv, nullptr, 0, &pid);
}

void stop_dhcpc() {
    std::string text = read_file(wan_pidfile);
    chomp(text);
    std::optional<uint64_t> pid = parse_unsigned(text, INT32_MAX);
    // A stale or forged pid file must not make us signal init or a stranger.
    if (!pid || *pid <= 1 || !process_is(static_cast<pid_t>(*pid), "udhcpc")) return;
    qz_loginfo("udhcpc", "udhcp client process successfully stopped");
    signal_process(static_cast<int>(*pid), SIGTERM);
}

int dhcpc_main(int argc, char **argv) {
    if (check_action()) return -1;
    if (argc < 2 || !argv[1]) return bad_event;
    std::string_view event = argv[1];
    if (has(event, "deconfig")) {
        airbag_setpostinfo("dhcpc deconfig");
        return dhcpc_deconfig();
    }
    if (has(event, "bound")) {
        airbag_setpostinfo("dhcpc bound");
        return dhcpc_lease_event("bound");
    }
    if (has(event, "renew")) {
        airbag_setpostinfo("dhcpc renew");
        return dhcpc_lease_event("renew");
    }
    if (has(event, "update")) {
        airbag_setpostinfo("dhcpc update");
        return dhcpc_update();
    }
    if (has(event, "mbim")) {
        airbag_setpostinfo("dhcpc renew");
        return dhcpc_mbim();
    }
    return bad_event;
}

int dhcpc_tv_main(int argc, char **argv) {
    if (check_action()) return -1;
    if (argc < 2 || !argv[1]) return bad_event;
    std::string_view event = argv[1];
    if (has(event, "deconfig")) return 0;
    if (!has(event, "bound") && !has(event, "renew") && !has(event, "update")) return bad_event;

    dhcp_lease lease = read_dhcp_lease();
    std::string ip = lease.ip.value_or("");
    std::string subnet = lease.subnet.value_or("");
    std::string broadcast = get_broadcast(ip, subnet);
    nvram_set("tvnicaddr", ip);
    eval_va("ifconfig", lease.interface, ip, "netmask", subnet, "broadcast", broadcast,
            "multicast");
    qz_system("/etc/cidrroute.sh /tmp/tvrouting");
    return 0;
}
