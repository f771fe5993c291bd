// WAN face, station and client-bridge interfaces, bridge settings, interface
// MTU and queue length, interface existence and addresses, host and domain
// name, name resolution.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include <utility>

#include "platform/unique_fd.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "platform/wlutils.h"

namespace {

// The first radio main interface whose mode satisfies `want`.
template <typename Pred> std::string radio_with_mode(Pred want) {
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string ifname = "wlan" + std::to_string(i);
        // A radio switched off by its net mode is passed over even when its stored mode would
        // satisfy the predicate. The first match in index order wins, so wlan0 goes before wlan1.
        if (nvram_nmatch("disabled", "%s_net_mode", ifname.c_str())) continue;
        if (want(nvram_nget("%s_mode", ifname.c_str()))) return ifname;
    }
    return "";
}

// The "bridges" entry of `bridge`, or "".
std::string bridge_entry(const std::string &bridge) {
    for (const std::string &entry : split_words(nvram_safe_get("bridges"))) {
        std::string name = getentrybyidx_d(entry, 0, list_field_delims);
        // An entry without a name ends the search; entries after it are not looked at.
        if (name.empty()) break;
        if (name == bridge) return entry;
    }
    return "";
}

// Reads one numeric field of a bridge entry. Fewer than six digits keep std::stoi inside int
// (99999 is the largest value), and valid_unsigned has refused signs, blanks and empty text before
// it runs, so it cannot throw. Such texts give `def`.
int entry_number(const std::string &entry, int field, int def) {
    std::string v = getentrybyidx_d(entry, field, list_field_delims);
    return valid_unsigned(v) && v.size() < 6 ? std::stoi(v) : def;
}

// Matched by exact, case-sensitive comparison in parse_wan_proto; a word without a row here
// becomes wan_protocol::other.
constexpr std::pair<std::string_view, wan_protocol> wan_protocols[] = {
    {"disabled", wan_protocol::disabled},   {"dhcp", wan_protocol::dhcp},
    {"dhcp_auth", wan_protocol::dhcp_auth}, {"static", wan_protocol::static_ip},
    {"pppoe", wan_protocol::pppoe},         {"pppoe_dual", wan_protocol::pppoe_dual},
    {"pppoa", wan_protocol::pppoa},         {"pptp", wan_protocol::pptp},
    {"l2tp", wan_protocol::l2tp},           {"heartbeat", wan_protocol::heartbeat},
    {"3g", wan_protocol::mobile_3g},        {"iphone", wan_protocol::iphone},
    {"android", wan_protocol::android},
};

} // namespace

wan_protocol parse_wan_proto(std::string_view text) {
    for (const auto &[name, proto] : wan_protocols)
        if (name == text) return proto;
    return wan_protocol::other;
}

wan_protocol get_wan_proto() {
    return parse_wan_proto(nvram_safe_get("wan_proto"));
}

// For these protocols safe_get_wan_face answers with the ppp interface and not with the port or
// radio beneath it.
bool is_ppp_wan(wan_protocol proto) {
    return proto == wan_protocol::pppoe || proto == wan_protocol::pppoe_dual ||
           proto == wan_protocol::pptp || proto == wan_protocol::l2tp;
}

// The mode "wet" is absent here and has its own lookup in getWET, so safe_get_wan_face does not
// take a radio in that mode for the WAN.
std::string getSTA() {
    return radio_with_mode([](const std::string &mode) {
        return mode == "sta" || mode == "wdssta" || mode == "wdssta_mtik" || mode == "infra";
    });
}

std::string getWET() {
    return radio_with_mode([](const std::string &mode) { return mode == "wet"; });
}

std::string get_wdev() {
    return "wlan0";
}

// The order of the tests decides: a disabled WAN has no face, and a PPP session goes before a
// station radio because the session's own interface carries the traffic even when it runs over
// that radio. The configured port comes last.
std::string safe_get_wan_face() {
    const wan_protocol proto = get_wan_proto();
    if (proto == wan_protocol::disabled) return "";
    if (is_ppp_wan(proto)) {
        std::string ppp = nvram_safe_get("pppd_pppifname");
        return ppp.empty() ? "ppp0" : ppp;
    }
    std::string sta = getSTA();
    if (!sta.empty()) return sta;
    return nvram_safe_get("wan_ifname");
}

