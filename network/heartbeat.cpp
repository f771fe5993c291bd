// The heartbeat login client: /tmp/bpalogin.conf, bpalogin's start and stop,
// and its callbacks `hb_connect` and `hb_disconnect`.
//
// The ISP's regional domains and its login server's host label are settings
// (hb_domains, hb_server_label). The configuration holds the password: it is
// 0600, written whole, and refused with a line break in any value. The login
// daemon's callback arguments are checked before they reach iptables.
#include <cerrno>
#include <cstdarg>
#include <string>
#include <syslog.h>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char bpalogin_conf[] = "/tmp/bpalogin.conf";

void hb_log(int priority, const char *fmt, ...) QZ_PRINTF(2, 3);
void hb_log(int priority, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    qz_log("heartbeat", LOG_DAEMON | priority, fmt, ap);
    va_end(ap);
}

// An empty domain means server is complete on its own, such as an address; otherwise server is
// only a host label that the domain completes.
struct login_server {
    std::string server, domain;
};

bool is_isp_domain(const std::string &domain) {
    return valid_server_address(domain) && nvhas("hb_domains", domain);
}

login_server choose_server() {
    const std::string ip = nvram_safe_get("hb_server_ip");
    if (!ip.empty() && ip != "0.0.0.0") {
        if (valid_ipv4(ip)) return {ip, ""};
        hb_log(LOG_ERR, "hb_server_ip is no address, ignored\n");
    }
    // The domain is whatever the last DHCP lease stored, cut to 79 characters before it is
    // compared with the accepted ones.
    const std::string domain = nvram_safe_get("wan_get_domain").substr(0, 79);
    const std::string label = nvram_safe_get("hb_server_label");
    if (is_isp_domain(domain) && valid_server_address(label)) return {label, domain};
    hb_log(LOG_ERR, "Can't find HB server from domain! Use gateway.\n");
    return {nvram_safe_get("wan_gateway"), ""};
}

// Only the two credentials are checked here, because server and domain have passed
// valid_server_address by the time start_heartbeat calls this. Each directive is one line, so a
// password holding a newline would add a directive of its own. On false the client is not
// launched.
bool write_bpalogin_conf(const login_server &login) {
    const std::string user = nvram_safe_get("ppp_username");
    const std::string pass = nvram_safe_get("ppp_passwd");
    if (refuse_control_chars("heartbeat", {{"ppp_username", user}, {"ppp_passwd", pass}}))
        return false;
    std::string c =
        "username " + user + "\npassword " + pass + "\nauthserver " + login.server + "\n";
    // With label "login" and domain "example.net" the file gets authserver login and authdomain
    // example.net, while hb_server_name becomes login.example.net.
    if (!login.domain.empty()) c += "authdomain " + login.domain + "\n";
    c += "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
         "maxheartbeatinterval 420\nconnectedprog hb_connect\ndisconnectedprog hb_disconnect\n";
    if (write_file_atomic(bpalogin_conf, c, 0600) == 0) return true;
    hb_log(LOG_ERR, "Can't write %s\n", bpalogin_conf);
    perror(bpalogin_conf);
    return false;
}

} // namespace

// A redial value of 0 marks the first start, which also launches the redialer unless ppp_demand is
// 1; the redial path passes 1 and so never starts a second one. The lease's gateway and domain
// must be stored beforehand, since choose_server reads them.
void start_heartbeat(int redial) {
    if (get_wan_proto() != wan_protocol::heartbeat) return;
    hb_log(LOG_DEBUG, "hb_server_ip[%s] wan_get_domain[%s]\n",
           nvram_safe_get("hb_server_ip").c_str(), nvram_safe_get("wan_get_domain").c_str());
    const login_server login = choose_server();
    // This is the only check the gateway fallback gets before it is written to the configuration.
    if (!valid_server_address(login.server)) {
        hb_log(LOG_ERR, "no address for the HB server, not logging in\n");
        return;
    }
    const std::string name =
        login.domain.empty() ? login.server : login.server + "." + login.domain;
    nvram_set("hb_server_name", name);
    hb_log(LOG_INFO, "Connecting to HB server [%s]\n", name.c_str());
    if (!write_bpalogin_conf(login)) return;

    make_ppp_dir();
    std::vector<std::string> argv = {"bpalogin", "-c", bpalogin_conf};
    if (f_exists("/tmp/hb_connect_success")) argv.push_back("-t");
    log_eval_argv(argv);
    if (!nvram_matchi("ppp_demand", 1) && redial == 0) run_step("start_redial", start_redial);
}

void stop_heartbeat() {
    stop_process("bpalogin", "bpalogin");
    remove_file(ppp_link_file);
}

void start_heartbeat_boot() {
    start_heartbeat(0);
}
void start_heartbeat_redial() {
    start_heartbeat(1);
}
void stop_heartbeat_boot() {
    stop_heartbeat();
}
void stop_heartbeat_redial() {
    stop_heartbeat();
}

// Takes the port, the link text and the server address, in that order. The text is checked before
// anything is touched, and a failed append to the link file returns before the WAN is completed.
int hb_connect_main(int argc, char **argv) {
    hb_log(LOG_INFO, "The user has been logged in successfully\n");
    if (argc < 4 || !argv[1] || !argv[2] || !argv[3]) return EINVAL;
    const std::string port = argv[1], text = argv[2], server = argv[3];
    if (has_control_chars(text)) {
        qz_loginfo("heartbeat", "link text with a control character, nothing changed");
        return EINVAL;
    }
    make_ppp_dir();
    if (int error = append_to_file(ppp_link_file, text)) return error;

    const std::string face = safe_get_wan_face();
    if (!valid_ifname(face)) {
        qz_loginfo("heartbeat", "no WAN interface, the login is not completed");
        return EINVAL;
    }
    // Has to come before the rule below: wan_done rebuilds the firewall, and a rule inserted
    // earlier would be lost with the old tables.
    wan_done(face);
    const std::string local = nvram_safe_get("wan_ipaddr");
    // A bad value here costs only the firewall opening; the WAN is already complete.
    if (!valid_port(port) || !valid_ipv4(server) || !valid_ipv4(local)) {
        qz_loginfo("heartbeat", "bad login server address or port, its heartbeats not opened");
        return 1;
    }
    // Deleted first: a repeated login keeps one rule.
    const std::vector<std::string> rule = {"INPUT", "-i",  face,      "-p", "udp", "-s",    server,
                                           "-d",    local, "--dport", port, "-j",  "ACCEPT"};
    // Both commands share one rule so that the delete matches exactly what an identical login
    // inserted. Inserting at the head of INPUT puts the accept ahead of any rule there that would
    // drop the packet.
    std::vector<std::string> del = {"iptables", "-D"}, ins = {"iptables", "-I"};
    del.insert(del.end(), rule.begin(), rule.end());
    ins.insert(ins.end(), rule.begin(), rule.end());
    _evalpid(del, ">/dev/null", 0, nullptr);
    _evalpid(ins, nullptr, 0, nullptr);
    return 1;
}

int hb_disconnect_main(int argc, char **argv) {
    hb_log(LOG_INFO, "The user has been logged out\n");
    if (argc < 2 || !argv[1]) return EINVAL;
    // Any argument other than exactly "1" takes the whole WAN down; the link file is removed in
    // both cases.
    if (std::string(argv[1]) != "1") run_step("stop_wan", stop_wan);
    remove_file(ppp_link_file);
    return 0;
}
