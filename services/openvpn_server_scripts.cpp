// The OpenVPN server's scripts: route-up (bridge, DNS on the tunnel, the
// firewall script it writes and runs), route-down, and the user check.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/openvpn.h"
#include "services/openvpn_conf.h"

namespace {

// The tunnel's networks as the NAT rules name them; "" when refused.
std::string v4_net(const server_options &o) {
    return o.net.empty() || o.tunmask.empty() ? "" : o.net + "/" + o.tunmask;
}
bool v6_on(const server_options &o) {
    // Having a network is not enough: with IPv6 switched off, no ip6tables line is written.
    return !o.v6net.empty() && nvram_matchi("ipv6_enable", 1);
}

// The masquerading of the tunnel's clients towards `out` ("-o $wanface" or
// "-o br+"), with "-D" and "-A" (or only "-D" for route-down).
std::string masquerade(const server_options &o, bool lan, bool add) {
    std::string s;
    const std::string v4 = v4_net(o);
    // While adding, the delete usually finds no rule on the first run, so its error message is
    // silenced.
    const char *quiet = add ? " >/dev/null 2>&1" : "";
    auto rule = [&](const char *tool, const char *op, const std::string &net, const char *tail) {
        // Without a network the -s option would swallow the next word as its argument, so no rule
        // is written.
        if (net.empty()) return;
        s += lan ? strprintf("%s -t nat %s POSTROUTING -o br+ -s %s -j MASQUERADE%s\n", tool, op,
                             net.c_str(), tail)
                 : strprintf("%s -t nat %s POSTROUTING -s %s -o $wanface -j MASQUERADE%s\n", tool,
                             op, net.c_str(), tail);
    };
    rule("iptables", "-D", v4, quiet);
    if (add) rule("iptables", "-A", v4, "");
    if (v6_on(o)) {
        rule("ip6tables", "-D", o.v6net, " >/dev/null 2>&1");
        if (add) rule("ip6tables", "-A", o.v6net, "");
    }
    return s;
}

// Ports 67 and 68 are the two ends of DHCP for IPv4, so requests and answers both match. The text
// ends its own line, so the formats that use it add no line break.
constexpr const char dhcp_block[] =
    "-p ipv4 --ip-proto udp --ip-sport 67:68 --ip-dport 67:68 -j DROP\n";

} // namespace

// The shell helpers come first because later lines use the variables they set, such as $wanface.
// From openvpn_fw_begin to the "EOF" line everything is the body of the firewall script, not
// commands of route-up itself. Each piece must end with a line break, or "EOF" would not stand
// alone on its line and would not close the body.
std::string server_route_up(const server_options &o) {
    const bool proxy0 = nvram_matchi("openvpn_proxy", 0);
    std::string s = std::string("#!/bin/sh\nset -f\n") + openvpn_sh_is_ip + openvpn_sh_wanface +
                    openvpn_sh_tunnel_addresses;
    // The tap device joins the LAN bridge and gets no address of its own, as br0 carries the
    // address.
    if (o.tap) s += "brctl addif br0 tap2\nifconfig tap2 0.0.0.0 up\n";
    // This restart stands ahead of the firewall script, because a restart after it could discard
    // the rules it had just put in.
    if (nvram_matchi("wshaper_enable", 1))
        s += "startservice set_routes -f\nrestart firewall\nsleep 5\n";
    if (o.tun) s += "nvram set dnsmasq_addifvpn=\"$dev\"\nservice dnsmasq restart\n";
    s += openvpn_fw_begin("/tmp/openvpnsrv_fw.sh");
    if (nvram_matchi("openvpn_blockmulticast", 1) && o.tap) s += openvpn_fw_block_multicast;
    // Blocking DHCP across the tunnel is limited to proxy 0, the mode in which bridge_pool can
    // give the daemon its own addresses to hand out.
    if (nvram_matchi("openvpn_dhcpbl", 1) && o.tap && proxy0) {
        s += "insmod ebtables\ninsmod ebt_ip\ninsmod ebtable_filter\ninsmod ebtable_nat\n";
        // The first pass deletes an earlier copy, the second inserts the rule at the head of its
        // chain, so a repeated run leaves one copy in each direction.
        for (const char *op : {"-D", "-I"}) {
            s += strprintf("ebtables -t nat %s PREROUTING -i $dev %s", op, dhcp_block);
            s += strprintf("ebtables -t nat %s POSTROUTING -o $dev %s", op, dhcp_block);
        }
    }
    // Only new connections coming from the tunnel are dropped; replies to connections opened from
    // this side still pass.
    if (nvram_matchi("openvpn_fw", 1))
        s += "iptables -I INPUT -i $dev -m state --state NEW -j DROP\n"
             "iptables -I FORWARD -i $dev -m state --state NEW -j DROP\n";
    // Drops packets for the tunnel's own addresses that arrive on another interface. The raw table
    // sees them before connection tracking.
    if (nvram_match("openvpn_mit", "1"))
        s +=
            "iptables -t raw -D PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j DROP\n"
            "iptables -t raw -I PREROUTING ! -i $dev -d $ifconfig_local/$ifconfig_netmask -j "
            "DROP\n";
    if (o.tun && nvram_matchi("openvpn_allowcnwan", 1)) s += masquerade(o, false, true);
    if (o.tun && nvram_matchi("openvpn_allowcnlan", 1)) s += masquerade(o, true, true);
    s += "EOF\n" + openvpn_fw_install("/tmp/openvpnsrv_fw.sh") + "exit 0\n";
    return s;
}

