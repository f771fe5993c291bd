// The qos service: the class tree on the WAN and IMQ devices, the filters
// and mangle rules that fill it; the fast path stays off while it shapes.
#include <exception>

#include "firewall/firewall.h"
#include "firewall/qos.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

std::string qos_ifaces;

namespace {

// The WAN interface as the class tree takes it: "xx" for none, and for the
// LAN bridge (a WAN in the LAN bridge has no device of its own to shape).
std::string tree_wan_device() {
    const std::string wan = safe_get_wan_face();
    if (wan.empty() || wan == "br0") return "xx";
    if (valid_ifname(wan)) return wan;
    qz_loginfo("qos", "WAN interface \"%s\" is no interface name; only the IMQ side is shaped",
               wan.c_str());
    return "xx";
}

// A line rate: decimal kbit/s, at least 1 and at most 100 Gbit/s.
bool read_rate(const char *key, long &rate) {
    const std::string text = nvram_safe_get(key);
    if (std::optional<uint64_t> n = parse_unsigned(text, 100000000); n && *n > 0) {
        rate = static_cast<long>(*n);
        return true;
    }
    qz_loginfo("qos", "%s \"%s\" is no rate in kbit/s; nothing is shaped", key, text.c_str());
    return false;
}

void prepare_imq(const std::string &dev) {
    if (!ifexists(dev)) return;
    ifconfig(dev, 0, nullptr, nullptr);
    set_numeric("qos", dev, "mtu", "1500");
    set_numeric("qos", dev, "txqueuelen", "30");
    ifconfig(dev, IFUP, nullptr, nullptr);
}

void shape() {
    const std::string wan = tree_wan_device();
    if (!nvram_match("tcp_congestion_control", "bbr")) writeprocsysnet("core/default_qdisc", "sfq");
    if (!nvram_matchi("wshaper_enable", 1)) {
        run_step("start_sfe", start_sfe);
        return;
    }
    run_step("stop_sfe", stop_sfe);
    const bool wan_mode = nvram_match("wshaper_dev", "WAN");
    if (wan_mode && (get_wan_proto() == wan_protocol::disabled || count_client_bridges() != 0))
        return;
    writeproc("/sys/fast_classifier/skip_to_bridge_ingress", "1");
    if (nvram_safe_get("wshaper_downlink").empty() || nvram_safe_get("wshaper_uplink").empty())
        return;
    long downlink = 0, uplink = 0;
    if (!read_rate("wshaper_downlink", downlink) || !read_rate("wshaper_uplink", uplink)) return;
    const int mtu = get_mtu_val();
    const std::string aqd = nvram_safe_get("svqos_aqd");

    insmod("imq ipt_IMQ xt_IMQ sch_red sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq");
    if (aqd == "codel") insmod("sch_codel");
    if (aqd == "fq_codel") insmod("sch_fq_codel");
    if (aqd == "pie") insmod("sch_pie");
    prepare_imq("imq0");
    const std::string type = nvram_geti("qos_type") == 0 ? "htb" : "hfsc";
    if (wan_mode) {
        if (ifexists("imq1")) ifconfig("imq1", 0, nullptr, nullptr);
        init_qos(type, uplink, downlink, wan, mtu, "imq0", aqd, nullptr);
    } else {
        prepare_imq("imq1");
        init_qos(type, uplink, downlink, wan, mtu, "imq0", aqd, "imq1");
    }
    build_qos_rules();
    raise_qos_interfaces();
    qos_ifaces.clear();
    nvram_set("qos_done", "1");
    run_firewall_scripts();
}

} // namespace

int count_client_bridges() {
    int count = 0;
    for (const std::string &name : split_words(getIfList("")))
        if (nvram_match(name + "_mode", "wet")) ++count;
    return count;
}

void raise_qos_interfaces() {
    for (const std::string &name : split_words(qos_ifaces))
        if (!is_mac80211(name)) ifconfig(name, IFUP, nullptr, nullptr);
    // Taking a device down dropped the routes through it. set_routes belongs
    // to the network subsystem, above this one: its own process does it.
    eval_va("startservice", "set_routes", "-f");
}

void start_qos() {
    try {
        shape();
    } catch (const std::exception &e) {
        qz_loginfo("qos", "QoS start failed: %s", e.what());
    }
    qos_ifaces.clear();
}

void stop_qos() {
    try {
        nvram_set("qos_done", "0");
        deinit_qos(tree_wan_device(), "imq0", "imq1");
        std::string names;
        for (const char *prefix :
             {"ixp", "eth", "imq", "ppp", "tun", "tap", "vlan", "wlan", "wl", "ra", "rb"})
            for (const std::string &name : split_words(getIfList(prefix)))
                list_append_unique(names, name);
        for (const std::string &name : split_words(names))
            if (ifexists(name))
                _evalpid({"tc", "qdisc", "del", "dev", name, "root"}, ">/dev/null", 0, nullptr);
        for (const char *sw : {"bridge/bridge-nf-call-arptables", "bridge/bridge-nf-call-ip6tables",
                               "bridge/bridge-nf-call-iptables"})
            writeprocsysnet(sw, "0");
        rmmod("xt_IMQ ipt_IMQ imq sch_codel sch_fq_codel sch_fq_codel_fast sch_cake sch_red "
              "sch_hfsc sch_htb sch_sfq sch_tbf sch_cbq");
    } catch (const std::exception &e) {
        qz_loginfo("qos", "QoS stop failed: %s", e.what());
    }
}
