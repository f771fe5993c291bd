// The OpenVPN client's hook scripts. route-up runs when the tunnel is up:
// it writes and runs the firewall script, takes over the DNS servers the
// server pushed, and points table 10 at the tunnel; route-down undoes it.
// What the server pushes is outside input: only IP literals pass.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/openvpn.h"
#include "services/openvpn_conf.h"

namespace {

// The two public functions assemble shell text at start time, and the daemon runs it later.
// Settings tested in C++ are therefore fixed when the client starts, while $dev, the pushed
// options and the script's own nvram get calls are read when the hook runs. Both scripts open with
// the same helper functions and address checks. Route-up collects firewall commands in a temporary
// file named by $fw, then installs and runs it before it refills table 10. Route-down repeats most
// of the same conditions, so a rule added in one needs its removal in the other.
std::string script_head() {
    // No pathname expansion of pushed words.
    return std::string("#!/bin/sh\nset -f\n") + openvpn_sh_put + openvpn_sh_is_ip +
           openvpn_sh_wanface + openvpn_sh_tunnel_addresses;
}

// The pushed DNS servers that are IP literals, blank-separated, in alldns.
const char collect_dns[] = "alldns=\n"
                           "i=1\n"
                           "while :; do\n"
                           "\teval \"set=\\${foreign_option_$i+1} opt=\\${foreign_option_$i-}\"\n"
                           "\t[ -n \"$set\" ] || break\n"
                           "\tcase $opt in\n"
                           "\t\"dhcp-option DNS \"*) dns=${opt#\"dhcp-option DNS \"} ;;\n"
                           "\t\"dhcp-option DNS6 \"*) dns=${opt#\"dhcp-option DNS6 \"} ;;\n"
                           "\t*) dns= ;;\n"
                           "\tesac\n"
                           "\tis_ip \"$dns\" && alldns=\"${alldns:+$alldns }$dns\"\n"
                           "\ti=$((i + 1))\n"
                           "done\n";

// The VPN servers replace the ISP's (kept in resolv.dnsmasq_isp) unless split
// DNS keeps them for the policy sources; each is routed through the tunnel.
const char dns_takeover[] =
    "if [ -n \"$alldns\" ]; then\n"
    "spbr=\"$(nvram get openvpncl_spbr)\"\n"
    "splitdns=\"$(nvram get openvpncl_splitdns)\"\n"
    "put /tmp/resolv.dnsmasq_isp </tmp/resolv.dnsmasq\n"
    "if [ \"$spbr\" != \"1\" ] || [ \"$splitdns\" = \"0\" ]; then\n"
    "for dns in $alldns; do echo \"nameserver $dns\"; done | put /tmp/resolv.dnsmasq\n"
    "nvram set openvpn_get_dns=\"$alldns\"\n"
    "fi\n"
    "set=0\n"
    "for dns in $alldns; do\n"
    "grep -q \"^dhcp-option DNS $dns\" /tmp/openvpncl/openvpn.conf || ip route add \"$dns\" via "
    "\"$route_vpn_gateway\" dev \"$dev\" 2> /dev/null\n";

// Port-53 redirections of the policy sources to the VPN's (or for WAN escape
// the WAN's) DNS server; the deletions go to /tmp/OVPNDEL for route-down.
const char split_dns[] =
    "if [ $set -eq 0 ]; then\n"
    "logger -p user.info \"OpenVPN split DNS invoked\"\n"
    "[ \"$spbr\" = \"2\" ] && { dns=$(nvram get wan_dns); [ -z \"$dns\" ] && dns=$(nvram get "
    "wan_get_dns); dns=${dns%% *}; }\n"
    "if is_ip \"$dns\"; then\n"
    "sed '/^[[:blank:]]*#/d;s/#.*//' \"/tmp/openvpncl/policy_ips\" | while read pbrip; do\n"
    "case $pbrip in\n"
    "[0-9]*)\nsourcepbr=\"-s\"\n;;\n"
    "iif*)\nsourcepbr=\"-i\"\npbrip=\"${pbrip#iif }\"\n;;\n"
    "*)\ncontinue\n;;\n"
    "esac\n"
    "echo \"iptables -t nat -D PREROUTING -p udp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" "
    ">> \"$del\"\n"
    "echo \"iptables -t nat -D PREROUTING -p tcp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" "
    ">> \"$del\"\n"
    "echo \"iptables -t nat -D PREROUTING -p udp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns "
    ">/dev/null 2>&1\" >> \"$fw\"\n"
    "echo \"iptables -t nat -I PREROUTING -p udp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" "
    ">> \"$fw\"\n"
    "echo \"iptables -t nat -D PREROUTING -p tcp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns "
    ">/dev/null 2>&1\" >> \"$fw\"\n"
    "echo \"iptables -t nat -I PREROUTING -p tcp $sourcepbr $pbrip --dport 53 -j DNAT --to $dns\" "
    ">> \"$fw\"\n"
    "done\n"
    "fi\n"
    "set=1\n"
    "fi\n";

// The chain vpn-pbr accepts the policy sources towards the WAN ("WAN escape").
const char escape_chain[] =
    "sed '/^[[:blank:]]*#/d;s/#.*//' \"/tmp/openvpncl/policy_ips\" | while read pbrip; do\n"
    "case $pbrip in\n"
    "[0-9]*)\nsourcepbr=\"-s\"\n;;\n"
    "iif*)\nsourcepbr=\"-i\"\npbrip=\"${pbrip#iif }\"\n;;\n"
    "*port*)\nsourcepbr=\"port\"\npbrip=\"--$pbrip\"\n;;\n"
    "*)\ncontinue\n;;\n"
    "esac\n"
    "if [ \"$sourcepbr\" = \"port\" ];then\n"
    "echo \"iptables -A vpn-pbr -p tcp $pbrip -j ACCEPT \" >> \"$fw\"\n"
    "echo \"iptables -A vpn-pbr -p udp $pbrip -j ACCEPT \" >> \"$fw\"\n"
    "else\n"
    "echo \"iptables -A vpn-pbr $sourcepbr $pbrip -j ACCEPT \" >> \"$fw\"\n"
    "fi\n"
    "done\n";

// An empty address gives no line and no message. A bad address or netmask is logged and drops the
// whole line, so the device is never given one without the other.
std::string bridge_address(const std::string &dev) {
    const std::string ip = nvram_safe_get("openvpncl_ip");
    if (ip.empty()) return "";
    const std::string mask = nvram_safe_get("openvpncl_mask");
    if (!valid_ipv4(ip) || !valid_netmask(mask)) {
        qz_loginfo("openvpn", "openvpncl_ip/openvpncl_mask left out: no address and netmask");
        return "";
    }
    return "ifconfig " + dev + " " + ip + " netmask " + mask + " up\n";
}

} // namespace

