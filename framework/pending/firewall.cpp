// Placeholders for routines the firewall build calls that other subsystems
// are still building: each writes nothing until its own file lands.
#include "firewall/firewall.h"
#include "framework/pending.h"
#include "platform/utils.h"

// Access restrictions: the step of the FORWARD builder.
void write_restrictions(const std::string &) {
    not_built("write_restrictions");
}
// The IPv6 rule set.
void build_ipv6_firewall(const std::string &) {
    not_built("build_ipv6_firewall");
}

// WAN face, station interface and interface test: built with the LAN and WAN
// utilities (platform/utils_wan.cpp). Until then the WAN face is the
// configured WAN port, or ppp0 for the PPP protocols.
#include "platform/nvram.h"
#include <net/if.h>
std::string safe_get_wan_face() {
    const std::string proto = nvram_safe_get("wan_proto");
    if (proto == "disabled") return "";
    if (proto == "pppoe" || proto == "pptp" || proto == "l2tp" || proto == "pppoe_dual")
        return "ppp0";
    return nvram_safe_get("wan_ifname");
}
std::string getSTA() {
    return "";
}
bool ifexists(std::string_view ifname) {
    return if_nametoindex(std::string(ifname).c_str()) != 0;
}
