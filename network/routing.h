// Static and policy routing, bridges, VLANs and bonding: the routines their
// source files share inside the network subsystem.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ---- Settings lists (list_values.cpp) --------------------------------------------
// Field n (from 0) of an entry of static_route, pbr_rule, bridges, bridgesif,
// vlan_tags or bondings; "" when missing.
std::string list_field(std::string_view entry, int n);
// A field of flag bits in hexadecimal, up to 8 digits ("" is none set).
std::optional<unsigned> hex_flags(std::string_view text);

// ---- Values of ip route and ip rule commands (list_values.cpp) -------------------
// What a field holds, as ip parses that argument.
enum class ip_value {
    address,        // a dotted quad
    prefix,         // "all", an address or address/length
    number,         // decimal, up to the field's maximum
    name_or_number, // a name (rt_tables, rt_scopes, protocols ...) or a number
    tos,            // one byte in hexadecimal, as ip reads it
    mark,           // mark[/mask], each decimal or 0x-hexadecimal
    realms,         // [source/]destination realm, each a name or a number
    ifname,         // an interface name
    port_range,     // a port or "low-high"
};
// The argument ip is to get for `text`, or nothing when ip would read the
// text as something else (or an option) or not at all.
std::optional<std::string> ip_value_text(ip_value kind, std::string_view text, uint64_t max);
// An optional part of a command: its flag bit, the entry field holding it,
// the ip word before it and what that field holds.
struct ip_option {
    unsigned flag;
    int field;
    const char *word;
    ip_value kind;
    uint64_t max;
};
// Appends word and value of each option whose bit is in `flags` and whose
// field of `entry` is set, in the order given. False with `why` when a value
// is unfit.
bool append_ip_options(std::vector<std::string> &words, std::string_view entry, unsigned flags,
                       std::span<const ip_option> options, std::string &why);

// ---- Policy rules (policy_rules.cpp) ---------------------------------------------
// `action` "add" or "del" for every entry of `rules` (the pbr_rule format).
void apply_policy_rules(const std::string &action, const std::string &rules);

// ---- Bridge ports (bridge_ports.cpp) ---------------------------------------------
// Applies the port settings (priority, hairpin, STP, path cost) of every
// bridgesif entry whose interface is `settings_of` to `port` on `bridge`.
void apply_port_settings(const std::string &bridge, const std::string &port,
                         const std::string &settings_of);
// The bridge bridgesif assigns to `ifname`, or nothing.
std::optional<std::string> find_bond_bridge(const std::string &ifname);

// ---- Network interfaces' sysfs (hotplug_net.cpp) -----------------------------------
// Writes `value` as lower-case hexadecimal to /sys/class/net/<ifname>/<attribute>;
// nothing when it cannot be opened.
void write_sysfs_net(const char *attribute, unsigned long value, const std::string &ifname);
