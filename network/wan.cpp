// The WAN connection start shared by wan_boot and wan_redial, and its stop.
#include <algorithm>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "firewall/firewall.h"
#include "network/network.h"
#include "network/wan_steps.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"
#include "services/openvpn.h"

namespace {

// An all-zero MAC counts as unset, the same as an empty one, so a zeroed def_hwaddr does not
// switch cloning on.
bool mac_is_set(const std::string &mac) {
    return !mac.empty() && mac != "00:00:00:00:00:00";
}

// Works on its own copy and applies MAC_ADD n times; the caller's string and the nvram value
// behind it stay as they were.
std::string added(std::string mac, int n) {
    for (int i = 0; i < n; i++)
        MAC_ADD(mac);
    return mac;
}

// The MAC the WAN link gets: a cloned one, the wireless client's, or the
// derived WAN MAC.
std::string choose_wan_mac(wan_protocol proto, const std::string &wclient,
                           const std::string &link) {
    // Cloning comes first and needs both the flag and a usable address; with the flag on but
    // def_hwaddr empty or zero, the choice falls through to the cases below.
    if (nvram_matchi("mac_clone_enable", 1) && mac_is_set(nvram_safe_get("def_hwaddr")))
        return nvram_safe_get("def_hwaddr");
    // The wireless client's MAC matters only if the WAN runs over that client: it is the link
    // itself, or a PPP protocol is in use.
    if (!wclient.empty() && (wclient == link || is_ppp_wan(proto))) {
        if (nvram_matchi("port_swap", 1)) {
            std::string et1 = nvram_safe_get("et1macaddr");
            // With swapped ports the base is et1macaddr stepped twice; if that is empty,
            // et0macaddr is stepped three times instead.
            return et1.empty() ? added(nvram_safe_get("et0macaddr"), 3) : added(et1, 2);
        }
        if (getRouterBrand() == 48409) return nvram_safe_get("pci/1/1/macaddr");
        return added(getSystemMac(), 2);
    }
    return get_wan_mac();
}

void set_wan_mac(wan_protocol proto, const std::string &wclient, const std::string &link,
                 const std::string &wan_face) {
    const std::string mac = choose_wan_mac(proto, wclient, link);
    // A disabled WAN keeps the MAC it has. This return comes before the checks, so an unusable
    // address is not logged for it either.
    if (proto == wan_protocol::disabled) return;
    unsigned char bytes[6];
    if (!ether_atoe(mac, bytes)) {
        qz_loginfo("wan", "WAN MAC \"%s\" is no MAC, %s keeps its own", mac.c_str(), link.c_str());
        return;
    }
    if (std::all_of(bytes, bytes + 6, [](unsigned char b) { return b == 0; })) {
        perror("Write WAN mac fail : \n");
        return;
    }
    // The address is written only to a wired WAN: not when a wireless client carries the link, not
    // to the bridge br0 and not to wwan0. The link is taken down for the change and left down
    // here; start_wan raises it later with IFUP.
    if (wclient.empty() && wan_face != "br0" && wan_face != "wwan0") {
        eval_va("ifconfig", link, "down");
        set_hwaddr(link, ether_etoa(bytes));
    }
}

// Clamps wan_mtu by protocol (written back only when it changes); returns it.
int apply_mtu_policy(wan_protocol proto) {
    // The stored value is kept aside so that nvram is written only on a real change. PPPoE with
    // mtu_enable 0 becomes 1492 and turns the flag on; with the flag on, 1500 is cut to 1492 and
    // 500 raised to 576. PPTP and L2TP ignore the flag: 1500 becomes 1460 and 1000 becomes 1200.
    // Other protocols get 1500 with the flag off, and with it on only the lower bound of 576.
    const int stored = nvram_geti("wan_mtu");
    const bool mtu_off = nvram_geti("mtu_enable") == 0;
    int mtu = stored;
    if (proto == wan_protocol::pppoe || proto == wan_protocol::pppoe_dual) {
        if (mtu_off) {
            nvram_seti("mtu_enable", 1);
            mtu = 1492;
        } else {
            mtu = std::clamp(mtu, 576, 1492);
        }
    } else if (proto == wan_protocol::pptp || proto == wan_protocol::l2tp) {
        mtu = std::clamp(mtu, 1200, 1460);
    } else if (mtu_off) {
        mtu = 1500;
    } else {
        mtu = std::max(mtu, 576);
    }
    if (mtu != stored) nvram_seti("wan_mtu", mtu);
    return mtu;
}

// If the interface's MAC cannot be read, the wan_hwaddr recorded earlier stays.
void record_wan_hwaddr(const std::string &ifname) {
    std::string mac;
    if (get_hwaddr(ifname, mac)) nvram_set("wan_hwaddr", mac);
}

void set_tvnicfrom() {
    if (nvram_matchi("pptp_iptv", 1))
        nvram_set("tvnicfrom", nvram_safe_get("wan_iface"));
    else
        nvram_unset("tvnicfrom");
}

// Host routes to every current DNS server through `gateway`, added or removed.
void dns_host_routes(const std::string &ifname, const std::string &gateway, bool add) {
    for (const std::string &server : get_dns_list(0)) {
        if (add)
            route_add(ifname, 0, server, gateway, "255.255.255.255");
        else
            route_del(ifname, 0, server, gateway, "255.255.255.255");
    }
}

void start_wan_pppoe_dual(const std::string &pppbase, const std::string &sta, int redial) {
    set_tvnicfrom();
    // With DHCP under the PPP session this function only starts the client and returns; the static
    // addressing, routes and firewall start below belong to the other case.
    if (nvram_matchi("pptp_use_dhcp", 1)) {
        // PPPoE follows from the DHCP hook once the link has its lease.
        nvram_set("wan_get_dns", "");
        start_dhcpc(pppbase.c_str(), nullptr, nullptr);
        return;
    }
    const std::string phys = !sta.empty() ? sta : nvram_safe_get("wan_iface");
    const std::string addr = nvram_safe_get("wan_ipaddr_static");
    const std::string mask = nvram_safe_get("wan_netmask_static");
    ifconfig(phys, IFUP, addr.c_str(), mask.c_str());
    dns_to_resolv();
    const std::string gateway = nvram_safe_get("pptp_wan_gateway_static");
    // The DNS servers get host routes of their own before the default route through this gateway
    // is deleted, so they stay reachable over the physical link without it.
    dns_host_routes(phys, gateway, true);
    route_del(phys, 0, "0.0.0.0", gateway, "0.0.0.0");
    run_step("start_firewall", start_firewall);
    step_call("start_pppoe_dual", start_pppoe_dual, redial);
}

void start_wan_pptp(const std::string &sta, int redial) {
    set_tvnicfrom();
    static constexpr step clear_links[] = {{"stop_dhcpc", stop_dhcpc},
                                           {"stop_pppoe", stop_pppoe},
                                           {"stop_vpn_modules", stop_vpn_modules}};
    // Whatever an earlier start left on the link is cleared on a redial too, before options are
    // written or pppd is started.
    run_steps(clear_links);
    const std::string user = nvram_safe_get("ppp_username").substr(0, 79);
    const std::string pass = nvram_safe_get("ppp_passwd").substr(0, 79);
    // A redial skips the modules, the secrets and the forwarding switch and relies on what the
    // first start left in place. Any failure to write options or secrets ends the start before
    // pppd runs; the secrets are not attempted if the options failed. User and password were cut
    // to 79 characters above, so both files carry the same user name.
    if (redial != 1) {
        run_step("start_pppmodules", start_pppmodules);
        insmod("gre");
        insmod("pptp");
        if (!step_call("write_pptp_options", write_pptp_options, nvram_safe_get("pptp_server_name"),
                       user) ||
            !write_ppp_secrets(user, pass))
            return;
        if (writeproc("/proc/sys/net/ipv4/ip_forward", "1") != 0)
            perror("/proc/sys/net/ipv4/ip_forward");
    }
    const std::string phys = !sta.empty() ? sta : nvram_safe_get("wan_ifname");
    nvram_set("pptp_ifname", phys);
    if (nvram_matchi("pptp_use_dhcp", 1)) {
        nvram_set("wan_get_dns", "");
        // The flag is cleared before the client starts; a 1 left from an earlier lease would end
        // the wait below at once.
        nvram_unset("dhcpc_done");
        start_dhcpc(phys.c_str(), nullptr, nullptr);
        // Polls once a second for up to 60 seconds. Running out of time is no error: the start
        // goes on with whatever pptp_server_ip holds.
        for (int i = 0; i < 60 && !nvram_matchi("dhcpc_done", 1); i++)
            sleep(1);
        run_step("stop_dhcpc", stop_dhcpc);
        // The options are written again, on a redial as well, this time with the server's address
        // in place of its name.
        if (!step_call("write_pptp_options", write_pptp_options, nvram_safe_get("pptp_server_ip"),
                       user))
            return;
    } else {
        const std::string addr = nvram_safe_get("wan_ipaddr");
        const std::string mask = nvram_safe_get("wan_netmask");
        ifconfig(phys, IFUP, addr.c_str(), mask.c_str());
        dns_to_resolv();
        const std::string gateway = nvram_safe_get("pptp_wan_gateway");
        const std::string server =
            resolve_tunnel_server(phys, gateway, nvram_safe_get("pptp_server_name"));
        nvram_set("pptp_server_ip", server);
        if (gateway != "0.0.0.0") route_add(phys, 0, server, gateway, "255.255.255.255");
    }
    log_eval_va("pppd", "file", "/tmp/ppp/options.pptp");
    if (nvram_matchi("ppp_demand", 1)) {
        // On a demand link a start asked for through action_service dials at once, and the request
        // is cleared so that it does not dial again. Otherwise listen is run on the LAN interface.
        if (nvram_match("action_service", "start_pptp") ||
            nvram_match("action_service", "start_l2tp")) {
            run_step("start_force_to_dial", start_force_to_dial);
            nvram_unset("action_service");
        } else {
            log_eval_va("listen", nvram_safe_get("lan_ifname"));
        }
    }
    static constexpr step restarts[] = {{"stop_wland", stop_wland},
                                        {"stop_firewall", stop_firewall},
                                        {"start_firewall", start_firewall},
                                        {"start_wland", start_wland}};
    run_steps(restarts);
}

void start_wan_l2tp(const std::string &pppbase, int redial) {
    set_tvnicfrom();
    if (nvram_matchi("l2tp_use_dhcp", 1)) {
        // L2TP follows from the DHCP hook once the link has its lease.
        nvram_set("wan_get_dns", "");
        start_dhcpc(pppbase.c_str(), nullptr, nullptr);
        return;
    }
    step_call("start_l2tp", start_l2tp, redial);
}

void start_wan_static(const std::string &wan_face) {
    const std::string addr = nvram_safe_get("wan_ipaddr");
    const std::string mask = nvram_safe_get("wan_netmask");
    ifconfig(wan_face, IFUP, addr.c_str(), mask.c_str());
    // A static address needs no lease or session, so the WAN is completed right here, once the
    // address is on the interface; the ARP announcement follows it.
    wan_done(wan_face);
    log_eval_va("gratarp", wan_face);
}

} // namespace

