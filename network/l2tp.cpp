// The L2TP link: xl2tpd.conf, /tmp/ppp/options.l2tp, the secrets, xl2tpd and
// the dial through its control FIFO, and the stop.
//
// xl2tpd.conf has no quoting: a value with a line break would add a field
// (another pppoptfile, another server), so the server must be a host name or
// dotted quad and no value may hold a control character. The dial is written
// to the FIFO without blocking: a dead xl2tpd never hangs the caller.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char xl2tpd_conf[] = "/tmp/xl2tpd/xl2tpd.conf";
constexpr char l2tp_options[] = "/tmp/ppp/options.l2tp";
constexpr char l2tp_control[] = "/var/run/xl2tpd/l2tp-control";

const char *yes_no(const char *key) {
    return nvram_matchi(key, 0) ? "no" : "yes";
}

// The address l2tp_server_name resolves to through l2tp_wan_gateway, for a
// link on a static address.
void route_to_server(const std::string &base, const std::string &server) {
    const std::string addr = nvram_safe_get("wan_ipaddr");
    const std::string mask = nvram_safe_get("wan_netmask");
    ifconfig(base, IFUP, addr.c_str(), mask.c_str());
    dns_to_resolv();
    const std::string gateway = nvram_safe_get("l2tp_wan_gateway");
    nvram_set("l2tp_server_ip", resolve_tunnel_server(base, gateway, server));
    if (gateway != "0.0.0.0")
        route_add(base, 0, nvram_safe_get("l2tp_server_ip"), gateway, "255.255.255.255");
}

// The user as xl2tpd.conf's "name" line, or no line: the file has no
// quoting, and ';' starts a comment. pppd gets the user from options.l2tp.
std::string name_line(const std::string &user) {
    if (user.find(';') == std::string::npos && user.find_first_of(" \t") != 0 &&
        (user.empty() || user.back() != ' '))
        return "name = " + user + "\n";
    qz_loginfo("xl2tpd", "ppp_username cannot be written to xl2tpd.conf, its name line left out");
    return "";
}

bool write_xl2tpd_conf(const std::string &server, const std::string &server_ip,
                       const std::string &user) {
    std::string c = strprintf("[global]\nport = 1701\ndebug avp = no\ndebug network = no\n"
                              "debug packet = no\ndebug state = no\ndebug tunnel = no\n"
                              "[lac %s]\nlns = %s\nrequire chap = %s\nrefuse pap = %s\n"
                              "redial = yes\nredial timeout = 15\nrequire authentication = %s\n",
                              server.c_str(), server_ip.c_str(), yes_no("l2tp_req_chap"),
                              yes_no("l2tp_ref_pap"), yes_no("l2tp_req_auth"));
    c += name_line(user);
    c += "pppoptfile = /tmp/ppp/options.l2tp\nlength bit = yes\n";
    if (write_file_atomic(xl2tpd_conf, c, 0600) == 0) return true;
    perror(xl2tpd_conf);
    return false;
}

bool write_l2tp_options(const std::string &user) {
    std::string o;
    const std::string mtu = nvram_safe_get("wan_mtu");
    if (nvram_matchi("mtu_enable", 1) && valid_unsigned(mtu, 65535) && std::stoi(mtu) > 0)
        o += "mtu " + mtu + "\nmru " + mtu + "\n";
    o += "defaultroute\nusepeerdns\nuser " + ppp_quoted(user, '\'') + "\n";
    if (nvram_matchi("ppp_demand", 1))
        o += strprintf("idle %lld\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\n"
                       "connect true\nktune\n",
                       nvram_geti("ppp_idletime") * 60LL);
    else
        run_step("start_redial", start_redial);
    o += "default-asyncmap\ncrtscts\nnopcomp\nrefuse-eap\nnoaccomp\n";
    o += nvram_matchi("l2tp_encrypt", 0) ? "nomppe\nnoccp\n"
                                         : "mppe required,stateless\nrequire-mschap-v2\n";
    o += "novj\nnobsdcomp\nnodeflate\nlcp-echo-failure 12\nlcp-echo-interval 30\n"
         "lcp-echo-adaptive\nlock\nnoauth\n";
    if (nvram_matchi("ipv6_enable", 1)) o += "+ipv6\n";
    if (write_file_atomic(l2tp_options, o, 0600) == 0) return true;
    perror(l2tp_options);
    return false;
}

