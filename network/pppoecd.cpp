// The older PPPoE client, pppoecd, with up to two sessions (index 0 and 1),
// and `disconnected_pppoe main <index>`, its callback when a session drops.
//
// pppoecd takes the password on its command line: the logged line masks it.
// The session's interface name and pid come from the client's own hook and
// are checked before use; a pid is signalled only when it names pppoecd.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "network/network.h"
#include "network/ppp_link.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/dnsmasq.h"

namespace {

// A session's key: `base` for index 0, `base`_1 for index 1.
std::string session_key(const char *base, int index) {
    return index == 0 ? std::string(base) : std::string(base) + "_1";
}

std::string session_get(const char *base, int index) {
    return nvram_safe_get(session_key(base, index));
}

std::vector<std::string> pppoecd_argv(const std::string &base, int index) {
    const std::string idle = std::to_string(nvram_geti("ppp_idletime") * 60LL);
    const std::string redial = std::to_string(nvram_geti("ppp_redialperiod") / 5 - 1);
    const bool demand = nvram_matchi(session_key("ppp_demand", index), 1);
    std::vector<std::string> argv = {"pppoecd", base,
                                     "-u",      session_get("ppp_username", index).substr(0, 79),
                                     "-p",      session_get("ppp_passwd", index).substr(0, 79)};
    const std::string mtu = nvram_safe_get("wan_mtu");
    if (valid_unsigned(mtu, 65535))
        argv.insert(argv.end(), {"-r", mtu, "-t", mtu});
    else
        qz_loginfo("pppoecd", "wan_mtu is no number, left out");
    argv.insert(argv.end(), {"-i", demand ? idle : "0", "-I", "10", "-T", "20", "-P",
                             std::to_string(index), "-N", redial, "-C", "disconnected_pppoe"});
    if (index == 0) argv.push_back("-R");
    const std::string service = session_get("ppp_service", index);
    if (!service.empty()) argv.insert(argv.end(), {"-s", service});
    const std::string ac = session_get("ppp_ac", index);
    if (!ac.empty()) argv.insert(argv.end(), {"-a", ac});
    if (nvram_matchi("ppp_static", 1)) {
        const std::string ip = nvram_safe_get("ppp_static_ip");
        if (valid_ipv4(ip))
            argv.insert(argv.end(), {"-L", ip});
        else
            qz_loginfo("pppoecd", "ppp_static_ip is no address, left out");
    }
    argv.push_back("-k");
    return argv;
}

// An address of the session's interface, four tries a second apart.
std::string read_address(const std::string &ifname,
                         bool (*reader)(std::string_view, std::string &)) {
    std::string addr = "0.0.0.0";
    for (int i = 0; i < 4; i++) {
        if (reader(ifname, addr)) break;
        perror(ifname.c_str());
        if (i < 3) sleep(1);
    }
    return addr;
}

// The demand link exists before it dials: bring it up and complete the WAN
// on it. Its name comes from pppoecd's hook, which may not have run yet.
void complete_demand_link(int index) {
    const std::string key = "pppoe_ifname" + std::to_string(index);
    std::string ifname;
    for (int i = 0; i < 6; i++) {
        ifname = nvram_safe_get(key);
        if (valid_ifname(ifname) && ifconfig(ifname, IFUP, nullptr, nullptr) == 0) break;
        ifname.clear();
        if (i < 5) sleep(1);
    }
    if (ifname.empty()) {
        qz_loginfo("pppoecd", "%s names no interface, the WAN completes when it dials",
                   key.c_str());
        return;
    }
    nvram_set(session_key("wan_ipaddr", index), read_address(ifname, osl_ifaddr));
    nvram_set(session_key("wan_netmask", index), "255.255.255.255");
    nvram_set(session_key("wan_gateway", index), read_address(ifname, get_ifdstaddr_ipv4));
    wan_done(ifname);
    if (nvram_match("action_service", "start_pppoe") ||
        nvram_match("action_service", "start_pppoe_1")) {
        sleep(3);
        run_step("start_force_to_dial", start_force_to_dial);
        nvram_unset("action_service");
    }
}

// The session's client, when its stored pid names a running pppoecd.
void stop_session_client(int index) {
    const std::string key = "pppoe_pid" + std::to_string(index);
    std::optional<uint64_t> pid = parse_unsigned(nvram_safe_get(key), INT32_MAX);
    if (!pid || *pid <= 1 || !process_is(static_cast<int>(*pid), "pppoecd")) {
        qz_loginfo("pppoecd", "%s names no pppoecd, nothing signalled", key.c_str());
        return;
    }
    signal_process(static_cast<int>(*pid), SIGTERM);
}

} // namespace

void start_pppoecd(int index) {
    if (index != 0 && index != 1) return;
    const std::string sta = getSTA();
    const std::string base = sta.empty() ? nvram_safe_get("wan_ifname") : sta;
    nvram_set("pppoe_ifname" + std::to_string(index), "");
    if (!valid_ifname(base)) {
        qz_loginfo("pppoecd", "wan_ifname is no interface name, not dialling");
        return;
    }
    const std::vector<std::string> argv = pppoecd_argv(base, index);

    make_ppp_dir();
    link_ppp_hooks();
    replace_symlink("/sbin/rc", "/tmp/ppp/set-pppoepid");
    for (const char *file : {"/tmp/ppp/log", "/tmp/ppp/options.pppoe", "/tmp/ppp/connect-errors"})
        remove_file(file);
    run_step("start_pppmodules", start_pppmodules);
    pid_t pid = 0;
    _log_evalpid_masked(argv, 5, nullptr, 0, &pid);

    if (nvram_matchi(session_key("ppp_demand", index), 1)) complete_demand_link(index);
}

int disconnected_pppoe_main(int argc, char **argv) {
    if (argc < 2 || !argv[1]) return EINVAL;
    const std::string text = argv[1];
    if (text != "0" && text != "1") {
        qz_loginfo("pppoecd", "no session %s", has_control_chars(text) ? "?" : text.c_str());
        return EINVAL;
    }
    const int index = text[0] - '0';
    if (!nvram_matchi(session_key("ppp_demand", index), 1) ||
        !nvram_safe_get("action_service").empty())
        return 0;
    stop_session_client(index);
    remove_file(index == 0 ? ppp_link_file : "/tmp/ppp/link_1");
    nvram_unset("pppoe_ifname" + std::to_string(index));
    nvram_set(session_key("wan_get_dns", index), "");
    start_pppoecd(index);
    dns_to_resolv();
    run_step("restart_dnsmasq", restart_dnsmasq);
    return 0;
}
