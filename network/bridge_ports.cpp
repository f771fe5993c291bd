// The ports of the user's bridges (bridgesif): membership and the port
// settings (priority, hairpin mode, spanning tree, path cost), and the
// commands getbridge and setportprio.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char tag[] = "bridgesif";

struct port_setting {
    int field;
    const char *what;
    int max;
    int (*apply)(const std::string &bridge, const std::string &port, int value);
};
constexpr port_setting port_settings[] = {
    {2, "port priority", 65535, br_set_port_prio},
    {3, "hairpin mode", 1, br_set_port_hairpin},
    {4, "port spanning tree", 1, br_set_port_stp},
    {5, "path cost", 65535, br_set_path_cost},
};

// Each field present and a number; one that is not is left out, logged.
void apply_entry_settings(std::string_view entry, const std::string &bridge,
                          const std::string &port) {
    for (const port_setting &s : port_settings) {
        const std::string text = list_field(entry, s.field);
        if (text.empty()) continue;
        if (std::optional<std::string> number = decimal_text(text, 0, s.max))
            s.apply(bridge, port, std::stoi(*number));
        else
            qz_log_left_out(
                tag, "bridgesif", entry,
                (std::string(s.what) + " is no number up to " + std::to_string(s.max)).c_str());
    }
}

// Calls `f(entry, bridge, port)` for each entry up to the first without a
// bridge or an interface; entries naming no interface are left out, logged.
template <typename F> void for_each_bridge_port(F f) {
    const std::string list = nvram_safe_get("bridgesif");
    for (std::string_view entry : split_blanks(list)) {
        const std::string bridge = list_field(entry, 0), port = list_field(entry, 1);
        if (bridge.empty() || port.empty()) break;
        if (!valid_ifname(bridge) || !valid_ifname(port)) {
            qz_log_left_out(tag, "bridgesif", entry, "no interface name");
            continue;
        }
        if (f(entry, bridge, port)) break;
    }
}

} // namespace

void apply_port_settings(const std::string &bridge, const std::string &port,
                         const std::string &settings_of) {
    for_each_bridge_port([&](std::string_view entry, const std::string &, const std::string &p) {
        if (p == settings_of) apply_entry_settings(entry, bridge, port);
        return false;
    });
}

std::optional<std::string> find_bond_bridge(const std::string &ifname) {
    std::optional<std::string> found;
    for_each_bridge_port([&](std::string_view, const std::string &bridge, const std::string &p) {
        if (p == ifname) found = bridge;
        return found.has_value();
    });
    return found;
}

void start_bridgesif() {
    apply_bridge_stp("br0");
    for_each_bridge_port(
        [](std::string_view entry, const std::string &bridge, const std::string &port) {
            // The ports of EOP bridges are left to the tunnels that own them.
            if (bridge.starts_with("EOP")) return false;
            br_add_interface(bridge, port);
            apply_entry_settings(entry, bridge, port);
            return false;
        });
}

void stop_bridgesif() {
    for_each_bridge_port([](std::string_view, const std::string &bridge, const std::string &port) {
        if (ifexists(port)) br_del_interface(bridge, port);
        return false;
    });
}

int setportprio_main(int argc, char **argv) {
    if (argc < 3 || !argv[1] || !argv[2]) {
        fprintf(stderr, "syntax: setportprio [bridge] [ifname]\n");
        return -1;
    }
    const std::string bridge = argv[1], port = argv[2];
    if (!valid_ifname(bridge) || !valid_ifname(port)) {
        fprintf(stderr, "setportprio: no interface name\n");
        return -1;
    }
    apply_port_settings(bridge, port, port);
    return 0;
}

int getbridge_main(int argc, char **argv) {
    if (argc < 2 || !argv[1]) {
        fprintf(stderr, "syntax: getbridge [ifname]\n");
        return -1;
    }
    printf("%s\n", getBridge(argv[1]).c_str());
    return 0;
}
