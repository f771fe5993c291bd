// The OpenVPN server: key files, the daemon's configuration, the client
// connect scripts and the user check, the start and the stop. It runs as
// /tmp/openvpnserver (a link to the program), so that it is told apart from
// the client by name.
#include <string>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/openvpn.h"
#include "services/openvpn_conf.h"

namespace {

// Turns the openvpn_* settings into files under /tmp/openvpn and launches the daemon on them.
// read_server_options takes one snapshot of the mode and the checked addresses, which server_conf
// and the script builders share, while many single lines still read their setting directly.
// start_openvpnserver writes keys, scripts and configuration before the launch, because the
// configuration names those files by path. stop_openvpnserver ends the process first and then
// clears most of the files away. The configuration text spells /tmp/openvpn out literally, so
// changing this constant alone would separate the files from the lines that name them.
constexpr const char *dir = "/tmp/openvpn";
constexpr const char *program = "/usr/sbin/openvpn";
// stop_openvpnserver stops the process by the last part of this path, so the two names must change
// together.
constexpr const char *server_link = "/tmp/openvpnserver";

// Start writes each pair and stop removes each file from this one table, so a new key needs a
// single entry here. The file names are repeated in the lines of server_conf and switch_lines.
constexpr key_file key_files[] = {
    {"dh.pem", "openvpn_dh"},       {"ca.crt", "openvpn_ca"},         {"cert.pem", "openvpn_crt"},
    {"ca.crl", "openvpn_crl"},      {"key.pem", "openvpn_key"},       {"ta.key", "openvpn_tlsauth"},
    {"cert.p12", "openvpn_pkcs12"}, {"static.key", "openvpn_static"},
};

std::string path(const char *file) {
    return std::string(dir) + "/" + file;
}

// Tells only whether the value is non-empty: "0" counts as set, which is why the user count below
// is compared with 0 as well.
bool set(const char *key) {
    return !nvram_safe_get(key).empty();
}

// The value of an address setting, or "" (logged) when it is none.
std::string address_setting(const char *key, bool (*check)(std::string_view)) {
    const std::string value = nvram_safe_get(key);
    // An empty setting is returned without a log line, since leaving an address out is a normal
    // choice.
    if (value.empty() || check(value)) return value;
    qz_loginfo("openvpn", "%s left out: not an address", key);
    return "";
}

// The prefix length is required: "2001:db8::/64" passes, while "2001:db8::" alone is refused for
// want of a slash.
bool valid_v6_net(std::string_view text) {
    const size_t slash = text.find('/');
    if (slash == text.npos) return false;
    return valid_ipv6(text.substr(0, slash)) && valid_unsigned(text.substr(slash + 1), 128);
}

// The tap pool "server-bridge GATEWAY MASK START END" when all four pass.
std::string bridge_pool() {
    const std::string gateway = address_setting("openvpn_gateway", valid_ipv4);
    const std::string mask = address_setting("openvpn_mask", valid_netmask);
    const std::string start = address_setting("openvpn_startip", valid_ipv4);
    const std::string end = address_setting("openvpn_endip", valid_ipv4);
    // All or nothing: with one value missing or refused there is no pool, and device_lines falls
    // back to "server-bridge nogw".
    if (gateway.empty() || mask.empty() || start.empty() || end.empty()) return "";
    return "server-bridge " + gateway + " " + mask + " " + start + " " + end + "\n";
}

// `push "route LAN MASK vpn_gateway"` for the LAN's network.
std::string lan_route_push() {
    const std::string lan = nvram_safe_get("lan_ipaddr");
    const std::string mask = nvram_safe_get("lan_netmask");
    const size_t dot = lan.rfind('.');
    if (dot == lan.npos) return "";
    if (!valid_ipv4(lan) || !valid_netmask(mask)) {
        qz_loginfo("openvpn", "lan_ipaddr/lan_netmask left out: no address and netmask");
        return "";
    }
    return strprintf("push \"route %s.0 %s vpn_gateway\"\n", lan.substr(0, dot).c_str(),
                     mask.c_str());
}

// The device lines; `pool` tells whether the daemon then hands out addresses.
std::string device_lines(const server_options &o, bool &pool) {
    // Cleared first, so that the returns below which hand out no addresses need not touch it.
    pool = false;
    // A point-to-point link takes no server line, so the device alone is named.
    if (o.static_key) return o.tun ? "dev tun2\n" : "dev tap2\n";
    if (o.tun) {
        std::string s;
        if (!o.net.empty() && !o.tunmask.empty()) {
            s += "server " + o.net + " " + o.tunmask + "\n";
            pool = true;
        }
        s += "dev tun2\n";
        if (!o.v6net.empty() && nvram_matchi("ipv6_enable", 1))
            s += "server-ipv6 " + o.v6net + "\n";
        return s;
    }
    if (o.tap && nvram_matchi("openvpn_proxy", 0)) {
        std::string range = bridge_pool();
        pool = !range.empty();
        return (pool ? range : "server-bridge nogw\n") + "dev tap2\n";
    }
    // Without parameters OpenVPN leaves the addresses to a DHCP server on the bridged LAN and also
    // pushes a gateway taken from DHCP. The nogw form omits that gateway, so the bare form is kept
    // for clients whose traffic is redirected.
    if (o.tap && nvram_matchi("openvpn_proxy", 1) && nvram_matchi("openvpn_redirgate", 1))
        return "server-bridge\ndev tap2\n";
    // Also the result when openvpn_tuntap is neither "tun" nor "tap", as both flags are then
    // false.
    return "server-bridge nogw\ndev tap2\n";
}

// The settings-built part (openvpn_switch 1). A static key is a
// point-to-point link: the server-mode and TLS-only lines are refused with
// it and left out.
std::string switch_lines(const server_options &o) {
    std::string c;
    auto line = [&c](const std::string &text) { c += text + "\n"; };
    // Guards the lines below that exist only in TLS or server mode; a static key configuration
    // must pass none of them to the daemon.
    const bool tls = !o.static_key;
    c += "keepalive 10 120\nverb 3\nmute 3\nsyslog\nwritepid /var/run/openvpnd.pid\n"
         "management 127.0.0.1 14\nmanagement-log-cache 100\ntopology subnet\nscript-security 2\n";
    if (std::string port = openvpn_word("openvpn_port", valid_port); !port.empty())
        line("port " + port);
    const std::string proto = openvpn_word("openvpn_proto");
    if (!proto.empty()) line("proto " + proto);
    const std::string auth = openvpn_word("openvpn_auth");
    if (!auth.empty()) line("auth " + auth);
    if (std::string v = openvpn_word("openvpn_cipher"); !v.empty()) line("cipher " + v);
    if (std::string dc = openvpn_data_ciphers("openvpn"); !dc.empty()) line("data-ciphers " + dc);
    if (tls) {
        line("client-connect /tmp/openvpn/clcon.sh");
        line("client-disconnect /tmp/openvpn/cldiscon.sh");
        line(o.jffs ? "client-config-dir /jffs/etc/openvpn/ccd"
                    : "client-config-dir /tmp/openvpn/ccd");
    }
    if (std::string mode = openvpn_word("openvpn_scramble"); !mode.empty() && mode != "off") {
        // Data channel offload would take packets past the user-space code that scrambles them, so
        // the two options go together.
        line("disable-dco");
        line("scramble " + mode);
    }
    c += openvpn_compress_line("openvpn");
    if (tls && auth != "none") line("tls-server");

    bool pool = false;
    // Built here but appended further down: the pool file line needs to know first whether the
    // device lines define a pool.
    const std::string device = device_lines(o, pool);
    if (tls && nvram_matchi("openvpn_dupcn", 1)) line("duplicate-cn");
    // The daemon refuses a pool file without a pool.
    if (pool && nvram_matchi("openvpn_dupcn", 0) && nvram_matchi("openvpn_proxy", 0))
        line("ifconfig-pool-persist /tmp/openvpn/ip-pool 86400");
    if (tls && nvram_matchi("openvpn_cl2cl", 1)) line("client-to-client");
    const bool v6 = set("openvpn_v6netmask") && nvram_matchi("ipv6_enable", 1);
    if (nvram_matchi("openvpn_redirgate", 1))
        c += v6 ? "push \"redirect-gateway ipv6 def1\"\n" : "push \"redirect-gateway def1\"\n";
    else if (nvram_matchi("openvpn_redirgate", 2))
        c += lan_route_push();
    if (tls)
        if (std::string list = openvpn_tls_cipher("openvpn"); !list.empty())
            line("tls-cipher " + list);
    // In OpenVPN fast-io and fragment apply to UDP alone, so this one flag decides both the next
    // line and the fragment test.
    const bool udp = proto == "udp" || proto == "udp4" || proto == "udp6";
    line(udp ? "fast-io" : "tcp-nodelay");
    const auto number = [](std::string_view v) { return valid_unsigned(v, 65535); };
    // A value of 0 passes the range check but writes no line, which leaves the daemon its own
    // default.
    if (std::string mtu = openvpn_word("openvpn_mtu", number); !mtu.empty() && mtu != "0")
        line("tun-mtu " + mtu);
    if (std::string fragment = openvpn_word("openvpn_fragment", number); !fragment.empty() && udp) {
        line("fragment " + fragment);
        if (nvram_matchi("openvpn_mssfix", 1)) line("mssfix");
    } else {
        // Reached for TCP and also for UDP without a fragment size. With udp and 1300 the
        // configuration gets "fragment 1300" instead, and mssfix if that is switched on.
        line("mtu-disc yes");
    }
    c += device;
    // The three values exclude each other, so at most one line names ta.key. The 0 after tls-auth
    // is the key direction; the clients then use 1.
    if (tls && set("openvpn_tlsauth")) {
        if (nvram_matchi("openvpn_tls_btn", 1)) line("tls-crypt /tmp/openvpn/ta.key");
        if (nvram_matchi("openvpn_tls_btn", 4)) line("tls-crypt-v2 /tmp/openvpn/ta.key");
        if (nvram_matchi("openvpn_tls_btn", 0)) line("tls-auth /tmp/openvpn/ta.key 0");
    }
    // server_conf names dh.pem only when this setting is 0, so the file and "dh none" do not meet
    // in one configuration.
    if (nvram_matchi("openvpn_dh_btn", 1)) c += "dh none\necdh-curve secp384r1\n";
    line("route-up /tmp/openvpn/route-up.sh");
    line("route-pre-down /tmp/openvpn/route-down.sh");
    if (tls && set("openvpn_crl")) line("crl-verify /tmp/openvpn/ca.crl");
    if (nvram_matchi("wshaper_enable", 1)) line("passtos");
    // OpenVPN hands passwords to a script through the environment only at level 3, so this later
    // line raises the 2 written above. As a client certificate becomes optional, the user name
    // takes the place of the common name.
    if (tls && o.userpass)
        c += "script-security 3\nusername-as-common-name\nverify-client-cert optional\n"
             "auth-user-pass-verify /tmp/openvpn/quickAuth.sh via-env\n";
    return c;
}

// The default per-client configuration, on /jffs when it is mounted.
void write_default_ccd(bool jffs) {
    // The directories are listed parent first. On /jffs an empty openvpn_ccddef leaves an existing
    // DEFAULT file alone, while the /tmp branch writes the file even when it is empty. Both places
    // match the client-config-dir line in switch_lines.
    if (jffs) {
        for (const char *d : {"/jffs/etc", "/jffs/etc/openvpn", "/jffs/etc/openvpn/ccd"})
            make_private_dir(d, 0700);
        if (set("openvpn_ccddef"))
            write_file_atomic("/jffs/etc/openvpn/ccd/DEFAULT", nvram_safe_get("openvpn_ccddef"),
                              0700);
    } else {
        write_file_atomic(path("ccd/DEFAULT"), nvram_safe_get("openvpn_ccddef"), 0700);
    }
}

// An empty setting still gives a script that exits with 0. That matters because the TLS
// configuration names both scripts, and OpenVPN turns a client away when its connect script fails.
bool write_user_script(const char *file, const char *key) {
    return write_file_atomic(path(file), "#!/bin/sh\n" + nvram_safe_get(key) + "\n", 0700) == 0;
}

// Failures are logged but not returned, so the start goes on. The list holds plain passwords and
// is readable by its owner alone; the check script needs the execute bit.
void write_user_check() {
    const std::string users = path("openvpn-auth");
    if (write_file_atomic(users, server_auth_file(), 0600) != 0)
        qz_loginfo("openvpn", "ERROR: Could not open %s to store usernames and passwords",
                   users.c_str());
    const std::string check = path("quickAuth.sh");
    if (write_file_atomic(check, server_auth_script, 0700) != 0)
        qz_loginfo("openvpn", "ERROR: Could not open username/password authentication script %s ",
                   check.c_str());
}

} // namespace

