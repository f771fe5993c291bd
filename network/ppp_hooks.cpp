// The PPP daemon's up and down hooks (/tmp/ppp/ip-up and ip-down, links to
// /sbin/rc): `ipup main` and `ipdown main` with pppd's hook arguments and
// environment.
//
// The peer and the access concentrator choose most of that environment, so
// every value is checked for what it becomes (an interface name, an address,
// a number, a line of text) before it reaches the store, an interface, a
// route or a file; a bad value counts as missing and is logged by name.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/user_scripts.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"
#include "services/ddns.h"

namespace {

constexpr int bad_call = EINVAL;

void log_invalid(const char *name) {
    qz_loginfo("pppd", "invalid %s from the PPP peer ignored", name);
}

// The variable without blanks, at most 127 characters; nothing when unset,
// empty or refused by `valid` (logged).
template <typename Check> std::optional<std::string> peer_value(const char *name, Check valid) {
    const char *raw = getenv(name);
    if (!raw) return std::nullopt;
    std::string v;
    for (const char *p = raw; *p; p++)
        if (*p != ' ' && *p != '\t') v += *p;
    if (v.size() > 127) v.resize(127);
    if (v.empty()) return std::nullopt;
    if (valid(v)) return v;
    log_invalid(name);
    return std::nullopt;
}

std::optional<std::string> peer_address(const char *name) {
    return peer_value(name, [](const std::string &v) { return valid_ipv4(v); });
}

// A name the peer shows (access concentrator, service): one line of text.
std::optional<std::string> peer_text(const char *name) {
    const char *raw = getenv(name);
    if (!raw || !*raw) return std::nullopt;
    std::string v(raw);
    if (v.size() <= 255 && !has_control_chars(v)) return v;
    log_invalid(name);
    return std::nullopt;
}

// The PPP interface from IFNAME; "" (logged) when it is no interface name.
std::string ppp_ifname() {
    const char *raw = getenv("IFNAME");
    std::string v = raw ? raw : "";
    if (valid_ifname(v)) return v;
    log_invalid("IFNAME");
    return "";
}

void store_local_address(const std::string &ifname, const std::string &local, wan_protocol proto) {
    ifconfig(ifname, IFUP, local.c_str(), "255.255.255.255");
    if (proto != wan_protocol::pppoe && proto != wan_protocol::pppoe_dual &&
        proto != wan_protocol::pptp && proto != wan_protocol::l2tp)
        return;
    nvram_set("wan_ipaddr_buf", nvram_safe_get("wan_ipaddr"));
    if (proto == wan_protocol::pptp) {
        nvram_set("pptp_get_ip", local);
    } else if (proto == wan_protocol::l2tp) {
        nvram_set("l2tp_get_ip", local);
    } else {
        nvram_set("wan_ipaddr", local);
        nvram_set("wan_netmask", "255.255.255.255");
    }
}

void store_dns() {
    std::string dns;
    for (const char *name : {"DNS1", "DNS2"})
        if (std::optional<std::string> server = peer_address(name)) strspcattach(dns, *server);
    nvram_set("wan_get_dns", dns);
}

void store_link_details() {
    if (std::optional<std::string> ac = peer_text("AC_NAME")) nvram_set("ppp_get_ac", *ac);
    if (std::optional<std::string> srv = peer_text("SRV_NAME")) nvram_set("ppp_get_srv", *srv);
    if (std::optional<std::string> mtu =
            peer_value("MTU", [](const std::string &v) { return valid_unsigned(v, 65535); }))
        nvram_set("wan_run_mtu", *mtu);
}

// ---- Down hook ----------------------------------------------------------------

// The physical link's default route back, for the tunnels.
void restore_tunnel_routes(wan_protocol proto) {
    const std::string wan_ifname = nvram_safe_get("wan_ifname");
    const std::string gateway_buf = nvram_safe_get("wan_gateway_buf");
    if (proto == wan_protocol::l2tp) {
        nvram_set("wan_get_dns", "");
        dns_to_resolv();
        route_del(wan_ifname, 0, nvram_safe_get("l2tp_server_ip"), gateway_buf, "255.255.255.255");
        nvram_set("wan_gateway", gateway_buf);
        route_add(wan_ifname, 0, "0.0.0.0", gateway_buf, "0.0.0.0");
    } else if (proto == wan_protocol::pptp) {
        route_del(wan_ifname, 0, "0.0.0.0", "", "0.0.0.0");
        nvram_set("wan_gateway", gateway_buf);
        route_add(wan_ifname, 0, "0.0.0.0", gateway_buf, "0.0.0.0");
        const std::string out = nvram_safe_get("pptp_ifname");
        if (!valid_ifname(out)) {
            qz_loginfo("pppd", "pptp_ifname is no interface name, no masquerading");
            return;
        }
        // Deleted first: a repeated down hook leaves the rule in place once.
        eval_va_silence("iptables", "-t", "nat", "-D", "POSTROUTING", "-o", out, "-j",
                        "MASQUERADE");
        eval_va("iptables", "-t", "nat", "-A", "POSTROUTING", "-o", out, "-j", "MASQUERADE");
    }
}

// A byte count from the environment: a non-negative 64-bit decimal, 0 when
// missing or not one (logged).
int64_t peer_count(const char *name) {
    const char *raw = getenv(name);
    if (!raw) return 0;
    std::optional<uint64_t> n = parse_unsigned(raw, INT64_MAX);
    if (n) return static_cast<int64_t>(*n);
    log_invalid(name);
    return 0;
}

// A stored total; a value that is no 64-bit decimal starts again from 0.
int64_t stored_count(const char *key) {
    const std::string v = nvram_safe_get(key);
    const bool negative = !v.empty() && v[0] == '-';
    std::optional<uint64_t> n = parse_unsigned(negative ? v.substr(1) : v, INT64_MAX);
    if (!n) return 0;
    return negative ? -static_cast<int64_t>(*n) : static_cast<int64_t>(*n);
}

void add_count(const char *key, const char *variable) {
    int64_t total = stored_count(key);
    int64_t more = peer_count(variable);
    // Saturates rather than wrapping into a negative total.
    total = total > INT64_MAX - more ? INT64_MAX : total + more;
    nvram_set(key, strprintf("%lld", static_cast<long long>(total)));
}

void count_traffic() {
    add_count("ppp_byte_in", "BYTES_RCVD");
    add_count("ppp_byte_out", "BYTES_SENT");
    // A clock not yet set reads a time before the firmware existed.
    const long long now = static_cast<long long>(time(nullptr));
    nvram_set("ppp_byte_stamp", strprintf("%lld", now <= 1087818159 ? 0LL : now));
    nvram_async_commit();
}

} // namespace

