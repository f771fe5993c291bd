// The PPPoE server's configuration: pppd's options for each session, the
// local users' CHAP secrets and the RADIUS client's files.
#include <string>

#include "platform/nvram.h"
#include "platform/ppp_text.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/ppp_server.h"
#include "services/pppoe_server_files.h"

namespace {

// Turns nvram settings into the text that pppd and its RADIUS plug-in read for a PPPoE session.
// Small helpers make the lines; the writers join them and replace the target file whole.
// start_pppoeserver makes the directory first, then writes the options and either the local
// secrets or the RADIUS files. Both the options text and that choice ask pppoe_server_radius(), so
// they agree on the method.
constexpr char tag[] = "pppoe-server";

std::string on_off(const char *key, const char *off, const char *on) {
    // The setting is compared with 0, so 2 picks `on` just as 1 does.
    return nvram_default_matchi(key, 0, 0) ? off : on;
}

std::string compression_lines() {
    return on_off("pppoeserver_bsdcomp", "nobsdcomp\n", "bsdcomp 12\n") +
           on_off("pppoeserver_deflate", "nodeflate\n", "deflate 12\n") +
           on_off("pppoeserver_lzs", "nolzs\n", "lzs\n") +
           on_off("pppoeserver_mppc", "nomppc\n", "mppc\n");
}

// require-mschap-v2 makes the client prove itself by MS-CHAPv2, whose exchange also yields the
// MPPE keys. An empty number setting adds no line, which leaves pppd's default in force.
std::string link_lines() {
    return "auth\nrefuse-eap\nrefuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\n"
           "nopcomp\ndefault-mru\n" +
           number_line(tag, "mtu", "pppoeserver_mtu") + number_line(tag, "mru", "pppoeserver_mru") +
           "default-asyncmap\nnoipdefault\ndefaultroute\nnetmask 255.255.255.255\n"
           "ip-up-script /tmp/pppoeserver/ip-up.sh\nip-down-script /tmp/pppoeserver/ip-down.sh\n"
           "lcp-echo-adaptive\n" +
           number_line(tag, "lcp-echo-interval", "pppoeserver_lcpechoint") +
           number_line(tag, "lcp-echo-failure", "pppoeserver_lcpechofail") + "lcp-echo-adaptive\n" +
           number_line(tag, "idle", "pppoeserver_idle");
}

// A local user's secrets line, "" when the entry is left out.
std::string secrets_line(std::string_view entry) {
    const std::string user = getentrybyidx_d(entry, 0, ":");
    const std::string pass = getentrybyidx_d(entry, 1, ":");
    const std::string address = getentrybyidx_d(entry, 2, ":");
    const std::string state = getentrybyidx_d(entry, 3, ":");
    if (user.empty() || pass.empty() || address.empty() || state.empty()) return "";
    if (state != "on") return "";
    if (address != "0.0.0.0" && !valid_ipv4(address)) {
        // Logs the user name, not the entry, which holds the password.
        qz_log_left_out(tag, "pppoeserver_chaps", user, "the user's address is invalid");
        return "";
    }
    return ppp_secrets_line(user, pass, address == "0.0.0.0" ? "*" : address);
}

// The primary or backup server's "authserver" and "acctserver" values and
// its servers line; false when the server is left out.
struct radius_entry {
    std::string auth, acct, servers_line;
};

// `suffix` is "" or "_backup" and ends each key, as in pppoeserver_authserverip_backup. `e` can be
// partly filled when the result is false, so the caller must not use it then.
bool radius_entry_for(const char *suffix, radius_entry &e) {
    const std::string host_key = std::string("pppoeserver_authserverip") + suffix;
    const std::string host = nvram_safe_get(host_key);
    if (!valid_server_address(host)) {
        qz_log_left_out(tag, host_key, host, "not a host name or address");
        return false;
    }
    const std::string auth_key = std::string("pppoeserver_authserverport") + suffix;
    const std::string acct_key = std::string("pppoeserver_acctserverport") + suffix;
    const std::string secret_key = std::string("pppoeserver_sharedkey") + suffix;
    const std::string secret = nvram_safe_get(secret_key);
    e.auth = radius_server(tag, host, auth_key.c_str());
    e.acct = radius_server(tag, host, acct_key.c_str());
    if (e.auth.empty() || e.acct.empty() || !radius_secret_ok(tag, secret_key.c_str(), secret))
        return false;
    // The secret is paired with the host alone; the ports appear only in `auth` and `acct`.
    e.servers_line = host + " " + secret + "\n";
    return true;
}

} // namespace

