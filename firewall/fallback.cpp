// The rule set loaded when the built one fails to load, for whatever reason:
// a router that iptables-restore left with its old tables (ACCEPT everywhere
// after a boot) would be open to the WAN. Only the LAN and the loopback may
// open connections to the router; replies to its own connections and to
// established forwarded ones still pass; nothing else is let in or through.
#include "firewall/firewall.h"
#include "platform/validate.h"

#include <cstdio>

std::string fallback_rules(const std::string &lan_if) {
    std::string text = "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD ACCEPT [0:0]\n:OUTPUT ACCEPT [0:0]\n"
                       "-A INPUT -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
                       "-A INPUT -i lo -j ACCEPT\n";
    if (valid_ifname(lan_if)) text += "-A INPUT -i " + lan_if + " -j ACCEPT\n";
    text += "-A INPUT -j DROP\n"
            "-A FORWARD -m state --state RELATED,ESTABLISHED -j ACCEPT\n"
            "-A FORWARD -j DROP\n"
            "COMMIT\n";
    return text;
}

void load_fallback_rules(const std::string &lan_if) {
    // Given on the standard input: it must not depend on /tmp being writable.
    const int status = eval_input({"iptables-restore"}, fallback_rules(lan_if));
    if (status == 0)
        qz_loginfo("firewall", "fallback rules loaded: closed to the WAN, open to %s",
                   valid_ifname(lan_if) ? lan_if.c_str() : "the loopback only");
    else
        qz_loginfo("firewall", "fallback rules failed to load too (status %d)", status);
    fprintf(stderr, "firewall: the rule set did not load; %s\n",
            status == 0 ? "fallback rules in place" : "fallback rules failed too");
}
