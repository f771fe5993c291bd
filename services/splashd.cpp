// The splash-page portal "nodogsplash": clients see a page before they reach
// the network.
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

const char *const tag = "nodogsplash";
const char *const conf_path = "/tmp/nodogsplash.conf";

// "keyword<tab>value": the daemon splits at tabs, which line_value_ok keeps
// out of the values.
void setting_line(std::string &s, std::string_view keyword, const char *key) {
    add_checked_line(s, tag, keyword, '\t', key, nvram_safe_get(key));
}

void default_line(std::string &s, std::string_view keyword, const char *key, std::string_view def) {
    add_checked_line(s, tag, keyword, '\t', key, nvram_default_get(key, def));
}

void excluded_port_rules(std::string &s) {
    const std::string ports = nvram_safe_get("ND_ExcludePorts");
    std::string port;
    for (size_t at = foreach_first(ports, port, ' ', 64); !port.empty();
         at = foreach_last(ports, at, port, ' ', 64)) {
        if (!valid_port_range(port)) {
            qz_loginfo(tag, "ND_ExcludePorts: an entry that is no port is left out");
            continue;
        }
        s += "\tFirewallRule allow tcp port " + port + "\n";
        s += "\tFirewallRule allow udp port " + port + "\n";
    }
}

std::string splash_conf() {
    std::string s = "#\n";
    default_line(s, "GatewayInterface", "ND_ifname", nvram_safe_get("lan_ifname"));
    s += "FirewallRuleSet authenticated-users {\n"
         "\tFirewallRule allow all\n"
         "}\n"
         "FirewallRuleSet preauthenticated-users {\n"
         "\tFirewallRule allow udp port 53\n"
         "\tFirewallRule allow tcp port 53\n";
    excluded_port_rules(s);
    s += "}\n"
         "FirewallRuleSet users-to-router {\n"
         "\tFirewallRule allow udp port 53\n"
         "\tFirewallRule allow tcp port 53\n"
         "\tFirewallRule allow udp port 67\n"
         "\tFirewallRule allow tcp port 22\n"
         "\tFirewallRule allow tcp port 80\n"
         "\tFirewallRule allow tcp port 443\n"
         "}\n";
    setting_line(s, "GatewayName", "ND_GatewayName");
    const std::string address = nvram_default_get("ND_GatewayAddr", "0.0.0.0");
    if (address != "0.0.0.0")
        add_checked_line(s, tag, "GatewayAddress", '\t', "ND_GatewayAddr", address);
    const std::string range = nvram_safe_get("ND_GatewayIPRange");
    const std::string mask = nvram_safe_get("ND_GatewayIPRange_mask");
    if (!range.empty() && range != "0.0.0.0" && !mask.empty())
        add_checked_line(s, tag, "GatewayIPRange", '\t', "ND_GatewayIPRange",
                         (range + "/" + mask).substr(0, 63));
    setting_line(s, "WebRoot", "ND_DocumentRoot");
    default_line(s, "StatusPage", "ND_StatusPage", "status.html");
    default_line(s, "SplashPage", "ND_SplashPage", "splash.html");
    if (!nvram_empty("ND_HomePage") && nvram_match("ND_ForcedRedirect", "1"))
        setting_line(s, "RedirectURL", "ND_HomePage");
    default_line(s, "GatewayPort", "ND_GatewayPort", "2050");
    default_line(s, "MaxClients", "ND_MaxClients", "250");
    default_line(s, "PreAuthIdleTimeout", "ND_PreAuthIdleTimeout", "30");
    default_line(s, "AuthIdleTimeout", "ND_LoginTimeout", "120");
    default_line(s, "CheckInterval", "ND_CheckInterval", "600");
    s += "TrafficControl yes\n";
    default_line(s, "DownloadLimit", "ND_dl", "0");
    default_line(s, "UploadLimit", "ND_ul", "0");
    if (!nvram_empty("ND_MACWhiteList")) setting_line(s, "AllowedMACList", "ND_MACWhiteList");
    return s;
}

} // namespace

void start_splashd() {
    if (!nvram_matchi("ND_enable", 1)) return;
    insmod("ifb ipt_mark ipt_mac xt_mark xt_mac");
    if (write_file_atomic(conf_path, splash_conf()) != 0) perror(conf_path);
    eval_va("nodogsplash", "-c", getdefaultconfig("nodogsplash", "nodogsplash.conf"));
    qz_loginfo("nodogsplash", "nocatsplash daemon successfully started");
}

void stop_splashd() {
    stop_process("nodogsplash", "nodogsplash daemon");
}