// Searches the port assignments for `ifname`. A port listed nowhere belongs to the LAN bridge,
// "br0" when that is unset, so the result is not empty even for an unknown interface.
std::string getBridge(const std::string &ifname) {
    for (const std::string &entry : split_words(nvram_safe_get("bridgesif"))) {
        std::string bridge = getentrybyidx_d(entry, 0, list_field_delims);
        std::string port = getentrybyidx_d(entry, 1, list_field_delims);
        // A pair lacking either half ends the search, and the default bridge below is returned.
        if (bridge.empty() || port.empty()) break;
        if (port == ifname) return bridge;
    }
    std::string lan = nvram_safe_get("lan_ifname");
    return lan.empty() ? "br0" : lan;
}

std::string getBridgeSTPType(const std::string &bridge) {
    std::string stp = getentrybyidx_d(bridge_entry(bridge), 1, list_field_delims);
    return stp.empty() ? "Off" : stp;
}

// An empty type field is read as "Off" by getBridgeSTPType and so gives 0; any other word counts
// as on.
int getBridgeSTP(const std::string &bridge) {
    return getBridgeSTPType(bridge) == "Off" ? 0 : 1;
}

int getBridgeMaxAge(const std::string &bridge) {
    // Field 5 of the entry, next to the forward delay in field 4. The fallbacks 20 and 15 are the
    // customary spanning tree times in seconds.
    return entry_number(bridge_entry(bridge), 5, 20);
}

int getBridgeForwardDelay(const std::string &bridge) {
    return entry_number(bridge_entry(bridge), 4, 15);
}

std::string getMTU(const std::string &ifname) {
    std::string v = nvram_nget("%s_mtu", ifname.c_str());
    return v.empty() ? "1500" : v;
}

std::string getTXQ(const std::string &ifname) {
    std::string v = nvram_nget("%s_txq", ifname.c_str());
    return v.empty() ? "1000" : v;
}

bool ifexists(std::string_view ifname) {
    // IFNAMSIZ includes the closing NUL, so with its value of 16 a name may have 15 characters.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
    // The copy supplies the closing NUL that a string_view does not promise. Index 0 is no
    // interface's index and means the lookup failed.
    return if_nametoindex(std::string(ifname).c_str()) != 0;
}

void set_host_domain_name() {
    std::string host = nvram_safe_get("wan_hostname");
    if (host.empty()) host = nvram_safe_get("router_name");
    std::string domain = nvram_safe_get("wan_domain");
    if (domain.empty()) domain = nvram_safe_get("wan_get_domain");
    // The length is passed along, so no NUL is needed. An empty name is skipped, which leaves the
    // kernel's current one in place.
    if (!host.empty()) sethostname(host.data(), host.size());
    if (!domain.empty()) setdomainname(domain.data(), domain.size());
}

bool get_ifdstaddr_ipv4(std::string_view ifname, std::string &addr) {
    if (ifname.empty() || ifname.size() >= IFNAMSIZ) return false;
    // The socket only serves as a handle for the ioctl; nothing is sent through it.
    UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    struct ifreq ifr = {};
    // Copying at most IFNAMSIZ - 1 bytes into the zeroed structure keeps the name NUL-terminated.
    ifname.copy(ifr.ifr_name, IFNAMSIZ - 1);
    if (ioctl(fd.get(), SIOCGIFDSTADDR, &ifr) < 0 || ifr.ifr_dstaddr.sa_family != AF_INET)
        return false;
    char buf[INET_ADDRSTRLEN];
    if (!inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(&ifr.ifr_dstaddr)->sin_addr, buf,
                   sizeof(buf)))
        return false;
    // Written only after every step has succeeded, so on failure the caller's `addr` keeps its old
    // text.
    addr = buf;
    return true;
}
