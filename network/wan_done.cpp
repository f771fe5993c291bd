// The WAN-up completion every protocol ends in: routes, resolver files, IPv6,
// then the services that follow the WAN address, restarted in a fixed order.
#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "firewall/firewall.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/user_scripts.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"
#include "services/dnsmasq.h"
#include "services/openvpn.h"
#include "services/routing_daemons.h"

namespace {

// A gateway outside the interface's network (ISPs that lease a /32 name one)
// is reached through a route to it on the device; without it the kernel
// refuses the default route.
void route_to_gateway(const std::string &ifname, const std::string &gateway) {
    std::optional<uint32_t> gw = parse_ipv4(gateway);
    std::optional<uint32_t> address = parse_ipv4(nvram_safe_get("wan_ipaddr"));
    std::optional<uint32_t> mask = parse_ipv4(nvram_safe_get("wan_netmask"));
    if (!gw || !address || !mask || (*gw & *mask) == (*address & *mask)) return;
    route_add(ifname, 0, gateway, "", "255.255.255.255");
}

void add_default_route(const std::string &ifname, wan_protocol proto) {
    if (proto == wan_protocol::disabled) return;
    std::string gateway =
        nvram_safe_get(proto == wan_protocol::pptp ? "pptp_get_ip" : "wan_gateway");
    if (gateway == "0.0.0.0") return;
    route_to_gateway(ifname, gateway);
    // A demand-dialled PPP link may not be ready yet.
    bool retry = (proto == wan_protocol::pppoe || proto == wan_protocol::pppoa ||
                  proto == wan_protocol::pppoe_dual) &&
                 nvram_matchi("ppp_demand", 1);
    // With retry set there are at most six attempts with five one-second pauses between them;
    // without it there is a single attempt. Giving up is silent and wan_done carries on.
    for (int attempt = 1;; attempt++) {
        if (route_add(ifname, 0, "0.0.0.0", gateway, "0.0.0.0") == 0) return;
        if (!retry || attempt >= 6) return;
        sleep(1);
    }
}

void tunnel_host_routes(wan_protocol proto) {
    const std::string mask = "255.255.255.255";
    // This is the value from before the current completion: wan_done stores the new wan_iface only
    // after the routes are done.
    std::string iface = nvram_safe_get("wan_iface");
    if (proto == wan_protocol::pptp) {
        // The deletions come before the addition, so if the tunnel address equals the gateway or
        // the server, its route is still there at the end.
        route_del(iface, 0, nvram_safe_get("wan_gateway"), "", mask);
        route_del(iface, 0, nvram_safe_get("pptp_server_ip"), "", mask);
        route_add(iface, 0, nvram_safe_get("pptp_get_ip"), "", mask);
    } else if (proto == wan_protocol::l2tp) {
        route_del(iface, 0, nvram_safe_get("wan_gateway"), "", mask);
        route_add(iface, 0, nvram_safe_get("l2tp_get_ip"), "", mask);
        // The L2TP server is pinned to the underlying link through the saved gateway; a host route
        // beats the default route, so the tunnel's own packets do not enter the tunnel.
        if (nvram_matchi("l2tp_use_dhcp", 1))
            route_add(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("l2tp_server_ip"),
                      nvram_safe_get("wan_gateway_buf"), mask);
    }
}

// Router advertisements are accepted although forwarding is on.
void accept_router_advertisements(const std::string &ifname) {
    // The name becomes part of a /proc path, so one that is not a valid interface name is skipped.
    if (valid_ifname(ifname)) writeprocsysnet("ipv6/conf/" + ifname + "/accept_ra", "2");
}

// Parses and reprints an IPv6 address, which yields nothing for malformed text, a "/64" suffix
// included. With host_one the last 16-bit group is set to 1, so a prefix ending in "::" comes back
// ending in "::1".
std::optional<std::string> ipv6_text(const std::string &text, bool host_one) {
    in6_addr address{};
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return std::nullopt;
    if (host_one) {
        address.s6_addr[14] = 0;
        address.s6_addr[15] = 1;
    }
    char out[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, &address, out, sizeof out)) return std::nullopt;
    return std::string(out);
}

