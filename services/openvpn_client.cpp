// The OpenVPN client: key files, the daemon's configuration, policy routing
// through table 10, the kill switch, the start and the stops.
#include <string>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/openvpn.h"
#include "services/openvpn_conf.h"

namespace {

// start_openvpn() turns nvram settings into files under /tmp/openvpncl and hands them to the
// daemon, whose hook scripts finish the work once the tunnel is up. read_client_options() takes
// the shared choices once per start, and client_conf(), client_route_up() and client_route_down()
// work from that one copy, so the configuration and both scripts agree. Policy routes and the kill
// switch are set before the launch. stop_client() ends the daemon before deleting the files,
// because the configuration names route-down.sh as a hook to run on the way down.
constexpr const char *dir = "/tmp/openvpncl";

// start_openvpn() and remove_client_files() both walk this table, so a row added here is written
// and removed without further code; client_conf() spells out the paths itself.
constexpr key_file key_files[] = {
    {"ca.crt", "openvpncl_ca"},       {"client.crt", "openvpncl_client"},
    {"client.key", "openvpncl_key"},  {"ta.key", "openvpncl_tlsauth"},
    {"cert.p12", "openvpncl_pkcs12"}, {"static.key", "openvpncl_static"},
};

std::string path(const char *file) {
    return std::string(dir) + "/" + file;
}

// An empty or refused protocol is false here, and client_conf() then writes neither fragment nor
// fast-io.
bool udp_proto(const std::string &proto) {
    return proto == "udp" || proto == "udp4" || proto == "udp6";
}

bool valid_remote(std::string_view host) {
    return valid_ip_address(host) || valid_hostname_text(host);
}

// "remote HOST PORT" for a server whose address and port both pass.
std::string remote_line(const std::string &ip_key, const std::string &port_key) {
    // openvpn_word() gives an empty string for an unset and for a refused setting alike, so one
    // missing half drops the whole line. That lets client_conf() ask for further servers without
    // checking which are filled in.
    const std::string host = openvpn_word(ip_key, valid_remote);
    const std::string port = openvpn_word(port_key, valid_port);
    if (host.empty() || port.empty()) return "";
    return "remote " + host + " " + port + "\n";
}

// The policy table's default: blocked with the kill switch, else the WAN.
void pbr_default_route(const std::string &rules) {
    // A lookup that finds no route in table 10 goes on to the next rule and could reach the main
    // table's default. The prohibit route ends the lookup here instead.
    if (nvram_matchi("openvpncl_killswitch", 1) && nvram_match("openvpncl_spbr", "1")) {
        eval_va("ip", "route", "add", "prohibit", "default", "table", "10");
        qz_loginfo("openvpn", "PBR killswitch is active using: %s", rules.c_str());
        return;
    }
    const std::string gateway = nvram_safe_get("wan_gateway");
    if (valid_ipv4(gateway))
        eval_va("ip", "route", "add", "default", "via", gateway, "table", "10");
    else
        qz_loginfo("openvpn", "wan_gateway left out: no IPv4 address for table 10");
    qz_loginfo("openvpn", "PBR is active but NO killwitch: %s", rules.c_str());
}

// Sources in openvpncl_route take table 10; returns the accepted lines.
std::string setup_pbr() {
    const std::string rules = nvram_safe_get("openvpncl_route");
    qz_loginfo("openvpn", "PBR via tunnel now using setroute_pbr(): %s", rules.c_str());
    reset_vpn_policy_table();
    pbr_default_route(rules);
    // Copies the main table's other routes, such as the LAN's, so that policy sources still reach
    // them. The default and the two /1 halves, which together act as a default, are filtered out
    // because they would compete with the one chosen above.
    qz_system("ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read route; "
              "do ip route add $route table 10 >/dev/null 2>&1; done");
    // The rules come last, so no source is sent to table 10 before its routes are there.
    // start_openvpn() saves the returned lines as policy_ips for the route-up script.
    return apply_pbr_rules(rules);
}

void general_killswitch() {
    qz_loginfo("openvpn", "General Killswitch for OpenVPN enabled from OpenVPN");
    const std::string wan = safe_get_wan_face();
    if (valid_ifname(wan)) {
        // Deleting first keeps repeated starts from stacking copies; stop_client() removes just
        // one.
        eval_va_silence("iptables", "-D", "FORWARD", "-o", wan, "-j", "DROP");
        eval_va("iptables", "-I", "FORWARD", "-o", wan, "-j", "DROP");
    }
    if (nvram_match("sfe", "1")) {
        // The fast path belongs to the firewall, which ranks above this.
        eval_va("stopservice", "sfe", "-f");
        eval_va("startservice", "sfe", "-f");
    }
    qz_system("cat /proc/net/ip_conntrack_flush 2>&1");
    qz_system("cat /proc/sys/net/netfilter/nf_conntrack_flush 2>&1");
}

// User and password, one per line; false when either cannot be one line.
bool write_credentials() {
    const std::string user = nvram_safe_get("openvpncl_user");
    const std::string pass = nvram_safe_get("openvpncl_pass");
    // The daemon takes the first line as the user and the second as the password, so a newline
    // inside the user would shift the password out of place.
    if (has_control_chars(user) || has_control_chars(pass)) {
        qz_loginfo("openvpn", "openvpncl_user/openvpncl_pass left out: a control character");
        return false;
    }
    return write_file_atomic(path("credentials"), user + "\n" + pass + "\n", 0600) == 0;
}

void remove_client_files() {
    for (const key_file &k : key_files)
        remove_file(path(k.file));
    for (const char *file : {"openvpn.conf", "route-up.sh", "route-down.sh", "credentials"})
        remove_file(path(file));
    // These two lie outside the client's directory and are made by route-up, not by
    // start_openvpn().
    remove_file("/tmp/openvpncl_fw.sh");
    remove_file("/tmp/OVPNDEL");
}

// What the stops share. The policy table and the kill switch go whether or
// not the daemon still ran: a client whose daemon died must not leave the LAN
// without a way out once it is stopped.
void stop_client() {
    stop_process("openvpn", "OpenVPN daemon (Client)");
    remove_client_files();
    reset_vpn_policy_table();
    const std::string wan = safe_get_wan_face();
    // Counterpart of general_killswitch(); silent because the rule is absent when that kill switch
    // was not set.
    if (valid_ifname(wan)) eval_va_silence("iptables", "-D", "FORWARD", "-o", wan, "-j", "DROP");
    eval_va("/usr/bin/controlovpnwdog.sh", "0");
}

} // namespace