// Adds host routes to the DNS servers and a default route, looks the name up, then removes them in
// reverse order. Nothing added here is meant to outlast the call, so a caller that needs to reach
// the server afterwards must add its own route, as start_wan_pptp does.
std::string resolve_tunnel_server(const std::string &ifname, const std::string &gateway,
                                  const std::string &name) {
    // The server name resolves through the WAN link for the moment.
    dns_host_routes(ifname, gateway, true);
    route_add(ifname, 0, "0.0.0.0", gateway, "0.0.0.0");
    const std::string server = getIPFromName(name);
    route_del(ifname, 0, "0.0.0.0", gateway, "0.0.0.0");
    dns_host_routes(ifname, gateway, false);
    return server;
}

bool is_station_wan() {
    return !getSTA().empty();
}

// Prepares the link in a fixed order (firewall, reset, MAC, MTU, up) and then hands over to the
// protocol's own start. A redial of 1 lets those starts skip setup already done. Static and
// disabled WANs call wan_done within this call; the DHCP ones only start their client here.
void start_wan(int redial) {
    const std::string wan_face = safe_get_wan_face();
    const wan_protocol proto = get_wan_proto();
    const std::string sta = getSTA();
    const bool station = !sta.empty();

    // A wireless client interface may appear late; it gets up to 10 seconds, after which the start
    // goes on regardless.
    if (station)
        for (int i = 0; i < 10 && !ifexists(sta); i++)
            sleep(1);
    rmmod("n_hdlc");
    const std::string wan_ifname = nvram_safe_get("wan_ifname");
    if (wan_face != "wwan0" && !wan_ifname.empty())
        eval_va("ifconfig", wan_ifname, "allmulti", "promisc");
    // Runs before the link is given IFUP further down, so the firewall start precedes the traffic.
    start_firewall();
    if (nvram_matchi("wan_testmode", 1)) {
        fprintf(stderr, "[SERVICE WAN] testmode\n");
        // Test mode forces the full start even when called as a redial; wan_done then returns
        // early for the same setting.
        redial = 0;
    }
    if ((!nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 1)) ||
        nvram_matchi("wan_vdsl", 0))
        stop_igmprt();

    const std::string pppbase = station ? sta : nvram_safe_get("wan_ifname");
    // For PPP protocols the work is done on the interface beneath the session, since the ppp
    // interface comes only with pppd.
    const std::string link = is_ppp_wan(proto) ? pppbase : wan_face;
    ifconfig(link, 0, nullptr, nullptr);

    const std::string wclient = station ? sta : getWET();
    set_wan_mac(proto, wclient, link, wan_face);

    const int mtu = apply_mtu_policy(proto);
    std::string link_mtu = getMTU(link);
    // Only a non-PPP link takes the policy's MTU, and only if it is not 1500: 1400 replaces the
    // getMTU value, while 1500 leaves it alone. For PPP the policy value is meant for the session,
    // not for the link under it.
    if (!is_ppp_wan(proto) && mtu != 1500) link_mtu = std::to_string(mtu);
    set_numeric("wan", link, "mtu", link_mtu);
    set_numeric("wan", wan_face, "txqueuelen", getTXQ(wan_face));

    // A disabled WAN still goes through wan_done, which also restarts LAN-side services such as
    // dnsmasq; it returns before the link is raised.
    if (proto == wan_protocol::disabled) {
        record_wan_hwaddr(link);
        wan_done(wan_face);
        return;
    }

    ifconfig(link, IFUP, nullptr, nullptr);
    if (nvram_match("wl0_mode", "infra")) {
        eval_va("wl", "infra", "0");
        eval_va("wl", "ssid", nvram_safe_get("wl0_ssid"));
    }
    set_host_domain_name();
    nvram_set("pppd_pppifname", "");

    if (proto == wan_protocol::pppoe)
        start_wan_pppoe(pppbase, redial);
    else if (proto == wan_protocol::pppoe_dual)
        start_wan_pppoe_dual(pppbase, sta, redial);
    else if (proto == wan_protocol::dhcp || proto == wan_protocol::dhcp_auth ||
             proto == wan_protocol::heartbeat)
        start_dhcpc(wan_face.c_str(), nullptr, nullptr);
    else if (proto == wan_protocol::pptp)
        start_wan_pptp(sta, redial);
    else if (proto == wan_protocol::l2tp)
        start_wan_l2tp(pppbase, redial);
    else
        start_wan_static(wan_face);

    // A ppp interface has no hardware address, so the MAC recorded is that of wan_ifname.
    record_wan_hwaddr(wan_face.starts_with("ppp") ? nvram_safe_get("wan_ifname") : wan_face);
    if (proto == wan_protocol::l2tp) {
        delete_default_routes(wan_face);
    }
    apply_bridge_stp("br0");
}