// Written by the same start as route-up, so it undoes what that script was built to do even if the
// settings change while the daemon runs.
std::string server_route_down(const server_options &o) {
    const bool proxy0 = nvram_matchi("openvpn_proxy", 0);
    // The deletes run directly in this script, with no here-document. The $wanface helper is
    // needed by the masquerading lines below.
    std::string s = std::string("#!/bin/sh\nset -f\n") + openvpn_sh_wanface;
    if (nvram_matchi("openvpn_blockmulticast", 1) && o.tap)
        s += "ebtables -t nat -D POSTROUTING -o \"$dev\" --pkttype-type multicast -j DROP\n";
    if (nvram_matchi("openvpn_dhcpbl", 1) && o.tap && proxy0) {
        s += strprintf("ebtables -t nat -D PREROUTING -i \"$dev\" %s", dhcp_block);
        s += strprintf("ebtables -t nat -D POSTROUTING -o \"$dev\" %s", dhcp_block);
    }
    if (nvram_matchi("openvpn_fw", 1))
        s += "iptables -D INPUT -i \"$dev\" -m state --state NEW -j DROP\n"
             "iptables -D FORWARD -i \"$dev\" -m state --state NEW -j DROP\n";
    if (nvram_match("openvpn_mit", "1"))
        s += "iptables -t raw -D PREROUTING ! -i \"$dev\" -d \"$ifconfig_local/$ifconfig_netmask\" "
             "-j DROP\n";
    if (nvram_matchi("openvpn_allowcnwan", 1)) s += masquerade(o, false, false);
    if (nvram_matchi("openvpn_allowcnlan", 1)) s += masquerade(o, true, false);
    // Undoes the dnsmasq setting of route-up; the restart makes dnsmasq drop the tunnel interface
    // again.
    if (o.tun) s += "nvram unset dnsmasq_addifvpn\nservice dnsmasq restart\n";
    if (o.tap) s += "brctl delif br0 \"$dev\"\nifconfig \"$dev\" down\n";
    s += "exit 0\n";
    return s;
}

// Turns "alice=one bob=a=b" with a count of 2 into the lines "alice one" and "bob a=b", which
// server_auth_script reads.
std::string server_auth_file() {
    const std::string list = nvram_safe_get("openvpn_userpass");
    // A count that does not parse becomes 0, which gives an empty file, so the check script
    // refuses every login.
    const uint64_t count =
        parse_unsigned(nvram_safe_get("openvpn_userpassnum"), 1000000).value_or(0);
    std::string out;
    size_t pos = 0;
    // The count limits how many entries are looked at, refused ones included; entries beyond it
    // are ignored, and a shorter list ends the loop early.
    for (uint64_t n = 1; n <= count && pos < list.size(); n++) {
        size_t end = list.find(' ', pos);
        if (end == list.npos) end = list.size();
        const std::string_view entry(list.data() + pos, end - pos);
        // Steps over one blank. Two blanks in a row give an empty entry, which is logged and uses
        // up one of the count. After the last entry this lies past the end and stops the loop.
        pos = end + 1;
        const size_t eq = entry.find('=');
        // A name and a password each stay one field of one line.
        if (eq == 0 || eq == entry.npos || has_control_chars(entry)) {
            qz_loginfo("openvpn", "openvpn_userpass entry %llu left out: no name=password",
                       static_cast<unsigned long long>(n));
            continue;
        }
        // Splitting at the first "=" lets a password contain that character. An entry "bob="
        // becomes "bob " with nothing stored, which the script refuses.
        out += std::string(entry.substr(0, eq)) + " " + std::string(entry.substr(eq + 1)) + "\n";
    }
    return out;
}

// The user name and password arrive in the environment and are compared as
// text: never split, expanded or matched as patterns. The first line of that
// name decides; an empty stored password never matches.
const char server_auth_script[] = "#!/bin/sh\n"
                                  "while IFS= read -r line; do\n"
                                  "\tname=${line%% *}\n"
                                  "\t[ \"x$name\" = \"x$username\" ] || continue\n"
                                  "\tstored=${line#* }\n"
                                  "\t[ \"x$line\" != \"x$name\" ] && [ -n \"$stored\" ] && "
                                  "[ \"x$stored\" = \"x$password\" ] && exit 0\n"
                                  "\texit 1\n"
                                  "done </tmp/openvpn/openvpn-auth\n"
                                  "exit 1\n";
