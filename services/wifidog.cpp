// The authentication-server portal: the client "wifidog" asks an outside
// server about each client of the portal interface.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/portals.h"

namespace {

const char *const tag = "wifidog";
const char *const conf_path = "/tmp/wifidog/wifidog.conf";

// Used while wd_config is empty. Unknown clients get just ports 53 and 67, DNS and DHCP, so they
// can obtain an address and resolve names before they log in.
const char default_rule_sets[] = "FirewallRuleSet validating-users {\n"
                                 "FirewallRule allow to 0.0.0.0/0\n"
                                 "}\n"
                                 "FirewallRuleSet known-users {\n"
                                 "FirewallRule allow to 0.0.0.0/0\n"
                                 "}\n"
                                 "FirewallRuleSet unknown-users {\n"
                                 "FirewallRule allow udp port 53\n"
                                 "FirewallRule allow tcp port 53\n"
                                 "FirewallRule allow udp port 67\n"
                                 "FirewallRule allow tcp port 67\n"
                                 "}\n"
                                 "FirewallRuleSet locked-users {\n"
                                 "FirewallRule block to 0.0.0.0/0\n"
                                 "}\n";

// The key is passed along with its value, in the place where other calls give a description such
// as "the WAN interface".
void setting_line(std::string &s, std::string_view keyword, const char *key) {
    add_checked_line(s, tag, keyword, ' ', key, nvram_safe_get(key));
}

// Builds the whole file in memory, and start_wifidog writes it. The order of lines matters around
// the AuthServer braces: what stands between them describes the server, the rest the gateway.
std::string wifidog_conf() {
    std::string s;
    // Without an ID of its own the gateway goes by the router's name.
    const char *gwid = nvram_empty("wd_gwid") ? "router_name" : "wd_gwid";
    setting_line(s, "GatewayID", gwid);
    // With the WAN disabled there is no WAN interface to look up, so the outer interface comes
    // from its own setting.
    if (nvram_match("wan_proto", "disabled"))
        setting_line(s, "ExternalInterface", "wd_extiface");
    else
        add_checked_line(s, tag, "ExternalInterface", ' ', "the WAN interface",
                         safe_get_wan_face());
    setting_line(s, "GatewayInterface", "wd_iface");
    setting_line(s, "GatewayPort", "wd_gwport");
    setting_line(s, "HTTPDMaxConn", "wd_httpdcon");
    setting_line(s, "HTTPDName", "wd_httpdname");
    setting_line(s, "CheckInterval", "wd_interval");
    setting_line(s, "ClientTimeout", "wd_timeout");
    setting_line(s, "TrustedMACList", "wd_maclist");
    // An optional setting: when it is empty the line is left out rather than written without a
    // value.
    if (!nvram_empty("wd_messagefile")) setting_line(s, "HtmlMessageFile", "wd_messagefile");
    s += "AuthServer {\n";
    setting_line(s, "Hostname", "wd_hostname");
    // Anything but 1 is written as "no".
    add_checked_line(s, tag, "SSLAvailable", ' ', "wd_sslavailable",
                     nvram_matchi("wd_sslavailable", 1) ? "yes" : "no");
    setting_line(s, "SSLPort", "wd_sslport");
    setting_line(s, "HTTPPort", "wd_httpport");
    // The credentials enter the file only when wd_auth is 1, and the realm only if it is set as
    // well.
    if (nvram_matchi("wd_auth", 1)) {
        if (!nvram_empty("wd_realm")) setting_line(s, "HTTPDRealm", "wd_realm");
        setting_line(s, "HTTPDUserName", "wd_username");
        setting_line(s, "HTTPDPassword", "wd_password");
    }
    setting_line(s, "Path", "wd_path");
    s += "}\n";
    // The user's own rule sets, as they are, replace the defaults.
    s += nvram_empty("wd_config") ? std::string(default_rule_sets) : nvram_safe_get("wd_config");
    return s;
}

// One rule at the head of FORWARD, however often the start runs: the portal's
// clients reach the authentication server.
void accept_auth_server() {
    const std::string iface = nvram_safe_get("wd_iface");
    const std::string host = nvram_safe_get("wd_hostname");
    // Both values become iptables arguments, so they are checked first. A bad one costs just the
    // rule: the daemon, started before this call, keeps running.
    if (!valid_ifname(iface) || !valid_hostname_text(host)) {
        qz_loginfo(tag, "wd_iface or wd_hostname unusable, no rule for the authentication server");
        return;
    }
    // Removes the copy an earlier start left, quietly because the first start has none. The match
    // must be the same as in the insert below, or the deletion misses and copies pile up: three
    // starts with the same settings leave one rule.
    eval_va_silence("iptables", "-D", "FORWARD", "-i", iface, "-d", host, "-j", "ACCEPT");
    eval_va("iptables", "-I", "FORWARD", "-i", iface, "-d", host, "-j", "ACCEPT");
}

} // namespace

// The steps depend on each other: the directory must exist before the file, and the file before
// the daemon that is pointed to it. If either cannot be made, neither the daemon nor the firewall
// rule is set up.
void start_wifidog() {
    if (!nvram_matchi("wd_enable", 1)) return;
    insmod("ipt_mark ipt_mac xt_mark xt_mac");
    // Mode 0600: the file holds the server's password.
    if (make_private_dir("/tmp/wifidog", 0744) != 0 ||
        write_file_atomic(conf_path, wifidog_conf(), 0600) != 0) {
        perror(conf_path);
        return;
    }
    log_eval_va("wifidog", "-c", conf_path);
    accept_auth_server();
}

void stop_wifidog() {
    stop_process("wifidog", "daemon");
}