void write_pppoe_server_options() {
    const bool bridge = nvram_match("pppoeserver_interface", "br0");
    std::string o = compression_lines();
    // Only a setting of 1 demands 128-bit MPPE; any other value turns encryption off.
    o += nvram_matchi("pppoeserver_encryption", 1) ? "require-mppe-128\n" : "nomppe\n";
    o += link_lines();
    // On the LAN bridge the router answers ARP for the clients, so LAN hosts can reach them; ktune
    // lets pppd switch on the IP forwarding this needs.
    o += bridge ? "proxyarp\nktune\n" : "noktune\n";
    o += ipv4_line(tag, "ms-wins", "wan_wins", nvram_safe_get("wan_wins"), "0.0.0.0");
    o += upstream_dns_lines(tag);
    if (pppoe_server_radius())
        o += "login\nplugin radius.so\nplugin radattr.so\n"
             "radius-config-file /tmp/pppoeserver/radius/radiusclient.conf\n";
    else
        o += "chap-secrets /tmp/pppoeserver/chap-secrets\n";
    write_file_atomic("/tmp/pppoeserver/pppoe-server-options", o);
}

void write_pppoe_server_secrets() {
    std::string secrets;
    for (const std::string &entry : split_words(nvram_safe_get("pppoeserver_chaps"))) {
        // A line break in a user or password would start a line of its own.
        if (has_control_chars(entry)) {
            qz_loginfo(tag, "pppoeserver_chaps: an entry holds a control character, left out");
            continue;
        }
        secrets += secrets_line(entry);
    }
    // Written even when no entry is left, so a user removed since the last start loses the old
    // line. The passwords are plain text, hence 0600.
    write_file_atomic("/tmp/pppoeserver/chap-secrets", secrets, 0600);
}

void write_pppoe_server_radius() {
    radius_entry primary, backup;
    if (!radius_entry_for("", primary)) return;
    const std::string b = nvram_safe_get("pppoeserver_authserverip_backup");
    const bool has_backup = !b.empty() && b != "0.0.0.0" && radius_entry_for("_backup", backup);
    if (make_private_dir("/tmp/pppoeserver/radius", 0755) != 0) return;
    std::string conf = "auth_order\tradius\nlogin_tries\t4\nlogin_timeout\t60\n"
                       "nologin\t/etc/nologin\nissue\t/etc/issue\n"
                       "servers\t/tmp/pppoeserver/radius/servers\ndictionary\t/etc/dictionary\n"
                       "login_radius\t/usr/local/sbin/login.radius\nseqfile\t/var/run/radius.seq\n"
                       "mapfile\t/etc/port-id-map\ndefault_realm\nradius_timeout\t10\n"
                       "radius_retries\t3\nlogin_local\t/bin/login\n";
    if (has_backup) {
        conf += "authserver " + primary.auth + ", " + backup.auth + "\n";
        conf += "acctserver " + primary.acct + ", " + backup.acct + "\n";
    } else {
        conf += "authserver " + primary.auth + "\nacctserver " + primary.acct + "\n";
    }
    write_file_atomic("/tmp/pppoeserver/radius/radiusclient.conf", conf);
    write_file_atomic("/tmp/pppoeserver/radius/servers",
                      primary.servers_line + (has_backup ? backup.servers_line : ""), 0600);
}