void start_wan_boot() {
    start_wan(0);
}
void start_wan_redial() {
    start_wan(1);
}

// Takes the WAN down from the outside in: the up state is withdrawn, then the services that use
// the WAN stop, then the IPv6 tunnel, then the link daemons, and the interface goes last. The
// interface name is read first, before any step can change the settings it comes from.
void stop_wan() {
    const std::string wan_face = safe_get_wan_face();
    nvram_set("wanup", "0");
    led_control(4, 1);
    remove_file("/tmp/.wanuptime");

    static constexpr step services[] = {{"stop_openvpnserverwan", stop_openvpnserverwan},
                                        {"stop_openvpn_wandone", stop_openvpn_wandone},
                                        {"stop_dhcpfwd", stop_dhcpfwd},
                                        {"stop_firewall", stop_firewall}};
    static constexpr step links[] = {
        {"stop_pppoe", stop_pppoe}, {"stop_pppoe_dual", stop_pppoe_dual}, {"stop_l2tp", stop_l2tp},
        {"stop_dhcpc", stop_dhcpc}, {"stop_heartbeat", stop_heartbeat},   {"stop_pptp", stop_pptp},
        {"stop_ntpc", stop_ntpc},   {"stop_redial", stop_redial}};
    run_steps(services);
    step_call("teardown_ipv6_tunnel", teardown_ipv6_tunnel, wan_face);
    run_steps(links);

    nvram_set("wan_get_dns", "");
    nvram_set("pppd_pppifname", "");
    if (wan_face.empty()) return; // no WAN (an empty store, "disabled"): nothing to take down
    // The first call drops address and flags, the second sets the interface down explicitly.
    ifconfig(wan_face, 0, nullptr, nullptr);
    eval_va("ifconfig", wan_face, "down");
}