// Refused addresses come back empty, so the code using these options tests for empty and does not
// check again.
server_options read_server_options() {
    server_options o;
    o.tun = nvram_match("openvpn_tuntap", "tun");
    o.tap = nvram_match("openvpn_tuntap", "tap");
    // Choosing the static key without storing one leaves this false, and the server is then
    // configured for TLS.
    o.static_key = nvram_matchi("openvpn_tls_btn", 2) && set("openvpn_static");
    o.userpass = nvram_matchi("openvpn_enuserpass", 1) && !nvram_matchi("openvpn_userpassnum", 0) &&
                 set("openvpn_userpassnum");
    o.jffs = jffs_mounted();
    o.net = address_setting("openvpn_net", valid_ipv4);
    o.tunmask = address_setting("openvpn_tunmask", valid_netmask);
    o.v6net = address_setting("openvpn_v6netmask", valid_v6_net);
    return o;
}

std::string server_conf(const server_options &o) {
    std::string c;
    // The file is named only if dh.pem has content and the DH choice is 0; any other choice leaves
    // this line out.
    const bool dh = set("openvpn_dh") && nvram_matchi("openvpn_dh_btn", 0);
    if (o.static_key) {
        c += "secret /tmp/openvpn/static.key\n";
    } else if (nvram_matchi("openvpn_pkcs", 1) && set("openvpn_pkcs12")) {
        if (dh) c += "dh /tmp/openvpn/dh.pem\n";
        c += "pkcs12 /tmp/openvpn/cert.p12\n";
    } else {
        if (dh) c += "dh /tmp/openvpn/dh.pem\n";
        if (set("openvpn_ca")) c += "ca /tmp/openvpn/ca.crt\n";
        if (set("openvpn_crt")) c += "cert /tmp/openvpn/cert.pem\n";
        if (set("openvpn_key")) c += "key /tmp/openvpn/key.pem\n";
    }
    if (nvram_matchi("openvpn_switch", 1)) c += switch_lines(o);
    // The free text is added with either value of openvpn_switch. Coming last, it can override
    // earlier single-valued options, since OpenVPN keeps the last one it reads.
    c += nvram_safe_get("openvpn_config") + "\n";
    return c;
}

