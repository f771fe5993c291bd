// The service set_routes: the default gateway, the user's static routes and
// policy rules, and the route scripts the DHCP clients leave under /tmp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char tag[] = "set_routes";
constexpr size_t entry_limit = 511;   // one static_route entry
constexpr size_t command_limit = 255; // its ip command
constexpr size_t script_limit = 64 * 1024;
constexpr char old_rules_file[] = "/tmp/pbr_old";

// Replaces the default route by one through `gateway`. Only an address does:
// an unset or unusable setting leaves the current default route in place.
void replace_default_route(const char *key, const std::string &gateway) {
    if (gateway.empty() || gateway == "0.0.0.0") return;
    if (!valid_ipv4(gateway)) {
        qz_log_left_out(tag, key, gateway, "no address; the default route stays");
        return;
    }
    delete_system_default_route();
    route_add("", 0, "0.0.0.0", gateway, "0.0.0.0");
}

const char *wan_gateway_key(wan_protocol proto) {
    if (proto == wan_protocol::pptp) return "pptp_get_ip";
    if (proto == wan_protocol::l2tp) return "l2tp_get_ip";
    return "wan_gateway";
}

// Fields 6 and on: the flag bit, field and ip word of each optional part, in
// the order they are appended.
constexpr ip_option route_options[] = {
    {0x1, 7, "src", ip_value::address, 0},
    {0x2, 8, "scope", ip_value::name_or_number, 255},
    {0x4, 9, "table", ip_value::name_or_number, UINT32_MAX},
    {0x8, 10, "mtu", ip_value::number, UINT32_MAX},
    {0x10, 11, "advmss", ip_value::number, UINT32_MAX},
};
constexpr unsigned table_flag = 0x4;

struct static_route {
    std::vector<std::string> argv; // the ip command
    std::string default_gateway;   // when set, the default route is replaced first
};

// The route of one entry. Nothing with `why` empty for an incomplete entry
// (skipped without a word), with `why` set for one that is unfit.
std::optional<static_route> read_static_route(std::string_view entry, std::string &why) {
    why.clear();
    if (entry.size() > entry_limit) {
        why = "longer than 511 characters";
        return std::nullopt;
    }
    const std::string dst = list_field(entry, 0), mask = list_field(entry, 1),
                      gateway = list_field(entry, 2), metric = list_field(entry, 3),
                      dev = list_field(entry, 4);
    if (dst.empty() || mask.empty() || gateway.empty() || metric.empty() || dev.empty())
        return std::nullopt;
    const std::optional<std::string> metric_text = decimal_text(metric, 0, UINT32_MAX);
    const std::optional<unsigned> flags = hex_flags(list_field(entry, 6));
    if (!valid_ipv4(dst) || !valid_ipv4(gateway))
        why = "destination or gateway is no address";
    else if (!valid_netmask(mask))
        why = "no netmask";
    else if (!metric_text)
        why = "metric is no number";
    else if (dev != "any" && !valid_ifname(dev))
        why = "no interface name";
    else if (!flags)
        why = "flags are not hexadecimal";
    if (!why.empty()) return std::nullopt;
    if (dst == "0.0.0.0" && gateway == "0.0.0.0") return std::nullopt;

    static_route route;
    if (dst == "0.0.0.0" && !(*flags & table_flag)) route.default_gateway = gateway;
    std::vector<std::string> &argv = route.argv;
    argv = {"ip", "route", "add", "to", dst + "/" + std::to_string(getmask(mask))};
    if (gateway != "0.0.0.0") argv.insert(argv.end(), {"via", gateway});
    if (dev != "any") argv.insert(argv.end(), {"dev", dev});
    if (*metric_text != "0") argv.insert(argv.end(), {"metric", *metric_text});
    if (!append_ip_options(argv, entry, *flags, route_options, why)) return std::nullopt;
    if (command_line(argv).size() > command_limit) {
        why = "its command is longer than 255 characters";
        return std::nullopt;
    }
    return route;
}

void add_static_routes() {
    const std::string routes = nvram_safe_get("static_route");
    for (std::string_view entry : split_blanks(routes)) {
        std::string why;
        std::optional<static_route> route = read_static_route(entry, why);
        if (!route) {
            if (!why.empty()) qz_log_left_out(tag, "static_route", entry, why.c_str());
            continue;
        }
        if (!route->default_gateway.empty())
            replace_default_route("static_route", route->default_gateway);
        qz_debug(0, "%s\n", command_line(route->argv).c_str());
        _evalpid(route->argv, nullptr, 0, nullptr);
    }
}

// The administration interface leaves the rules it replaced there, to be
// removed once. A file cut short could name other rules, so it is not used.
void remove_old_policy_rules() {
    if (!f_exists(old_rules_file)) return;
    std::string rules;
    bool cut = false;
    if (read_file_limited(old_rules_file, 64 * 1024, rules, &cut) && !cut)
        apply_policy_rules("del", rules);
    else
        qz_loginfo(tag, "%s is no regular file of at most 64 KiB, not used", old_rules_file);
    remove_file(old_rules_file);
}

// The DHCP clients' route scripts run as root, so only one that root alone
// can have written is run: read once and run as read, so nothing put in its
// place meanwhile runs instead.
void run_route_script(const char *path) {
    if (!f_exists(path)) return;
    std::string script;
    bool cut = false;
    if (!read_root_file(path, script_limit, script, &cut) || cut) {
        qz_loginfo(
            tag, "%s not run: no regular file of root's of at most 64 KiB that only root may write",
            path);
        return;
    }
    eval_va("sh", "-c", "--", script, path);
}

} // namespace

void start_set_routes() {
    replace_default_route("lan_gateway", nvram_safe_get("lan_gateway"));
    const wan_protocol proto = get_wan_proto();
    if (proto != wan_protocol::disabled) {
        const char *key = wan_gateway_key(proto);
        replace_default_route(key, nvram_safe_get(key));
    }
    add_static_routes();
    remove_old_policy_rules();
    apply_policy_rules("add", nvram_safe_get("pbr_rule"));
    run_route_script("/tmp/tvrouting");
    run_route_script("/tmp/udhcpstaticroutes");
}