int ipup_main(int argc, char **argv) {
    if (check_action()) return -1;
    if (argc < 2 || !argv[1]) return bad_call;
    const std::string link = argv[1];
    if (link == "wwan0" && argc >= 3 && argv[2] && std::string(argv[2]) == "fastpath") {
        wan_done("wwan0");
        return 0;
    }
    const std::string ifname = ppp_ifname();
    if (ifname.empty()) return bad_call;
    if (!valid_ifname(link)) {
        qz_loginfo("pppd", "invalid interface argument ignored, nothing changed");
        return bad_call;
    }

    stop_process("listen", "activity listener");
    nvram_set("wan_iface", ifname);
    if (int error = append_to_file(ppp_link_file, link)) return error;

    const wan_protocol proto = get_wan_proto();
    nvram_set("pppd_pppifname", ifname);
    if (proto == wan_protocol::pppoe || proto == wan_protocol::pppoe_dual)
        nvram_set("pppoe_ifname", ifname);

    if (std::optional<std::string> local = peer_address("IPLOCAL"))
        store_local_address(ifname, *local, proto);
    if (std::optional<std::string> remote = peer_address("IPREMOTE")) {
        nvram_set("wan_gateway", *remote);
        // PPTP's default route comes from wan_done, through pptp_get_ip.
        if (proto != wan_protocol::pptp) {
            // The physical link's default route gives way to the link's.
            route_del(nvram_safe_get("wan_ifname"), 0, "0.0.0.0", "", "0.0.0.0");
            route_add(ifname, 0, "0.0.0.0", *remote, "0.0.0.0");
        }
    }
    store_dns();
    store_link_details();
    wan_done(ifname);
    return 0;
}

int ipdown_main(int, char **) {
    if (check_action()) return -1;
    // Run once: the LED call between two runs changes nothing a script sees.
    run_user_scripts(".ipdown");
    led_control(4, 1);
    static constexpr step stops[] = {{"stop_ddns", stop_ddns}, {"stop_ntpc", stop_ntpc}};
    run_steps(stops);
    remove_file(ppp_link_file);

    const wan_protocol proto = get_wan_proto();
    restore_tunnel_routes(proto);
    nvram_set("pppoe_ifname", "");
    nvram_set("pppd_pppifname", "");
    if (nvram_matchi("ppp_traffic", 1)) count_traffic();

    if (nvram_matchi("ppp_demand", 1) && is_ppp_wan(proto)) {
        stop_process("listen", "activity listener");
        const std::string lan = nvram_safe_get("lan_ifname");
        if (valid_ifname(lan)) log_eval_va("listen", lan);
    }
    return 1;
}
