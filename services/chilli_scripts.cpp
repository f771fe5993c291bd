// The portal's rule scripts, run by the daemon as root when its client network
// comes up (ip-up.sh) and goes down (ip-down.sh), and the user's own
// connection scripts on /jffs.
//
// Interface names and addresses from the settings are checked before they
// are written; the daemon's DEV, NET and MASK are checked by the script
// itself and always quoted, so no value adds a word to an iptables command
// ("+" would match every interface, "-j ..." would add a target).
#include <cstdio>
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/chilli.h"

namespace {

const char *const tag = "chilli";

const char script_head[] = R"(#!/bin/sh
# DEV, NET and MASK come from the portal daemon: only an interface name and
# dotted quads go on.
case $DEV in
'' | . | .. | *[!A-Za-z0-9._-]*) exit 1 ;;
esac
[ ${#DEV} -le 15 ] || exit 1
quad() {
	case $1 in
	'' | .* | *. | *..* | *[!0-9.]*) return 1 ;;
	esac
	rest=$1.
	count=0
	while [ -n "$rest" ]; do
		case ${rest%%.*} in
		[0-9] | [1-9][0-9] | 1[0-9][0-9] | 2[0-4][0-9] | 25[0-5]) ;;
		*) return 1 ;;
		esac
		rest=${rest#*.}
		count=$((count + 1))
	done
	[ "$count" -eq 4 ]
}
quad "$NET" && quad "$MASK" || exit 1
)";

// Setting values the scripts use, each checked once; "" when left out.
struct script_values {
    std::string plain_if, provider_if; // the interface lines' names
    std::string rp_filter_if;
    bool masquerade;
    std::string wan_if, wan_ip; // the SNAT line's, both or neither
};

std::string checked_ifname(const char *key) {
    std::string name = nvram_safe_get(key);
    if (valid_ifname(name)) return name;
    qz_loginfo(tag, "%s is no interface name, its lines are left out", key);
    return "";
}

script_values read_values(const chilli_context &c) {
    script_values v;
    if (c.plain_iface) {
        v.plain_if = checked_ifname("chilli_interface");
        v.rp_filter_if = v.plain_if;
    } else if (c.provider_iface) {
        v.provider_if = checked_ifname("hotss_interface");
        v.rp_filter_if = v.provider_if;
    }
    // A portal on the LAN bridge itself keeps the LAN's own rules.
    if (v.plain_if == "br0") v.plain_if.clear();
    if (v.provider_if == "br0") v.provider_if.clear();
    v.masquerade = nvram_match("wan_proto", "disabled");
    if (!v.masquerade) {
        std::string face = safe_get_wan_face(), ip = get_wan_ipaddr();
        if (valid_ifname(face) && valid_ipv4(ip)) {
            v.wan_if = face;
            v.wan_ip = ip;
        } else {
            qz_loginfo(tag, "WAN interface or address unusable, the source NAT lines are left out");
        }
    }
    return v;
}

void add_line(std::string &s, const std::string &line) {
    s += line;
    s += '\n';
}

// The rules for the daemon's own interface: op "-D" or "-I".
void device_rules(std::string &s, const char *op, const std::string &target) {
    for (const char *match : {"INPUT -i", "FORWARD -i", "FORWARD -o"})
        add_line(s, std::string("iptables ") + op + " " + match + " \"$DEV\" -j " + target);
}

void interface_rule(std::string &s, const char *op, const std::string &ifname,
                    const std::string &drop) {
    if (ifname.empty()) return;
    add_line(s, std::string("iptables -t filter ") + op + " INPUT -i " + ifname +
                    " ! -s \"$NET/$MASK\" -j " + drop);
}

void nat_rule(std::string &s, const char *op, const script_values &v) {
    if (v.masquerade)
        add_line(s, std::string("iptables -t nat ") + op +
                        " POSTROUTING -s \"$NET/$MASK\" -j MASQUERADE");
    else if (!v.wan_if.empty())
        add_line(s, std::string("iptables -t nat ") + op + " POSTROUTING -o " + v.wan_if +
                        " -s \"$NET/$MASK\" -j SNAT --to-source=" + v.wan_ip);
}

std::string ipup_script(const chilli_context &c, const script_values &v) {
    std::string s = script_head;
    device_rules(s, "-D", c.accept_target);
    device_rules(s, "-I", c.accept_target);
    interface_rule(s, "-D", v.plain_if, c.drop_target);
    interface_rule(s, "-I", v.plain_if, c.drop_target);
    interface_rule(s, "-D", v.provider_if, c.drop_target);
    interface_rule(s, "-I", v.provider_if, c.drop_target);
    nat_rule(s, "-D", v);
    nat_rule(s, "-I", v);
    if (!v.rp_filter_if.empty())
        add_line(s, "echo 1 > /proc/sys/net/ipv4/conf/" + v.rp_filter_if + "/rp_filter");
    return s;
}

// Removes what ip-up.sh inserted: the same interface lines, so none stays behind.
std::string ipdown_script(const chilli_context &c, const script_values &v) {
    std::string s = script_head;
    device_rules(s, "-D", c.accept_target);
    interface_rule(s, "-D", v.plain_if, c.drop_target);
    interface_rule(s, "-D", v.provider_if, c.drop_target);
    nat_rule(s, "-D", v);
    return s;
}

bool write_script(const char *path, const std::string &text) {
    if (write_file_atomic(path, text, 0700) == 0) return true;
    perror(path);
    return false;
}

} // namespace

bool write_chilli_scripts(const chilli_context &c) {
    const script_values v = read_values(c);
    return write_script(chilli_ipup, ipup_script(c, v)) &&
           write_script(chilli_ipdown, ipdown_script(c, v));
}

void make_connection_scripts() {
    if (make_private_dir("/jffs/etc", 0700) != 0 ||
        make_private_dir("/jffs/etc/chilli", 0700) != 0) {
        qz_loginfo(tag, "cannot make /jffs/etc/chilli");
        return;
    }
    const char *const scripts[] = {"/jffs/etc/chilli/con-up.sh", "/jffs/etc/chilli/con-down.sh"};
    for (const char *path : scripts) {
        if (create_exclusive(path, "#!/bin/sh\n", 0700) < 0) {
            perror(path);
            return;
        }
    }
    for (const char *path : scripts)
        set_mode(path, 0700);
}
