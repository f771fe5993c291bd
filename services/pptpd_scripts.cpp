// The PPTP server's session scripts and the records they keep. pppd runs
// the scripts as root with the peer's name in PEERNAME: the scripts quote
// every value and hand the records to pptpd_main, which checks them and
// matches exact fields, so no name runs a command or touches another
// peer's line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/ppp_server.h"
#include "services/pptpd_files.h"

namespace {

constexpr char tag[] = "pptpd";

// The DNAT rule for the LAN's broadcast address, "" when there is none.
std::string broadcast_rule(const char *op) {
    const std::string b =
        get_broadcast(nvram_safe_get("lan_ipaddr"), nvram_safe_get("lan_netmask"));
    if (b.empty()) {
        qz_loginfo(tag, "lan_ipaddr or lan_netmask is invalid, no broadcast forward");
        return "";
    }
    return std::string("iptables -t nat -") + op +
           " PREROUTING -i \"$1\" -p udp -m udp --sport 9 -j DNAT --to-destination " + b + "\n";
}

std::string user_script() {
    std::string s = nvram_safe_get("pptpd_ipdown_script");
    return s.empty() ? "" : s + "\n";
}

std::string getenv_text(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

int usage(const char *word, const char *args) {
    fprintf(stderr, "usage: pptpd %s %s\n", word, args);
    return 22;
}

// PPPD_PID as pppd sets it, "" (logged) otherwise.
std::string session_pid() {
    const std::string pid = getenv_text("PPPD_PID");
    if (positive_decimal(pid)) return pid;
    qz_log_left_out(tag, "PPPD_PID", pid, "not a process id");
    return "";
}

bool first_field_is(std::string_view line, std::string_view value) {
    return record_fields(line, " ")[0] == value;
}

// The peer's totals line: name, seconds, kilobytes sent and received.
std::string totals_line(std::string_view old, const std::string &name) {
    uint64_t c = 0, s = 0, r = 0;
    for_each_line(old, [&](std::string_view line) {
        std::vector<std::string_view> f = record_fields(line, " ");
        if (f[0] != name || f.size() != 4) return;
        c = parse_unsigned(f[1]).value_or(0);
        s = parse_unsigned(f[2]).value_or(0);
        r = parse_unsigned(f[3]).value_or(0);
    });
    c = saturated_sum(c, hook_counter(tag, "CONNECT_TIME", getenv_text("CONNECT_TIME")));
    s = saturated_sum(s, hook_counter(tag, "BYTES_SENT", getenv_text("BYTES_SENT")) / 1024);
    r = saturated_sum(r, hook_counter(tag, "BYTES_RCVD", getenv_text("BYTES_RCVD")) / 1024);
    return strprintf("%s %llu %llu %llu\n", name.c_str(), static_cast<unsigned long long>(c),
                     static_cast<unsigned long long>(s), static_cast<unsigned long long>(r));
}

} // namespace

void write_pptpd_scripts() {
    const std::string user = user_script();
    std::string up = "#!/bin/sh\nstartservice set_routes -f\n"
                     "service pptpd main ip-up \"$1\" \"$5\" \"$6\"\n"
                     "iptables -I INPUT -i \"$1\" -j ACCEPT\n"
                     "iptables -I FORWARD -i \"$1\" -j ACCEPT\n" +
                     broadcast_rule("I") + user;
    std::string down = "#!/bin/sh\nservice pptpd main ip-down \"$1\"\n"
                       "iptables -D INPUT -i \"$1\" -j ACCEPT\n"
                       "iptables -D FORWARD -i \"$1\" -j ACCEPT\n" +
                       broadcast_rule("D") + user;
    if (nvram_matchi("pptpd_radius", 1)) {
        up += radius_rate_limit_lines();
        down += radius_rate_limit_removal();
    }
    write_file_atomic("/tmp/pptpd/ip-up", up, 0744);
    write_file_atomic("/tmp/pptpd/ip-down", down, 0744);
}

// ip-up IFNAME ADDRESS PARAMETER: "pid ifname address parameter peer".
int pptpd_session_up(int argc, char **argv) {
    if (argc < 5) return usage("ip-up", "IFNAME ADDRESS PARAMETER");
    const std::string pid = session_pid(), ifname = argv[2], address = argv[3], param = argv[4];
    const std::string peer = getenv_text("PEERNAME");
    if (pid.empty()) return 1;
    if (!valid_ifname(ifname) || !valid_ipv4(address) || has_control_chars(param) ||
        param.find(' ') != std::string::npos || has_control_chars(peer)) {
        qz_log_left_out(tag, "PEERNAME", peer, "session arguments invalid, not recorded");
        return 1;
    }
    std::string line = pid + " " + ifname + " " + address + (param.empty() ? "" : " " + param);
    line += (peer.empty() ? "" : " " + peer) + "\n";
    auto keep_all = [](std::string_view) { return true; };
    return rewrite_records(tag, pptpd_connected, keep_all, [&](std::string_view) { return line; })
               ? 1
               : 0;
}

// ip-down IFNAME: the session's line goes, the peer's totals grow.
int pptpd_session_down(int argc, char **) {
    if (argc < 3) return usage("ip-down", "IFNAME");
    const std::string pid = session_pid();
    auto nothing = [](std::string_view) { return std::string(); };
    int status = pid.empty() ? 1 : 0;
    if (!pid.empty())
        status |= rewrite_records(
            tag, pptpd_connected, [&](std::string_view l) { return !first_field_is(l, pid); },
            nothing);
    // The database's fields are blank-separated: a name must be one word.
    const std::string peer = getenv_text("PEERNAME");
    if (peer.empty() || has_control_chars(peer) || peer.find(' ') != std::string::npos) {
        qz_log_left_out(tag, "PEERNAME", peer, "not one word, no statistics kept");
        return 1;
    }
    status |= rewrite_records(
        tag, pptpd_peer_db, [&](std::string_view l) { return !first_field_is(l, peer); },
        [&](std::string_view old) { return totals_line(old, peer); });
    return status ? 1 : 0;
}
