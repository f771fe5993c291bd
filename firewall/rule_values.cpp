// Checks of values before they are written into the rule file. A bad value
// costs only its own entry: iptables-restore would reject the whole table
// (and every later one) at its first bad line.
#include "firewall/firewall.h"
#include "platform/validate.h"

#include <cstdlib>

void fw_left_out(std::string_view key, std::string_view entry, const char *reason) {
    qz_log_left_out("firewall", key, entry, reason);
}

bool valid_ipv4_net(std::string_view text) {
    size_t slash = text.find('/');
    if (slash == std::string_view::npos) return valid_ipv4(text);
    std::string_view addr = text.substr(0, slash), len = text.substr(slash + 1);
    if (!valid_ipv4(addr)) return false;
    if (valid_netmask(len)) return true;
    return valid_unsigned(len) && len.size() <= 2 && std::atoi(std::string(len).c_str()) <= 32;
}

bool valid_port_pair(std::string_view first, std::string_view last) {
    std::string range(first);
    range += ':';
    range += last;
    return valid_port_range(range);
}

bool valid_protocol(std::string_view proto) {
    return proto == "tcp" || proto == "udp" || proto == "both";
}

bool valid_lan_prefix(std::string_view lan_prefix) {
    std::string addr(lan_prefix);
    addr += '1';
    return !lan_prefix.empty() && lan_prefix.back() == '.' && valid_ipv4(addr);
}