void setup_ipv6(const std::string &ifname, wan_protocol proto) {
    if (nvram_match("ipv6_enable", "0")) return; // unset counts as enabled here
    // No device is named, so global addresses left by an earlier setup are not flushed from the
    // WAN alone.
    eval_va("ip", "-6", "addr", "flush", "scope", "global");
    // Without a WAN, the LAN interface takes its place for router advertisements and the default
    // route.
    std::string router_if = proto == wan_protocol::disabled ? nvram_safe_get("lan_ifname") : ifname;
    std::string lan_ifname = nvram_safe_get("lan_ifname");
    if (nvram_match("ipv6_typ", "ipv6native")) {
        accept_router_advertisements(router_if);
        std::optional<std::string> address = nvram_empty("ipv6_addr")
                                                 ? ipv6_text(nvram_safe_get("ipv6_prefix"), true)
                                                 : ipv6_text(nvram_safe_get("ipv6_addr"), false);
        // An address that does not parse is left out, but the default route below is still added.
        // A prefix length of 0, as when none is set, becomes 64.
        if (address) {
            int length = nvram_geti("ipv6_pf_len");
            eval_va("ip", "-6", "addr", "add",
                    *address + "/" + std::to_string(length == 0 ? 64 : length), "dev", lan_ifname);
        }
        // A lower metric wins in the kernel, so 2048 makes this a fallback behind any default
        // route with a smaller one.
        eval_va("ip", "route", "add", "::/0", "dev", router_if, "metric", "2048");
    } else if (nvram_match("ipv6_typ", "ipv6pd")) {
        accept_router_advertisements(ifname);
        eval_va("stopservice", "dhcp6c", "-f");
        eval_va("startservice", "dhcp6c", "-f");
        eval_va("ip", "route", "add", "::/0", "dev", router_if, "metric", "2048");
    } else if (nvram_match("ipv6_typ", "ipv6in4")) {
        // The old tunnel goes first, since this runs at each WAN completion and one may still be
        // standing.
        teardown_ipv6_tunnel(ifname);
        setup_ipv6in4_tunnel(ifname);
    }
    // Restarted for every ipv6_typ, after the addressing above is done.
    eval_va("stopservice", "dhcp6s", "-f");
    eval_va("startservice", "dhcp6s", "-f");
}

// The script text is kept in nvram, so it is written out as an executable file and run from there.
// An empty setting, or a /tmp/ppp that cannot be prepared, means nothing is run.
void run_pptp_customipup() {
    std::string script = nvram_safe_get("pptp_customipup");
    if (script.empty()) return;
    const std::string path = "/tmp/ppp/sh_pptp_customipup";
    if (!make_ppp_dir()) return;
    write_file_atomic(path, script, 0744);
    eval_va(path);
}

// The WAN address inside the LAN's subnet (or the LAN inside the WAN's):
// signalled on the LED.
void check_address_conflict(const std::string &wan_ip, wan_protocol proto) {
    if (wan_ip == "0.0.0.0" || proto == wan_protocol::disabled) return;
    std::optional<uint32_t> wan = parse_ipv4(wan_ip);
    std::optional<uint32_t> lan = parse_ipv4(nvram_safe_get("lan_ipaddr"));
    if (!wan || !lan) return;
    uint32_t wan_mask = parse_ipv4(nvram_safe_get("wan_netmask")).value_or(0);
    uint32_t lan_mask = parse_ipv4(nvram_safe_get("lan_netmask")).value_or(0);
    // XOR leaves the bits in which the two addresses differ; if none of them lies under a mask,
    // both are in that network. A difference of 0x00000113 is outside a /24 (0x100 remains) but
    // inside a /16 (0 remains), so one wide mask on either side is enough for a conflict.
    uint32_t differ = *wan ^ *lan;
    if ((differ & wan_mask) == 0 || (differ & lan_mask) == 0) eval_va("ledtool", "5");
}

// Stores the system uptime at the moment the WAN came up, not a duration; stop_wan removes the
// file.
void write_wan_uptime() {
    write_file_atomic("/tmp/.wanuptime", strprintf("%lu", uptime_seconds()));
}

} // namespace