void start_openvpnserver() {
    if (!nvram_matchi("openvpn_enable", 1)) return;
    load_openvpn_modules(false);
    update_timezone();
    const server_options o = read_server_options();
    qz_loginfo("openvpn", "OpenVPN daemon (Server) starting/restarting...");
    // The parent comes first because ccd lies inside it. Mode 0700 keeps the private keys from
    // other users.
    if (make_private_dir(dir, 0700) != 0 || make_private_dir(path("ccd"), 0700) != 0) {
        qz_loginfo("openvpn", "cannot make %s", dir);
        return;
    }
    for (const key_file &k : key_files)
        write_key_file(path(k.file), k.key);
    write_default_ccd(o.jffs);
    if (!write_user_script("clcon.sh", "openvpn_clcon") ||
        !write_user_script("cldiscon.sh", "openvpn_cldiscon"))
        return;
    // A failed write ends the start here, so the daemon is not launched on a configuration left
    // from an earlier run.
    if (write_file_atomic(path("openvpn.conf"), server_conf(o), 0600) != 0) return;
    if (o.userpass) write_user_check();
    if (write_file_atomic(path("route-up.sh"), server_route_up(o), 0700) != 0 ||
        write_file_atomic(path("route-down.sh"), server_route_down(o), 0700) != 0)
        return;
    if (replace_symlink(program, server_link) != 0) {
        qz_loginfo("openvpn", "cannot link %s to %s", server_link, program);
        return;
    }
    launch_openvpn(server_link, "openvpn");
}

