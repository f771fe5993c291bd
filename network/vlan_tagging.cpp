// Tagged VLAN interfaces on a parent (vlan_tags): 802.1ad through ip, 802.1Q
// through vconfig, every egress class mapped to the entry's priority.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Creates and removes tagged VLAN interfaces from the vlan_tags setting. Start and stop both parse
// the setting afresh through read_vlan_tags, so stop removes what the setting names at that
// moment, not what an earlier start created. Each entry is checked in full before a command sees
// it, and its interface name is built once there for the later steps. Start brings each interface
// up right after creating it and ends by setting the routes.
constexpr char tag[] = "vlantagging";

struct vlan_tag {
    std::string parent, id, priority, name;
    bool ad; // 802.1ad (QinQ) rather than 802.1Q
};

// The entries up to the first without parent or id; unfit ones are left
// out, logged.
std::vector<vlan_tag> read_vlan_tags() {
    std::vector<vlan_tag> tags;
    const std::string list = nvram_safe_get("vlan_tags");
    for (std::string_view entry : split_blanks(list)) {
        vlan_tag t;
        t.parent = list_field(entry, 0);
        const std::string id = list_field(entry, 1), priority = list_field(entry, 2),
                          type = list_field(entry, 3);
        if (t.parent.empty() || id.empty()) break;
        std::optional<std::string> id_text = decimal_text(id, 0, 4094);
        std::optional<std::string> priority_text =
            decimal_text(priority.empty() ? "0" : priority, 0, 7);
        // The order of the tests matters: the last one dereferences id_text, which is known to be
        // set only because the earlier branch did not match.
        const char *why = nullptr;
        if (!valid_ifname(t.parent))
            why = "no interface name";
        else if (!id_text)
            why = "the VLAN id is no number up to 4094";
        else if (!priority_text)
            why = "the priority is no number up to 7";
        else if (!type.empty() && type != "0" && type != "1")
            why = "the type is neither 0 nor 1";
        else if (!valid_ifname(t.parent + "." + *id_text))
            why = "the VLAN's name would be longer than 15 characters";
        if (why) {
            qz_log_left_out(tag, "vlan_tags", entry, why);
            continue;
        }
        t.id = *id_text;
        t.priority = *priority_text;
        t.name = t.parent + "." + t.id;
        t.ad = type == "1";
        tags.push_back(t);
    }
    return tags;
}

void create_ad(const vlan_tag &t) {
    std::vector<std::string> argv = {"ip",      "link", "add",  "link",          t.parent,
                                     "name",    t.name, "type", "vlan",          "proto",
                                     "802.1ad", "id",   t.id,   "egress-qos-map"};
    // All eight classes get the same priority: for 3 the words run from "0:3" to "7:3".
    for (int k = 0; k < 8; k++)
        argv.push_back(std::to_string(k) + ":" + t.priority);
    _evalpid(argv, nullptr, 0, nullptr);
}

void create_q(const vlan_tag &t) {
    // This makes vconfig name the interface parent.id, as in "eth0.5", which is what t.name
    // expects. The type applies to all later adds and other code sets another one, so it is set
    // before each add.
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD");
    eval_va("vconfig", "add", t.parent, t.id);
    for (int k = 0; k < 8; k++)
        eval_va("vconfig", "set_egress_map", t.name, std::to_string(k), t.priority);
}

// A bridged VLAN comes up without an address (its bridge gets it later);
// another gets its own.
void bring_up(const vlan_tag &t) {
    const std::string bridged = nvram_nget("%s_bridged", t.name.c_str());
    // An unset value counts as bridged.
    if (bridged.empty() || bridged == "1") {
        ifconfig(t.name, IFUP, "0.0.0.0", nullptr);
        return;
    }
    const std::string address = nvram_nget("%s_ipaddr", t.name.c_str());
    const std::string mask = nvram_nget("%s_netmask", t.name.c_str());
    if (valid_ipv4(address) && valid_netmask(mask)) {
        ifconfig(t.name, IFUP, address.c_str(), mask.c_str());
    } else {
        qz_loginfo(tag, "%s_ipaddr/%s_netmask are no address and netmask, %s comes up without",
                   t.name.c_str(), t.name.c_str(), t.name.c_str());
        ifconfig(t.name, IFUP, nullptr, nullptr);
    }
}

} // namespace

void start_vlantagging() {
    const std::vector<vlan_tag> tags = read_vlan_tags();
    // The 802.1ad interfaces come first so that an 802.1Q entry can use one as its parent:
    // eth0.100 has to exist before eth0.100.5 is added to it.
    for (bool ad : {true, false}) {
        for (const vlan_tag &t : tags) {
            if (t.ad != ad) continue;
            if (ad)
                create_ad(t);
            else
                create_q(t);
            bring_up(t);
        }
    }
    // Routes may name the new interfaces as their device, so they are set once all of them exist.
    run_step("start_set_routes", start_set_routes);
}

void stop_vlantagging() {
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD");
    const std::vector<vlan_tag> tags = read_vlan_tags();
    // The reverse of the start: inner 802.1Q interfaces go before the 802.1ad ones that may carry
    // them.
    for (bool ad : {false, true}) {
        for (const vlan_tag &t : tags) {
            // An interface that was never created, or that a duplicate entry has already removed,
            // is passed over.
            if (t.ad != ad || !ifexists(t.name)) continue;
            if (ad)
                eval_va("ip", "link", "delete", t.name);
            else
                eval_va("vconfig", "rem", t.name);
        }
    }
}
