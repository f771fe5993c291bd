// The PPTP link: /tmp/ppp/options.pptp and the stop.
//
// pppd runs the pty line through a shell, so the server and the local
// address are checked to be a host name or dotted quad before they are
// written into it; a value that is not leaves no options file behind and
// nothing starts.
#include <cstdio>
#include <string>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/validate.h"

namespace {

constexpr char pptp_options[] = "/tmp/ppp/options.pptp";

std::string pty_line(const std::string &server, const std::string &local) {
    std::string line = "pty 'pptp " + server + " --localbind " + local + " --nolaunchpppd";
    if (nvram_matchi("pptp_reorder", 0)) line += " --nobuffer";
    if (nvram_matchi("pptp_synchronous", 1)) return line + " --sync'\nsync\n";
    return line + "'\n";
}

std::string demand_lines() {
    const long long idle = nvram_geti("ppp_idletime") * 60LL;
    return strprintf("idle %lld\ndemand\npersist\n10.64.64.64:10.112.112.112\n"
                     "ipcp-accept-remote\nipcp-accept-local\nconnect true\nnoipdefault\nktune\n",
                     idle);
}

bool refuse(const char *what) {
    qz_loginfo("pptp", "%s, not dialling", what);
    remove_file(pptp_options);
    return false;
}

} // namespace

bool write_pptp_options(const std::string &server, const std::string &user) {
    make_ppp_dir();
    link_ppp_files();
    // Before the DHCP lease the local address is unknown: any address.
    std::string local = nvram_safe_get("wan_ipaddr");
    if (local.empty()) local = "0.0.0.0";
    if (!valid_server_address(server)) return refuse("the server is no host name or address");
    if (!valid_ipv4(local)) return refuse("wan_ipaddr is no address");
    if (refuse_control_chars("pptp", {{"ppp_username", user}})) return refuse("bad user name");

    std::string o = "defaultroute\nusepeerdns\n" + pty_line(server, local);
    o += "user " + ppp_quoted(user, '\'') + "\n";
    if (nvram_matchi("mtu_enable", 1)) {
        const std::string mtu = nvram_safe_get("wan_mtu");
        if (valid_unsigned(mtu, 65535))
            o += "mtu " + mtu + "\n";
        else
            qz_loginfo("pptp", "wan_mtu is no number, left out");
    }
    const bool demand = nvram_matchi("ppp_demand", 1);
    if (demand) o += demand_lines();
    o += nvram_matchi("pptp_encrypt", 0) ? "nomppe\nnoccp\n" : "mppe required,stateless\n";
    o += "default-asyncmap\nnopcomp\nnoaccomp\nnovj\nnobsdcomp\nnodeflate\nlcp-echo-failure 20\n"
         "lcp-echo-interval 3\nlcp-echo-adaptive\nnoipdefault\nlock\nnoauth\n";
    o += nvram_safe_get("pptp_extraoptions");
    // The start goes on with the old file when the new one cannot be written.
    if (write_file_atomic(pptp_options, o, 0600) != 0) perror(pptp_options);
    if (!demand) run_step("start_redial", start_redial);
    return true;
}

void stop_pptp() {
    // The host route the start added to reach the server.
    route_del(nvram_safe_get("wan_ifname"), 0, nvram_safe_get("pptp_server_ip"), "",
              "255.255.255.255");
    remove_file(ppp_link_file);
    stop_process("pppd", "daemon");
    stop_process("pptp", "daemon");
    stop_process("listen", "activity daemon");
}