void stop_openvpnserver() {
    // When stop_process returns false nothing below runs, so the rules and files stay as they are.
    if (!stop_process("openvpnserver", "OpenVPN daemon (Server)")) return;
    // Takes away the DHCP blocks of route-up under the fixed name tap2, which device_lines gives
    // each tap device. The results are ignored, as the rules exist only if DHCP blocking was on.
    eval_va("ebtables", "-t", "nat", "-D", "POSTROUTING", "-o", "tap2", "-p", "ipv4", "--ip-proto",
            "udp", "--ip-sport", "67:68", "--ip-dport", "67:68", "-j", "DROP");
    eval_va("ebtables", "-t", "nat", "-D", "PREROUTING", "-i", "tap2", "-p", "ipv4", "--ip-proto",
            "udp", "--ip-sport", "67:68", "--ip-dport", "67:68", "-j", "DROP");
    // Only the copy under /tmp goes; a DEFAULT file on /jffs is kept.
    remove_file(path("ccd/DEFAULT"));
    for (const key_file &k : key_files)
        remove_file(path(k.file));
    for (const char *file :
         {"openvpn.conf", "route-up.sh", "route-down.sh", "openvpn-auth", "quickAuth.sh"})
        remove_file(path(file));
    // This file is not written by the start itself but by the route-up script when it runs.
    remove_file("/tmp/openvpnsrv_fw.sh");
}
