// The PPTP server's configuration: pppd's options for each client, pptpd's
// own file, the CHAP secrets and the RADIUS client's files.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/ppp_server.h"
#include "services/pptpd_files.h"

namespace {

// Builds the PPTP server's files from nvram, each writer reading its own settings and replacing
// its files whole. The writers do not read each other's output, but start_pptpd must make the
// directory before them and launch pptpd after them, since its command line names two of the
// files. Line helpers return "" for a value they refuse, so the rest of the file is still written.
constexpr char tag[] = "pptpd";

std::string wins_lines() {
    std::string o = ipv4_line(tag, "ms-wins", "wan_wins", nvram_safe_get("wan_wins"), "0.0.0.0");
    for (const char *key : {"pptpd_wins1", "pptpd_wins2"})
        o += ipv4_line(tag, "ms-wins", key, nvram_safe_get(key));
    return o;
}

std::string dns_lines() {
    std::string o;
    // With dnsmasq on, clients ask the router itself. These lines come before the configured
    // servers because pppd offers the first ms-dns as primary and the second as secondary.
    if (nvram_matchi("dnsmasq_enable", 1))
        o = ipv4_line(tag, "ms-dns", "lan_ipaddr", nvram_safe_get("lan_ipaddr"));
    else
        o = upstream_dns_lines(tag);
    for (const char *key : {"pptpd_dns1", "pptpd_dns2"})
        o += ipv4_line(tag, "ms-dns", key, nvram_safe_get(key));
    return o;
}

// An address list as pptpd reads it ("192.168.0.1", "10.0.0.2-9,10.0.0.20"):
// a line break would start a directive of its own.
bool address_list(std::string_view v) {
    // Tests the characters, not the form of the addresses; an empty list is refused too.
    return !v.empty() && v.find_first_not_of("0123456789.,-") == std::string_view::npos;
}

std::string address_line(const char *directive, const char *key) {
    const std::string v = nvram_safe_get(key);
    if (address_list(v)) return std::string(directive) + " " + v + "\n";
    qz_log_left_out(tag, key, v, "not an address list");
    return "";
}

} // namespace

void write_pptpd_options() {
    std::string o;
    if (nvram_matchi("pptpd_radius", 1))
        o += "plugin radius.so\nplugin radattr.so\n"
             "radius-config-file /tmp/pptpd/radius/radiusclient.conf\n";
    o += "lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\nrefuse-chap\n"
         "refuse-mschap\nrequire-mschap-v2\n";
    // Forced mode excludes the 40 and 56 bit keys, leaving 128; otherwise MPPE is offered but not
    // demanded.
    o += nvram_matchi("pptpd_forcemppe", 1) ? "mppe required,stateless,no40,no56\n"
                                            : "mppe stateless\n";
    // Fifteen unanswered echoes sent 4 seconds apart end the link, so a vanished client is dropped
    // after about 60 seconds.
    o += "mppc\ndebug\nlogfd 2\nms-ignore-domain\nchap-secrets /tmp/pptpd/chap-secrets\n"
         "ip-up-script /tmp/pptpd/ip-up\nip-down-script /tmp/pptpd/ip-down\nproxyarp\n"
         "ipcp-accept-local\nipcp-accept-remote\nlcp-echo-failure 15\nlcp-echo-interval 4\n"
         "lcp-echo-adaptive\n";
    o += number_line(tag, "mtu", "pptpd_mtu");
    o += number_line(tag, "mru", "pptpd_mru");
    o += wins_lines();
    o += dns_lines();
    if (nvram_matchi("ipv6_enable", 1)) o += "+ipv6\n";
    write_file_atomic("/tmp/pptpd/options.pptpd", o);
}

void write_pptpd_conf() {
    std::string o;
    if (nvram_matchi("pptpd_bcrelay", 1)) {
        const std::string lan = nvram_safe_get("lan_ifname");
        if (valid_ifname(lan))
            o += "bcrelay " + lan + "\n";
        else
            qz_log_left_out(tag, "lan_ifname", lan, "invalid interface name");
    }
    const std::string conn = nvram_safe_get("pptpd_conn");
    // "0" is below the range and is logged; an empty setting adds no line silently, and pptpd
    // keeps its own limit.
    if (std::optional<std::string> n = decimal_text(conn, 1, INT32_MAX))
        o += "connections " + *n + "\n";
    else if (!conn.empty())
        qz_log_left_out(tag, "pptpd_conn", conn, "not a number of connections");
    o += address_line("localip", "pptpd_lip");
    o += address_line("remoteip", "pptpd_rip");
    write_file_atomic("/tmp/pptpd/pptpd.conf", o);
}

void write_pptpd_secrets() {
    const std::string auth = nvram_safe_get("pptpd_auth");
    // The setting is copied as it stands, so it must already be in the secrets file's format. When
    // empty, it still replaces the earlier file.
    write_file_atomic("/tmp/pptpd/chap-secrets", auth.empty() ? "" : auth + "\n", 0600);
}

void write_pptpd_radius() {
    // These checks and those below come before the directory is made, so a refused setting leaves
    // earlier files untouched.
    if (!nvram_matchi("pptpd_radius", 1) || !nvram_exists("pptpd_radserver") ||
        !nvram_exists("pptpd_radpass"))
        return;
    const std::string host = nvram_safe_get("pptpd_radserver");
    const std::string secret = nvram_safe_get("pptpd_radpass");
    if (!valid_server_address(host)) {
        qz_log_left_out(tag, "pptpd_radserver", host, "not a host name or address");
        return;
    }
    if (!radius_secret_ok(tag, "pptpd_radpass", secret)) return;
    const std::string auth = radius_server(tag, host, "pptpd_radport");
    const std::string acct = radius_server(tag, host, "pptpd_acctport");
    if (auth.empty() || acct.empty()) return;
    if (make_private_dir("/tmp/pptpd/radius", 0744) != 0) return;
    write_file_atomic("/tmp/pptpd/radius/radiusclient.conf",
                      "auth_order radius\nlogin_tries 4\nlogin_timeout 60\nradius_timeout 10\n"
                      "nologin /etc/nologin\nservers /tmp/pptpd/radius/servers\n"
                      "dictionary /etc/dictionary\nseqfile /var/run/radius.seq\n"
                      "mapfile /etc/port-id-map\nradius_retries 3\nauthserver " +
                          auth + "\nacctserver " + acct + "\n");
    // Holds the shared secret in plain text, hence 0600; the host stands without its port.
    write_file_atomic("/tmp/pptpd/radius/servers", host + "\t" + secret + "\n", 0600);
}