// The order of the assignments matters: dev needs tap, udp needs proto, and bridged needs bridge,
// which itself needs tap.
client_options read_client_options() {
    client_options o;
    o.tap = nvram_match("openvpncl_tuntap", "tap");
    o.dev = o.tap ? "tap1" : "tun1";
    o.proto = openvpn_word("openvpncl_proto");
    o.udp = udp_proto(o.proto);
    o.static_key =
        nvram_matchi("openvpncl_tls_btn", 2) && !nvram_safe_get("openvpncl_static").empty();
    o.bridge = o.tap && nvram_matchi("openvpncl_bridge", 1);
    o.bridged = o.bridge && nvram_matchi("openvpncl_nat", 0);
    o.pbr = !nvram_safe_get("openvpncl_route").empty() && !nvram_match("openvpncl_spbr", "0");
    o.spbr = nvram_safe_get("openvpncl_spbr");
    o.killswitch = nvram_matchi("openvpncl_killswitch", 1);
    o.wan_match = nvram_match("wan_proto", "disabled") ? "-i br0" : "";
    return o;
}

std::string client_conf(const client_options &o, bool credentials) {
    std::string c;
    // Ends each text with a newline. Helpers such as remote_line() bring their own and may return
    // nothing, so their results are appended to c directly.
    auto line = [&c](const std::string &text) { c += text + "\n"; };
    // One source of key material is chosen: the static key first, then the PKCS#12 bundle, then
    // the separate files. The settings are tested rather than the files, since start_openvpn()
    // writes a file for each key even when its setting is empty.
    if (o.static_key) {
        line("secret /tmp/openvpncl/static.key");
    } else if (nvram_matchi("openvpncl_pkcs", 1) && !nvram_safe_get("openvpncl_pkcs12").empty()) {
        line("pkcs12 /tmp/openvpncl/cert.p12");
    } else {
        if (!nvram_safe_get("openvpncl_ca").empty()) line("ca /tmp/openvpncl/ca.crt");
        if (!nvram_safe_get("openvpncl_client").empty()) line("cert /tmp/openvpncl/client.crt");
        if (!nvram_safe_get("openvpncl_key").empty()) line("key /tmp/openvpncl/client.key");
    }
    c += "management 127.0.0.1 16\n"
         "management-log-cache 100\nverb 3\nmute 3\nsyslog\nwritepid /var/run/openvpncl.pid\n"
         "resolv-retry infinite\nscript-security 2\n";
    if (!nvram_matchi("openvpncl_nobind", 0)) line("nobind");
    // A static key is no TLS: the TLS-only lines are refused with it.
    if (!o.static_key) line("client");
    line("dev " + o.dev);
    if (!o.proto.empty()) line("proto " + o.proto);
    if (std::string v = openvpn_word("openvpncl_cipher"); !v.empty()) line("cipher " + v);
    const std::string auth = openvpn_word("openvpncl_auth");
    if (!auth.empty()) line("auth " + auth);
    if (std::string dc = openvpn_data_ciphers("openvpncl"); !dc.empty()) line("data-ciphers " + dc);
    if (credentials && !o.static_key) line("auth-user-pass /tmp/openvpncl/credentials");
    c += remote_line("openvpncl_remoteip", "openvpncl_remoteport");
    if (nvram_matchi("openvpncl_multirem", 1)) {
        line("server-poll-timeout 20");
        if (nvram_matchi("openvpncl_randomsrv", 1)) line("remote-random");
        // Settings are numbered from 2, as openvpncl_remoteip2 with openvpncl_remoteport2, because
        // the first server has no suffix.
        for (int n = 2; n <= 5; n++)
            c += remote_line("openvpncl_remoteip" + std::to_string(n),
                             "openvpncl_remoteport" + std::to_string(n));
    }
    if (std::string mode = openvpn_word("openvpncl_scramble"); !mode.empty() && mode != "off") {
        line("disable-dco");
        if (mode == "obfuscate")
            line("scramble obfuscate " + openvpn_word("openvpncl_scrmblpw"));
        else
            line("scramble " + mode);
    }
    c += openvpn_compress_line("openvpncl");
    // With spbr 1 only the policy sources use the tunnel, so on a tun device a pushed
    // redirect-gateway is ignored and the main default route stays.
    if (!nvram_safe_get("openvpncl_route").empty() && nvram_match("openvpncl_spbr", "1")) {
        line("redirect-private def1");
        line(o.tap ? "ifconfig-noexec" : "pull-filter ignore \"redirect-gateway\"");
    }
    // Left empty for a static key, which suppresses both tls-client and tls-cipher below.
    const std::string tls_cipher = o.static_key ? "" : openvpn_tls_cipher("openvpncl");
    if (auth != "none" && !tls_cipher.empty()) line("tls-client");
    if (std::string mtu = openvpn_word("openvpncl_mtu",
                                       [](std::string_view v) { return valid_unsigned(v, 65535); });
        !mtu.empty() && mtu != "0")
        line("tun-mtu " + mtu);
    const std::string fragment = openvpn_word(
        "openvpncl_fragment", [](std::string_view v) { return valid_unsigned(v, 65535); });
    // The daemon supports fragment over UDP only; mssfix is written only along with it.
    if (!fragment.empty() && o.udp) {
        line("fragment " + fragment);
        if (nvram_matchi("openvpncl_mssfix", 1)) line("mssfix");
    } else {
        line("mtu-disc yes");
    }
    if (nvram_matchi("openvpncl_certtype", 1) && !o.static_key) line("remote-cert-tls server");
    if (o.udp) line("fast-io");
    // The same ta.key serves three modes, and openvpncl_tls_btn picks the directive: 1, 4 or 0.
    // Another value writes none.
    if (!nvram_safe_get("openvpncl_tlsauth").empty() && !o.static_key) {
        if (nvram_matchi("openvpncl_tls_btn", 1)) line("tls-crypt /tmp/openvpncl/ta.key");
        if (nvram_matchi("openvpncl_tls_btn", 4)) line("tls-crypt-v2 /tmp/openvpncl/ta.key");
        if (nvram_matchi("openvpncl_tls_btn", 0)) line("tls-auth /tmp/openvpncl/ta.key 1");
    }
    if (!tls_cipher.empty()) line("tls-cipher " + tls_cipher);
    if (nvram_matchi("wshaper_enable", 1)) line("passtos");
    line("route-up /tmp/openvpncl/route-up.sh");
    line("route-pre-down /tmp/openvpncl/route-down.sh");
    // Free text of possibly many lines, hence no openvpn_word(). Route-up later searches this file
    // for dhcp-option DNS lines and adds no tunnel route for a server named there.
    line(nvram_safe_get("openvpncl_config"));
    return c;
}