// Runs after the interface has its address: old default routes out, new routes in, then resolver
// and IPv6, then the daemons, with wanup set at the very end. Later steps build on earlier ones,
// so the order matters. In test mode nothing is touched, not even the lock.
void wan_done(const std::string &ifname) {
    if (nvram_matchi("wan_testmode", 1)) {
        fprintf(stderr, "[WAN IF] testmode: skipping wan_done\n");
        return;
    }
    // Two completions at once would stop each other's daemons (dnsmasq among
    // them) and leave the settings of one with the routes of the other.
    const wan_serialized one_at_a_time;
    const wan_protocol proto = get_wan_proto();

    // L2TP has a second interface under the tunnel; its default route must go as well, or it would
    // compete with the one through the tunnel.
    if (proto == wan_protocol::l2tp) delete_default_routes(nvram_safe_get("wan_ifname"));
    delete_default_routes(ifname);
    if ((proto == wan_protocol::pppoe || proto == wan_protocol::pppoe_dual) && check_wan_link(1))
        delete_default_routes(nvram_safe_get("wan_ifname_1"));
    add_default_route(ifname, proto);
    tunnel_host_routes(proto);

    dns_to_resolv();
    setup_ipv6(ifname, proto);
    // The array order is the run order: upnpd is stopped before zebra and comes back only after
    // zebra is up again.
    static constexpr step routes_and_daemons[] = {
        {"start_set_routes", start_set_routes},
        {"stop_upnpd", stop_upnpd},
        {"stop_zebra", stop_zebra},
        {"start_zebra", start_zebra},
        {"start_upnpd", start_upnpd},
        {"stop_wland", stop_wland},
        {"start_wland", start_wland},
    };
    run_steps(routes_and_daemons);

    if (proto == wan_protocol::pptp) run_pptp_customipup();
    apply_bridge_stp(nvram_safe_get("lan_ifname"));

    std::string wan_ip = get_wan_ipaddr();
    check_address_conflict(wan_ip, proto);
    run_user_scripts(".ipup");

    // The LED is first set to 1, the value stop_wan also uses, and goes to 0 only when a WAN is
    // configured; a disabled WAN leaves it at 1.
    led_control(4, 1);
    if (proto != wan_protocol::disabled) {
        led_control(4, 0);
        qz_loginfo("wan", "WAN is up. IP: %s", wan_ip.c_str());
        if (proto == wan_protocol::mobile_3g) {
            static constexpr step redial[] = {{"stop_redial", stop_redial},
                                              {"start_redial", start_redial}};
            run_steps(redial);
        }
    }
    write_wan_uptime();
    // Must stay behind tunnel_host_routes, which works with the previous value. The new one is
    // what set_tvnicfrom reads at the next start.
    nvram_set("wan_iface", nvram_safe_get("wan_ifname"));

    static constexpr step restarts[] = {
        {"restart_dnsmasq", restart_dnsmasq_on_change},
        {"stop_openvpn_wandone", stop_openvpn_wandone},
        {"start_openvpn", start_openvpn},
        {"stop_openvpnserverwan", stop_openvpnserverwan},
        {"start_openvpnserverwan", start_openvpnserverwan},
        {"stop_dhcpfwd", stop_dhcpfwd},
        {"start_dhcpfwd", start_dhcpfwd},
        {"stop_radvd", stop_radvd},
        {"start_radvd", start_radvd},
    };
    run_steps(restarts);
    // On a DTAG VDSL line the IGMP proxy keeps running across the restart.
    if ((!nvram_matchi("dtag_vlan8", 1) && !nvram_matchi("dtag_bng", 1)) ||
        nvram_matchi("wan_vdsl", 0)) {
        run_step("stop_igmprt", stop_igmprt);
    }
    // start_wan already started the firewall before the link had its address; it is started again
    // here with address and routes in place.
    static constexpr step igmp_and_firewall[] = {
        {"start_igmprt", start_igmprt},
        {"start_duallink", start_duallink},
        {"start_firewall", start_firewall},
    };
    run_steps(igmp_and_firewall);

    // Needs an explicit 1, whereas setup_ipv6 also accepts an unset ipv6_enable.
    if (nvram_matchi("ipv6_enable", 1) && nvram_match("ipv6_typ", "ipv6in4")) {
        // An address that begins with "-" would be an option of wget's.
        const std::string url = nvram_safe_get("ipv6_tun_upd_url");
        if (url.empty() || url.front() == '-' || has_control_chars(url))
            qz_loginfo("wan", "ipv6_tun_upd_url is no address, the tunnel broker not told");
        else
            eval_va("wget", url, "-O", "/tmp/tunnelstat");
        if (nvram_matchi("wshaper_enable", 1)) {
            teardown_ipv6_tunnel(ifname);
            setup_ipv6in4_tunnel(ifname);
        }
    }
    run_step("start_wan_service", start_wan_service);
    // Set last, so a reader that sees 1 knows the steps above have been run; stop_wan sets it back
    // to 0 as its first change.
    nvram_seti("wanup", 1);
}
