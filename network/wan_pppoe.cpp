// PPPoE on the WAN port: /tmp/ppp/options.pppoe, the PPP secrets files, the
// IPTV VLANs and the pppd start.
//
// Settings end up as pppd option words, so no value may carry a control
// character (a line break would start an option of its own): such a value is
// refused and the link is not dialled. Inside quotes, quote and backslash are escaped. The
// files hold the password: they are replaced through a temporary file with
// mode 0600, in a /tmp/ppp of root's own that no one else may write (pppd
// runs its hooks from there).
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "network/network.h"
#include "network/ppp_link.h"
#include "network/wan_steps.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char pppoe_options[] = "/tmp/ppp/options.pppoe";

// An unquoted option argument as it is, unless it holds characters that
// would end the word or start a comment or quote: then quoted.
std::string word(std::string_view v) {
    if (v.find_first_of(" \t#'\"\\") == std::string_view::npos && !v.empty()) return std::string(v);
    return ppp_quoted(v, '\'');
}

// A positive decimal setting as text, or "" when it is not one.
std::string positive_number(const std::string &key) {
    std::string v = nvram_safe_get(key);
    if (v.empty()) return "";
    if (!valid_unsigned(v) || v.size() > 9) {
        qz_loginfo("pppd", "%s \"%s\" is no number, left out", key.c_str(), v.c_str());
        return "";
    }
    return std::stol(v) > 0 ? v : "";
}

// Creates `name` (VLAN `vid` on `parent`) unless it exists.
void create_vlan(const std::string &parent, const char *vid, const std::string &name) {
    if (ifexists(name)) return;
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID");
    eval_va("vconfig", "add", parent, vid);
    eval_va("ifconfig", name, "up");
}

// The IPTV and PPPoE VLANs of a VDSL line; returns the interface PPPoE runs on.
std::string prepare_pppoe_nic(const std::string &pppbase) {
    const std::string parent = pppbase.rfind("vlan", 0) == 0 ? "eth0" : pppbase;
    const std::string vlan7 = parent + ".0007";
    const std::string vlan8 = parent + ".0008";
    if (!nvram_matchi("wan_vdsl", 1)) {
        if (ifexists(vlan7)) eval_va("vconfig", "rem", vlan7);
        if (ifexists(vlan8)) eval_va("vconfig", "rem", vlan8);
        return pppbase;
    }
    if (nvram_matchi("dtag_vlan8", 1) && nvram_matchi("dtag_bng", 0)) {
        create_vlan(parent, "8", vlan8);
        nvram_set("tvnicfrom", vlan8);
        replace_symlink("/sbin/rc", "/tmp/dhcpc_tv");
        start_dhcpc(vlan8.c_str(), "/var/run/udhcpc_tv.pid", "/tmp/dhcpc_tv");
    }
    create_vlan(parent, "7", vlan7);
    return vlan7;
}

// Reads an address of ppp0 with up to four tries a second apart.
std::string read_ppp0(bool (*reader)(std::string_view, std::string &)) {
    std::string addr = "0.0.0.0";
    for (int i = 0; i < 4; i++) {
        if (reader("ppp0", addr)) break;
        perror("ppp0");
        if (i < 3) sleep(1);
    }
    return addr;
}

} // namespace

bool make_ppp_dir() {
    if (make_private_dir("/tmp/ppp", 0755) == 0) return true;
    perror("/tmp/ppp");
    return false;
}

void link_ppp_hooks() {
    if (!make_ppp_dir()) return;
    replace_symlink("/sbin/rc", "/tmp/ppp/ip-up");
    replace_symlink("/sbin/rc", "/tmp/ppp/ip-down");
}

