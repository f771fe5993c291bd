// Checks of values before they are written into the rule file. A bad value
// costs only its own entry: iptables-restore would reject the whole table
// (and every later one) at its first bad line.
#include "firewall/firewall.h"
#include "platform/validate.h"

void fw_left_out(std::string_view key, std::string_view entry, const char *reason) {
    qz_log_left_out("firewall", key, entry, reason);
}

std::optional<std::string> ipv4_net_text(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        if (valid_ipv4(text)) return std::string(text);
        return std::nullopt;
    }
    std::string_view addr = text.substr(0, slash), len = text.substr(slash + 1);
    if (!valid_ipv4(addr)) return std::nullopt;
    if (valid_netmask(len)) return std::string(text);
    // iptables reads the prefix length with base 0 too: "/010" would be /8.
    std::optional<std::string> bits = decimal_text(len, 0, 32);
    if (!bits) return std::nullopt;
    return std::string(addr) + "/" + *bits;
}

std::optional<std::string> port_pair_text(std::string_view first, std::string_view last) {
    std::string range(first);
    range += ':';
    range += last;
    return port_range_text(range);
}

std::optional<std::string> host_number_text(std::string_view text) {
    return decimal_text(text, 1, 254);
}

bool valid_protocol(std::string_view proto) {
    return proto == "tcp" || proto == "udp" || proto == "both";
}

bool valid_lan_prefix(std::string_view lan_prefix) {
    std::string addr(lan_prefix);
    addr += '1';
    return !lan_prefix.empty() && lan_prefix.back() == '.' && valid_ipv4(addr);
}

std::string dmz_host_address(const std::string &lan_prefix) {
    std::optional<std::string> host = host_number_text(fw_get("dmz_ipaddr"));
    if (!host || !valid_lan_prefix(lan_prefix)) return "";
    return lan_prefix + *host;
}