// Text added between openvpn_fw_begin() and the EOF line lands in the firewall script; text added
// after it runs in route-up itself and must echo into $fw to reach that script.
// openvpn_fw_install() has to follow the last such echo.
std::string client_route_up(const client_options &o) {
    const bool tun = !o.tap;
    std::string s = script_head();
    if (o.bridged) {
        s +=
            strprintf("brctl addif br0 %s\nifconfig %s 0.0.0.0 up\n", o.dev.c_str(), o.dev.c_str());
        s += bridge_address(o.dev);
    }
    if (nvram_matchi("wshaper_enable", 1))
        s += "startservice set_routes -f\nrestart firewall\nsleep 5\n";
    // The firewall script is made under a fresh name and renamed into place.
    s += "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n" +
         openvpn_fw_begin("/tmp/openvpncl_fw.sh");
    // The delete before the insert keeps one copy of the rule when route-up runs again. The
    // variables are filled in as the here-document is written, so the firewall script holds the
    // actual device name.
    if (nvram_matchi("openvpncl_nat", 1))
        s += "iptables -D POSTROUTING -t nat -o $dev -j MASQUERADE 2> /dev/null\n"
             "iptables -I POSTROUTING -t nat -o $dev -j MASQUERADE\n";
    if (nvram_match("openvpncl_mit", "1"))
        s += "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP 2> "
             "/dev/null\n"
             "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local$vpn_netmask -j DROP\n";
    if (nvram_matchi("openvpncl_blockmulticast", 1) && o.bridge) s += openvpn_fw_block_multicast;
    if (nvram_matchi("openvpncl_fw", 0) && tun)
        s += "iptables -D INPUT -i $dev -m state --state NEW -j ACCEPT 2> /dev/null\n"
             "iptables -D FORWARD -i $dev -m state --state NEW -j ACCEPT 2> /dev/null\n"
             "iptables -I INPUT -i $dev -m state --state NEW -j ACCEPT\n"
             "iptables -I FORWARD -i $dev -m state --state NEW -j ACCEPT\n";
    // Closes the here-document; the marker must stand alone at the start of its line.
    s += "EOF\n";
    const bool split = nvram_matchi("openvpncl_splitdns", 1) && !nvram_match("openvpncl_spbr", "0");
    if (tun) {
        // Walks foreign_option_1, foreign_option_2 and so on until the first one that is unset, so
        // a gap in the numbering would end the search. Options other than DNS leave dns empty,
        // which is_ip rejects.
        s += collect_dns;
        // The deletions gather in a temporary file that is renamed to /tmp/OVPNDEL once complete,
        // so route-down does not find a half-written list.
        if (split) s += "del=$(mktemp /tmp/OVPNDEL.XXXXXX) || exit 1\n";
        s += dns_takeover;
        // Placed inside the loop that dns_takeover opens. The shell variable set starts at 0 and
        // becomes 1 after the first pass, so only the first DNS server gets redirections.
        if (split) s += split_dns;
        // Closes the loop and the if that dns_takeover leaves open, so the two pieces must stay
        // together.
        s += "done\nelse\nlogger -p user.warning \"OpenVPN No VPN DNS servers available\"\nfi\n";
        if (split) s += "mv -f \"$del\" /tmp/OVPNDEL\n";
    }
    // The general kill switch already drops forwarded traffic to the WAN. The jump to vpn-pbr is
    // inserted at the head of FORWARD, above that drop, so the policy sources are accepted first
    // and the rest still meet the drop.
    if (tun && o.killswitch && o.spbr == "2") {
        s += "logger -p user.info \"OpenVPN firewall PBR via WAN escape\"\n"
             "echo \"iptables -N vpn-pbr\" >> \"$fw\"\n";
        s += escape_chain;
        // The -D line is written before the -I line, so a rerun replaces the jump and does not add
        // a second.
        for (const char *op : {"-D", "-I"})
            s += strprintf("echo \"iptables %s FORWARD %s -o $wanface -j vpn-pbr\" >> \"$fw\"\n",
                           op, o.wan_match.c_str());
    }
    s += openvpn_fw_install("/tmp/openvpncl_fw.sh");
    // A rule that sends every source to table 10 would defeat the policy. From a line such as
    // "32765: from all lookup 10", cut keeps 32765 and the rule is deleted by that priority; rules
    // with a source or iif selector do not match the grep.
    if (o.pbr) {
        s += "for i in $(ip rule | grep 'from all lookup 10' | cut -d: -f1); do ip rule del prior "
             "$i; "
             "done\n";
        if (!o.tap) {
            s += "ip route flush table 10\n";
            // The two /1 routes cover all of IPv4, 0 to 127 and 128 to 255 in the first octet, and
            // win over a default because they are more specific.
            if (o.spbr == "1") {
                s += "ip route add 0.0.0.0/1 via \"$route_vpn_gateway\" table 10\n"
                     "ip route add 128.0.0.0/1 via \"$route_vpn_gateway\" table 10\n";
                // Lies beneath the /1 routes and takes over when they vanish with the tunnel
                // device, so policy sources are refused and do not fall through to the WAN.
                if (o.killswitch) s += "ip route add prohibit default table 10 >/dev/null 2>&1\n";
            } else if (const std::string gw = nvram_safe_get("wan_gateway"); valid_ipv4(gw)) {
                // The gateway is written in as a literal read at start time; a later change
                // reaches the script only through another start.
                s += "ip route add default via " + gw + " table 10 >/dev/null 2>&1\n";
            }
            s += "ip route show | grep -Ev '^default |^0.0.0.0/1 |^128.0.0.0/1 ' | while read "
                 "route; "
                 "do\n\t ip route add $route table 10 >/dev/null 2>&1\ndone\n";
        }
        // Reading and replacing gateway.txt in one pipeline works because put gathers its whole
        // input in a temporary file before renaming it over the old one.
        s += "ip route flush cache\n"
             "{ cat /tmp/gateway.txt 2>/dev/null; echo \"$ifconfig_remote\"; echo "
             "\"$route_vpn_gateway\"; echo \"$ifconfig_local\"; } | put /tmp/gateway.txt\n";
    }
    s += "exit 0\n";
    return s;
}