// The first start's modules, directories and files; false when one of the
// files cannot be written (xl2tpd is then not started).
bool prepare_first_start(const std::string &server, const std::string &server_ip,
                         const std::string &user, const std::string &pass) {
    run_step("start_pppmodules", start_pppmodules);
    insmod("ipv6 udp_tunnel ip6_udp_tunnel l2tp_core l2tp_netlink l2tp_ppp");
    make_ppp_dir();
    // xl2tpd makes its control FIFO here as root: no one else writes there.
    make_private_dir("/var/run/xl2tpd", 0755);
    make_private_dir("/tmp/xl2tpd", 0755);
    link_ppp_files();
    if (!write_xl2tpd_conf(server, server_ip, user) || !write_l2tp_options(user) ||
        !write_ppp_secrets(user, pass))
        return false;
    if (writeproc("/proc/sys/net/ipv4/ip_forward", "1") != 0)
        perror("/proc/sys/net/ipv4/ip_forward");
    return true;
}

} // namespace

// "c <server>" to xl2tpd's control FIFO: dial the link now.
void l2tp_dial() {
    const std::string server = nvram_safe_get("l2tp_server_name");
    if (!valid_server_address(server)) {
        qz_loginfo("xl2tpd", "l2tp_server_name is no host name or address, not dialling");
        return;
    }
    if (write_fifo(l2tp_control, "c " + server + "\n") != 0)
        qz_loginfo("xl2tpd", "cannot dial: %s: %s", l2tp_control, strerror(errno));
}

void start_l2tp(int redial) {
    const std::string sta = getSTA();
    const std::string base = sta.empty() ? nvram_safe_get("wan_ifname") : sta;
    static constexpr step stops[] = {
        {"stop_pppoe", stop_pppoe}, {"stop_pptp", stop_pptp}, {"stop_l2tp", stop_l2tp}};
    run_steps(stops);
    insmod("n_hdlc");

    const std::string server = server_setting("xl2tpd", "l2tp_server_name");
    if (server.empty()) return;
    if (nvram_matchi("l2tp_use_dhcp", 0)) route_to_server(base, server);

    const std::string user = nvram_safe_get("ppp_username").substr(0, 79);
    const std::string pass = nvram_safe_get("ppp_passwd").substr(0, 79);
    const std::string server_ip = nvram_safe_get("l2tp_server_ip");
    if (!valid_ipv4(server_ip) || server_ip == "0.0.0.0") {
        qz_loginfo("xl2tpd", "the L2TP server did not resolve, not dialling");
        return;
    }
    if (refuse_control_chars("xl2tpd", {{"ppp_username", user}, {"ppp_passwd", pass}})) return;
    if (redial != 1 && !prepare_first_start(server, server_ip, user, pass)) return;

    log_eval_va("xl2tpd", "-c", xl2tpd_conf);
    sleep(1);

    if (!nvram_matchi("ppp_demand", 1)) {
        l2tp_dial();
    } else if (nvram_match("action_service", "start_l2tp")) {
        run_step("start_force_to_dial", start_force_to_dial);
        nvram_unset("action_service");
    } else {
        const std::string lan = nvram_safe_get("lan_ifname");
        if (valid_ifname(lan)) log_eval_va("listen", lan);
    }
}

void stop_l2tp() {
    route_del(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("l2tp_server_ip"), "",
              "255.255.255.255");
    remove_file(ppp_link_file);
    stop_process("pppd", "daemon");
    stop_process("xl2tpd", "daemon");
    stop_process("listen", "connectivity listener");
}