void start_openvpn() {
    if (!nvram_matchi("openvpncl_enable", 1)) return;
    load_openvpn_modules(true);
    qz_loginfo("openvpn", "OpenVPN daemon (Client) starting/restarting...");
    if (make_private_dir(dir, 0700) != 0) {
        qz_loginfo("openvpn", "cannot make %s", dir);
        return;
    }
    for (const key_file &k : key_files)
        write_key_file(path(k.file), k.key);

    const client_options o = read_client_options();
    std::string policy;
    // Done before the launch, so the policy already holds while the tunnel is being set up. A
    // failed write below returns without a daemon and leaves these routes in place until a stop.
    if (o.pbr) policy = setup_pbr();
    if (!o.wan_match.empty())
        qz_loginfo("openvpn", "Router is not in Gateway mode, WAP detected will try to adjust "
                              "firewall rules but checking is necessary!");
    // With spbr 1 sources outside the policy may keep using the WAN, so the block sits in table 10
    // and not in FORWARD.
    if (o.killswitch && o.spbr != "1") general_killswitch();

    // False also when the credentials were refused or not written; client_conf() then names no
    // credentials file.
    const bool credentials = nvram_matchi("openvpncl_upauth", 1) && write_credentials();
    if (write_file_atomic(path("openvpn.conf"), client_conf(o, credentials), 0600) != 0) return;
    if (o.pbr && write_file_atomic(path("policy_ips"), policy, 0600) != 0) return;
    if (write_file_atomic(path("route-up.sh"), client_route_up(o), 0700) != 0) return;
    if (write_file_atomic(path("route-down.sh"), client_route_down(o), 0700) != 0) return;
    // The second argument is the directory name under /tmp and must match dir.
    launch_openvpn("openvpn", "openvpncl");
    if (nvram_matchi("openvpncl_wdog", 1))
        eval_va("/usr/bin/controlovpnwdog.sh", "1", o.bridged ? "1" : "0");
}

void stop_openvpn() {
    nvram_unset("openvpn_get_dns");
    stop_client();
}

// Acts only while the client is enabled and, unlike stop_openvpn(), leaves openvpn_get_dns set.
void stop_openvpn_wandone() {
    if (nvram_matchi("openvpncl_enable", 1)) stop_client();
}