std::string client_route_down(const client_options &o) {
    const bool tun = !o.tap;
    std::string s = script_head();
    if (o.bridged)
        s += strprintf("brctl delif br0 %s\nifconfig %s down\n", o.dev.c_str(), o.dev.c_str());
    else if (o.tap && !nvram_safe_get("openvpncl_ip").empty())
        s += "ifconfig \"$dev\" down\n";
    if (nvram_matchi("openvpncl_nat", 1))
        s += "iptables -D POSTROUTING -t nat -o \"$dev\" -j MASQUERADE\n";
    if (nvram_matchi("openvpncl_fw", 0) && tun)
        s += "iptables -D INPUT -i \"$dev\" -m state --state NEW -j ACCEPT\n"
             "iptables -D FORWARD -i \"$dev\" -m state --state NEW -j ACCEPT\n";
    // The enable setting is read when the hook runs: while the client stays enabled, as in a
    // restart, the rules and table 10 remain and keep governing the policy sources. The loop
    // deletes matching rules until none is left and the command fails.
    if (!nvram_safe_get("openvpncl_route").empty())
        s += "if [ \"$(nvram get openvpncl_enable)\" = '0' ]; then\n"
             "while ip rule delete from 0/0 to 0/0 table 10; do true; done\n"
             "ip route flush table 10\n"
             "ip route flush cache\nfi\n";
    // Chained with &&, so openvpn_get_dns is unset only after the ISP's servers are back.
    if (tun)
        s +=
            "[ -f /tmp/resolv.dnsmasq_isp ] && put /tmp/resolv.dnsmasq </tmp/resolv.dnsmasq_isp && "
            "nvram unset openvpn_get_dns\n";
    // The netmask suffix is worked out again because each hook is a shell of its own, and -D needs
    // the very address route-up inserted.
    if (nvram_match("openvpncl_mit", "1"))
        s += "[ -n \"$ifconfig_netmask\" ] && vpn_netmask=\"/$ifconfig_netmask\"\n"
             "iptables -t raw -D PREROUTING ! -i \"$dev\" -d \"$ifconfig_local$vpn_netmask\" -j "
             "DROP\n";
    // Only the deletions route-up wrote are run from the file.
    if (nvram_match("openvpncl_splitdns", "1"))
        s += "ovpndel=\"/tmp/OVPNDEL\"\n"
             "if [ -f \"$ovpndel\" ]; then\n"
             "(while read -r line; do case $line in \"iptables -t nat -D PREROUTING \"*) $line "
             ">/dev/null 2>&1 ;; esac; done < $ovpndel)\n"
             "rm -f $ovpndel\n"
             "fi\n";
    // The jump goes first, then the chain's rules, then the chain: iptables refuses to delete a
    // chain that is still referenced or not empty.
    if (o.killswitch && o.spbr == "2")
        s += strprintf("iptables -D FORWARD %s -o \"$wanface\" -j vpn-pbr\n", o.wan_match.c_str()) +
             "iptables -F vpn-pbr\niptables -X vpn-pbr\n";
    if (nvram_matchi("openvpncl_blockmulticast", 1) && o.bridge)
        s += "ebtables -t nat -D POSTROUTING -o \"$dev\" --pkttype-type multicast -j DROP\n";
    s += "ip route flush cache\nexit 0\n";
    return s;
}
