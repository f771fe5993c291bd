// The LAN bridge br0: its members, address, MAC and spanning tree.
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/types.h>
#include <vector>

#include "network/network.h"
#include "platform/hosts.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "wireless/wireless.h"

namespace {

constexpr char lan_bridge[] = "br0";

// Sets a MAC taken from the settings; one that does not parse is skipped.
void set_mac_setting(const std::string &ifname, const std::string &key) {
    std::string mac = nvram_safe_get(key);
    unsigned char bytes[6];
    if (!ether_atoe(mac, bytes)) {
        qz_loginfo("lan", "%s is no MAC, %s keeps its own", key.c_str(), ifname.c_str());
        return;
    }
    // The MAC is written back from its parsed bytes, so ifname gets a uniform text form and not
    // the raw setting.
    set_hwaddr(ifname, ether_etoa(bytes));
}

bool clone_mac_set(const char *key) {
    std::string mac = nvram_safe_get(key);
    return !mac.empty() && mac != "00:00:00:00:00:00";
}

// The radio's cloned MAC, set on wifi0.
void clone_radio_mac() {
    eval_va("ifconfig", "wifi0", "down");
    set_mac_setting("wifi0", "def_whwaddr");
}

} // namespace

void apply_bridge_stp(const std::string &bridge) {
    br_set_stp_state(bridge, getBridgeSTP(bridge));
}

// An interface with no bridged setting counts as bridged. One that is not bridged gets its own
// address and netmask from its settings instead of joining a bridge.
void attach_lan_interface(const std::string &ifname) {
    std::string bridged = nvram_nget("%s_bridged", ifname.c_str());
    if (bridged.empty() || bridged == "1") {
        br_add_interface(getBridge(ifname), ifname);
        return;
    }
    std::string addr = nvram_nget("%s_ipaddr", ifname.c_str());
    std::string mask = nvram_nget("%s_netmask", ifname.c_str());
    ifconfig(ifname, IFUP, addr.c_str(), mask.c_str());
    log_eval_va("gratarp", ifname);
}

