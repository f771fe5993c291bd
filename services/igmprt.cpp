// The multicast proxy (igmpproxy, running as "igmprt"): upstream on the WAN,
// downstream on the LAN and on every own network with multicast switched on.
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"

namespace {

// Builds the proxy's configuration from the settings and starts the daemon on it. The WAN
// interface passes through build_conf, which writes one upstream, then the LAN, then the remaining
// interfaces, and counts the downstreams as it goes. That count comes back with the text and
// decides whether a process is started.
const char *const tag = "igmprt";
const char *const conf_path = "/tmp/igmpproxy.conf";

// An IPTV feed on an interface of its own (tvnicfrom) is the upstream then.
bool alternative_upstream() {
    // This exclusion has to come first: with dtag_bng, dtag_vlan8 and wan_vdsl all 1 on pppoe, the
    // next test would otherwise answer true.
    if (nvram_matchi("dtag_bng", 1) && nvram_matchi("wan_vdsl", 1) &&
        nvram_match("wan_proto", "pppoe"))
        return false;
    if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("wan_vdsl", 1)) return true;
    if (!nvram_exists("tvnicfrom")) return false;
    for (const char *proto : {"pptp", "l2tp", "pppoe_dual", "dhcp_auth"})
        if (nvram_match("wan_proto", proto)) return true;
    return false;
}

struct proxy_conf {
    std::string text;
    // Raised only by add_downstream; disabled interfaces do not count, since a proxy without a
    // receiving side has nothing to forward to.
    int downstreams = 0;
};

void add_downstream(proxy_conf &c, const std::string &ifname) {
    c.text += strprintf("phyint %s downstream  ratelimit 0  threshold 1\n", ifname.c_str());
    ++c.downstreams;
}

void add_disabled(proxy_conf &c, const std::string &ifname) {
    c.text += strprintf("phyint %s disabled\n", ifname.c_str());
}

proxy_conf build_conf(const std::string &wan) {
    proxy_conf c;
    const std::string tvnic = nvram_safe_get("tvnicfrom");
    const std::string lan = nvram_safe_get("lan_ifname");
    // Both conditions must hold. A feed interface that aux_ifname refuses falls back to the WAN as
    // upstream, so the file still gets exactly one.
    if (alternative_upstream() && aux_ifname(tag, "tvnicfrom", tvnic)) {
        c.text = strprintf("quickleave\nphyint %s upstream  ratelimit 0  threshold 1 altnet "
                           "0.0.0.0/0\n",
                           tvnic.c_str());
        add_disabled(c, wan);
    } else {
        c.text =
            strprintf("quickleave\nphyint %s upstream  ratelimit 0  threshold 1\n", wan.c_str());
    }
    if (aux_ifname(tag, "lan_ifname", lan)) {
        if (nvram_matchi("block_multicast", 0)) {
            add_downstream(c, lan);
        } else {
            add_disabled(c, lan);
            add_disabled(c, lan + ":0");
        }
    }
    for (const std::string &x : split_words(getIfLists())) {
        if (x == wan || x == lan || x == tvnic || !aux_ifname(tag, "interface", x)) continue;
        // A bridged port is served through its bridge, so its own multicast flag is ignored and it
        // is written as disabled.
        const bool own_network = nvram_nmatch("0", "%s_bridged", x.c_str()) || isbridge(x);
        if (own_network && nvram_nmatch("1", "%s_multicast", x.c_str()))
            add_downstream(c, x);
        else
            add_disabled(c, x);
    }
    c.text += "phyint lo disabled\n";
    return c;
}

} // namespace

void start_igmprt() {
    const std::string wan = safe_get_wan_face();
    if (nvram_match("wan_proto", "disabled") || wan.empty()) return;
    if (!aux_ifname(tag, "wan interface", wan)) return;
    const proxy_conf c = build_conf(wan);
    if (write_file_atomic(conf_path, c.text) != 0) return;
    // With block_multicast 1 and one own network at multicast 1, the count is 1 and the proxy
    // still starts. A running process is left as it is, so call stop_igmprt first when a new
    // configuration must take effect.
    if (c.downstreams > 0 && pidof("igmprt") <= 0)
        _log_evalpid({"igmprt", conf_path}, nullptr, 0, nullptr);
}

void stop_igmprt() {
    stop_process("igmprt", "multicast daemon");
}