bool write_pppoe_options(const std::string &nic, bool dual) {
    const bool demand = !dual && nvram_matchi("ppp_demand", 1);
    const long long idle = nvram_geti("ppp_idletime") * 60LL;
    const std::string user = nvram_safe_get("ppp_username").substr(0, 79);
    const std::string pass = nvram_safe_get("ppp_passwd").substr(0, 79);
    const std::string service = nvram_safe_get("pppoe_service");
    const std::string host_uniq = nvram_safe_get("pppoe_host_uniq");
    const std::string mppe = nvram_safe_get("ppp_mppe");
    if (refuse_control_chars("pppd", {{"ppp_username", user},
                                      {"ppp_passwd", pass},
                                      {"pppoe_service", service},
                                      {"pppoe_host_uniq", host_uniq},
                                      {"ppp_mppe", mppe},
                                      {"the PPPoE interface name", nic}}))
        return false;

    std::string o;
    if (demand) o += "connect true\n";
    o += "plugin /usr/lib/rp-pppoe.so\n";
    if (!service.empty()) o += " rp_pppoe_service " + word(service);
    if (!host_uniq.empty()) o += " host-uniq " + word(host_uniq);
    o += "\n";
    o += word("nic-" + nic) + "\n";
    o += nvram_matchi("ppp_compression", 1) ? "mppc\n" : "noccp\nnomppc\n";
    o += "noipdefault\nnoauth\ndefaultroute\nnoaccomp\nnobsdcomp\nnodeflate\nnopcomp\n";
    o += mppe.empty() ? std::string("nomppe\n") : mppe + "\n";
    if (nvram_matchi("ppp_mlppp", 1)) o += "mp\n";
    o += "usepeerdns\n";
    o += "user " + ppp_quoted(user, '\'') + "\n";
    o += "password " + ppp_quoted(pass, '\'') + "\n";
    o += nvram_matchi("ppp_asyncmap", 1) ? "asyncmap 0\n" : "default-asyncmap\n";
    if (nvram_matchi("mtu_enable", 1)) {
        std::string mtu = positive_number("wan_mtu");
        if (!mtu.empty()) o += "mtu " + mtu + "\nmru " + mtu + "\n";
    } else {
        std::string mtu = positive_number("pppoe_ppp_mtu");
        std::string mru = positive_number("pppoe_ppp_mru");
        if (!mtu.empty()) o += "mtu " + mtu + "\n";
        if (!mru.empty()) o += "mru " + mru + "\n";
    }
    if (nvram_matchi("ppp_debug", 1)) o += "debug\n";
    if (demand)
        o += strprintf("demand\nidle %lld\n10.112.112.112:10.112.112.113\nlcp-echo-interval %lld\n"
                       "lcp-echo-failure 10\nlcp-echo-adaptive\nipcp-accept-remote\n"
                       "ipcp-accept-local\nktune\n",
                       idle, idle * 2);
    else
        o += "persist\nlcp-echo-interval 3\nlcp-echo-failure 20\nlcp-echo-adaptive\n";
    if (nvram_matchi("ipv6_enable", 1)) {
        if (dual) {
            o += "ipv6 ,\n";
        } else {
            o += "+ipv6\n";
            if (demand) o += "ipv6 ,::123\n";
        }
    }
    if (!make_ppp_dir()) return false;
    write_file_atomic(pppoe_options, o, 0600);
    return true;
}

bool write_ppp_secrets(const std::string &user, const std::string &password) {
    if (refuse_control_chars("pppd", {{"ppp_username", user}, {"ppp_passwd", password}}))
        return false;
    if (!make_ppp_dir()) return false;
    const std::string line = ppp_secrets_line(user, password, "*");
    for (const char *path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
        if (write_file_atomic(path, line, 0600) != 0) {
            perror(path);
            return false;
        }
    }
    return true;
}

void start_wan_pppoe(const std::string &pppbase, int redial) {
    if (!make_ppp_dir()) return;
    const std::string nic = prepare_pppoe_nic(pppbase);
    if (!write_pppoe_options(nic, false)) return;

    link_ppp_hooks();
    remove_file("/tmp/ppp/log");
    remove_file("/tmp/ppp/connect-log");
    remove_file("/tmp/ppp/set-pppoepid");

    stop_dhcpc();
    stop_pptp();
    stop_process("pppd", "PPP daemon");
    start_pppmodules();

    log_eval_va("pppd", "file", pppoe_options);

    if (nvram_matchi("ppp_demand", 1)) {
        // The demand link exists before it dials: complete the WAN on it now.
        for (int i = 0; i < 6; i++) {
            if (ifconfig("ppp0", IFUP, nullptr, nullptr) == 0) break;
            if (i < 5) sleep(1);
        }
        nvram_set("wan_ipaddr", read_ppp0(osl_ifaddr));
        nvram_set("wan_netmask", "255.255.255.255");
        nvram_set("wan_gateway", read_ppp0(get_ifdstaddr_ipv4));
        wan_done("ppp0");
        if (nvram_match("action_service", "start_pppoe")) {
            sleep(3);
            run_step("start_force_to_dial", start_force_to_dial);
            nvram_unset("action_service");
        }
    } else if (redial != 1) {
        run_step("start_redial", start_redial);
    }
}