// The order matters: the port settings are fixed first, then the old radio setup is removed, the
// bridge is made and its ports join. Only after that do the radios, the bridge MAC, the address
// and the routes follow, since they need the bridge to exist.
void start_lan() {
    // With these three off, frames that are only bridged between ports do not pass through
    // arptables, ip6tables or iptables.
    writeprocsysnet("bridge/bridge-nf-call-arptables", "0");
    writeprocsysnet("bridge/bridge-nf-call-ip6tables", "0");
    writeprocsysnet("bridge/bridge-nf-call-iptables", "0");
    // The kernel does not collect old neighbour entries while the table holds fewer than this
    // number, so a value of 1 lets ageing work on a nearly empty table.
    writeprocsysnet("ipv4/neigh/default/gc_thresh1", "1");
    writeprocsysnet("ipv4/neigh/default/gc_interval",
                    nvram_default_get("net.ipv4.neigh.default.gc_interval", "120"));

    const int brand = getRouterBrand();
    const std::string lan_ifnames = brand == 10511
                                        ? "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm"
                                        : "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";

    // The WAN port is never bridged; there is none without a wired WAN.
    std::string wan_ifname;
    // Cleared first, so it stays empty when a station or WET interface exists or the WAN is
    // disabled.
    nvram_set("wan_ifnames", "");
    if (getSTA().empty() && getWET().empty() && get_wan_proto() != wan_protocol::disabled) {
        wan_ifname = (brand == 10511 || brand == 11018) ? "ixp0" : "ixp1";
        // wan_ifname2 replaces the board's port: with ixp1 as the board's choice and wan_ifname2
        // "eth1", eth1 is the WAN and ixp1 can join the bridge.
        std::string over = nvram_safe_get("wan_ifname2");
        if (!over.empty()) wan_ifname = over;
        nvram_set("wan_ifnames", wan_ifname);
    }

    // Recorded only while empty, so a MAC given to ixp0 later does not replace the first one
    // stored.
    if (nvram_empty("et0macaddr")) {
        std::string mac;
        if (get_hwaddr("ixp0", mac)) nvram_set("et0macaddr", mac);
    }

    // The settings are compared first, so an ordinary restart with the same ports causes no
    // commit.
    if (nvram_safe_get("lan_ifname") != lan_bridge || nvram_safe_get("wan_ifname") != wan_ifname ||
        nvram_safe_get("lan_ifnames") != lan_ifnames) {
        nvram_set("lan_ifname", lan_bridge);
        nvram_set("wan_ifname", wan_ifname);
        nvram_set("lan_ifnames", lan_ifnames);
        nvram_async_commit();
    }

    // Radios are rebuilt from scratch further down.
    const std::string wdev = get_wdev().substr(0, 9);
    run_step("start_deconfigurewifi", start_deconfigurewifi);
    ifconfig(wdev, 0, nullptr, nullptr);
    if (!getSTA().empty()) nvram_set("wan_hwaddr", get_wan_mac());
    ifconfig(wdev, IFUP, nullptr, nullptr);

    br_add_bridge(lan_bridge);
    eval_va("ifconfig", lan_bridge, "promisc");
    apply_bridge_stp(lan_bridge);
    br_set_bridge_max_age(lan_bridge, getBridgeMaxAge(lan_bridge));
    br_set_bridge_forward_delay(lan_bridge, getBridgeForwardDelay(lan_bridge));
    // Ends an earlier ead before the loop below gathers the ports for the new one.
    killall("ead", SIGKILL);

    std::vector<std::string> ead_argv;
    const std::string stored_wan = nvram_safe_get("wan_ifname");
    for (const std::string &name : split_words(lan_ifnames)) {
        if (!ifexists(name)) continue;
        const bool wireless = name.starts_with("wlan");
        // This comes before the WAN check, so ead also listens on the WAN port. With only ixp0 and
        // ixp1 present, the command becomes "ead -d ixp0 -d ixp1 -B".
        if (!wireless && !name.starts_with("ra")) {
            ead_argv.push_back("-d");
            ead_argv.push_back(name);
        }
        fprintf(stderr, "check %s\n", name.c_str());
        // Without a wired WAN the stored name is empty and matches no port, so none is held back
        // here.
        if (name == stored_wan) continue;
        fprintf(stderr, "name=[%s] lan_ifname=[%s]\n", name.c_str(), lan_bridge);
        if (ifconfig(name, IFUP, "0.0.0.0", nullptr) != 0) continue;
        // Many Ethernet drivers refuse a new MAC while the interface is up, so wired ports go down
        // for these settings and come up again before they are attached.
        if (!wireless) eval_va("ifconfig", name, "down");
        set_numeric("lan", name, "mtu", getMTU(name));
        set_numeric("lan", name, "txqueuelen", getTXQ(name));
        std::string hwkey = name + "_hwaddr";
        if (!nvram_empty(hwkey)) set_mac_setting(name, hwkey);
        if (!wireless) eval_va("ifconfig", name, "up");
        attach_lan_interface(name);
    }
    if (!ead_argv.empty()) {
        // ead puts itself in the background (-B); never wait for it.
        ead_argv.insert(ead_argv.begin(), "ead");
        ead_argv.push_back("-B");
        pid_t pid;
        _evalpid(ead_argv, nullptr, 0, &pid);
    }

    ifconfig(lan_bridge, IFUP, nullptr, nullptr);
    eval_va("ifconfig", lan_bridge, "promisc");
    eval_va("ifconfig", "eth0:0", "down");

    if (nvram_matchi("mac_clone_enable", 1)) {
        if (clone_mac_set("def_whwaddr")) clone_radio_mac();
        if (clone_mac_set("def_hwaddr")) clone_radio_mac();
    }

    const std::string lan_ipaddr = nvram_safe_get("lan_ipaddr");
    const std::string lan_netmask = nvram_safe_get("lan_netmask");
    ifconfig(lan_bridge, IFUP, lan_ipaddr.c_str(), lan_netmask.c_str());

    run_step("start_configurewifi", start_configurewifi);
    // Stored after start_configurewifi, so the setting reflects the radios as they have just been
    // configured.
    nvram_set("sta_ifname", getSTA());

    apply_lan_mac(lan_bridge);
    // The address is set a second time because the radios and the bridge MAC were set up in
    // between; the bridge ends with the configured address whatever those steps did to it.
    ifconfig(lan_bridge, IFUP, lan_ipaddr.c_str(), lan_netmask.c_str());

    log_eval_va("gratarp", lan_bridge);

    const std::string gateway = nvram_safe_get("lan_gateway");
    if (gateway != "0.0.0.0" && !gateway.empty()) {
        if (valid_ipv4(gateway))
            eval_va("ip", "route", "add", "default", "via", gateway, "dev", lan_bridge);
        else
            qz_loginfo("lan", "lan_gateway \"%s\" is no address, no default route",
                       gateway.c_str());
    }

    ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0");
    route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0");

    run_step("start_set_routes", start_set_routes);
    // Spanning tree is applied again now that the ports and radios have been set up.
    apply_bridge_stp(lan_bridge);
    build_hosts_file();
}

// Works from the stored settings, not from the constant bridge name. When lan_ifname does not
// start with "br", it is only taken down and no members are touched.
void stop_lan() {
    const std::string lan = nvram_safe_get("lan_ifname");
    // The bridge must be down before br_del_bridge, because the kernel refuses to delete one that
    // is up.
    ifconfig(lan, 0, nullptr, nullptr);
    if (!lan.starts_with("br")) return;
    const std::string wan = nvram_safe_get("wan_ifname");
    for (const std::string &name : split_words(nvram_safe_get("lan_ifnames"))) {
        // start_lan never attached the WAN port, so it is left running here.
        if (name == wan || !ifexists(name)) continue;
        ifconfig(name, 0, nullptr, nullptr);
        br_del_interface(lan, name);
    }
    br_del_bridge(lan);
}
