/*
 * Sets up the router that the firewall tests run against and gives them helpers to build, load and
 * search its rules. Settings go into nvram through set_all and interfaces are made with the ip
 * tool; build_rules then runs start_firewall over both and returns the text found at ipt_path.
 * That text is either searched with lines_with or passed to load_for_real, which first cuts it
 * down with loadable. The addresses and interface names in the settings and in the ip commands
 * must agree.
 */
#include "fw_support.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "firewall/firewall.h"
#include "platform/nvram.h"

namespace {} // namespace

void set_all(const setting_list &settings) {
    // Pairs are stored in order, so the last of two equal keys wins, and keys not listed keep
    // their value. Tests rely on this to lay a few changes over the baseline.
    for (const auto &[k, v] : settings)
        nvram_set(k, v);
}

void baseline_settings() {
    set_all({
        {"wan_proto", "dhcp"},
        {"wan_ifname", "eth1"},
        {"wan_ipaddr", "203.0.113.2"},
        {"lan_ifname", "br0"},
        {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"},
        {"wk_mode", "gateway"},
        {"filter", "on"},
        {"filter_invalid", "0"},
        {"block_wan", "1"},
        {"block_ident", "1"},
        {"block_snmp", "1"},
        {"block_loopback", "0"},
        {"block_multicast", "1"},
        {"remote_management", "0"},
        {"remote_ip_any", "1"},
        {"remote_ip", "0.0.0.0 0"},
        {"http_wanport", "8080"},
        {"http_lanport", "80"},
        {"sshd_port", "22"},
        {"sshd_wanport", "22"},
        {"telnet_wanport", "23"},
        {"log_enable", "0"},
        {"log_level", "0"},
        {"dnsmasq_enable", "1"},
        {"dns_redirect", "0"},
        {"upnp_enable", "0"},
        {"pptp_pass", "1"},
        {"l2tp_pass", "1"},
        {"ipsec_pass", "1"},
        {"br0_nat", "1"},
        {"dr_wan_rx", "0"},
        {"dr_lan_rx", "0"},
        {"sfe", "0"},
        {"ipv6_enable", "0"},
    });
}

void baseline_interfaces() {
    run_ok({"ip", "link", "set", "lo", "up"});
    run_ok({"ip", "netns", "add", "wanside"});
    run_ok({"ip", "netns", "add", "lanhost"});
    run_ok({"ip", "link", "add", "eth1", "type", "veth", "peer", "name", "wanpeer"});
    run_ok({"ip", "link", "set", "wanpeer", "netns", "wanside"});
    run_ok({"ip", "addr", "add", "203.0.113.2/24", "dev", "eth1"});
    run_ok({"ip", "link", "set", "eth1", "up"});
    run_ok({"ip", "link", "add", "br0", "type", "bridge"});
    run_ok({"ip", "addr", "add", "192.168.1.1/24", "dev", "br0"});
    run_ok({"ip", "link", "add", "lan0", "type", "veth", "peer", "name", "lanpeer"});
    run_ok({"ip", "link", "set", "lanpeer", "netns", "lanhost"});
    run_ok({"ip", "link", "set", "lan0", "master", "br0"});
    run_ok({"ip", "link", "set", "lan0", "up"});
    run_ok({"ip", "link", "set", "br0", "up"});
    for (const char *ns : {"wanside", "lanhost"})
        run_ok({"ip", "-n", ns, "link", "set", "lo", "up"});
    // The address is added only after the move into the namespace, because an interface loses its
    // addresses when it changes namespace.
    run_ok({"ip", "-n", "wanside", "addr", "add", "203.0.113.1/24", "dev", "wanpeer"});
    run_ok({"ip", "-n", "wanside", "link", "set", "wanpeer", "up"});
    run_ok({"ip", "-n", "lanhost", "addr", "add", "192.168.1.10/24", "dev", "lanpeer"});
    run_ok({"ip", "-n", "lanhost", "link", "set", "lanpeer", "up"});
    run_ok({"ip", "-n", "lanhost", "route", "add", "default", "via", "192.168.1.1"});
    // This has to follow the address and link-up of eth1: the kernel refuses a gateway it cannot
    // reach directly.
    run_ok({"ip", "route", "add", "default", "via", "203.0.113.1"});
}

std::string build_rules() {
    start_firewall();
    return read_text(ipt_path);
}

std::string loadable(const std::string &text) {
    static const char *const missing[] = {"-j TRIGGER", "-m webstr", "-m layer7",
                                          "-m ipp2p",   "-j IMQ",    "--mac-destination"};
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        bool skip = false;
        // A plain substring match; one hit anywhere drops the whole line.
        for (const char *m : missing)
            skip = skip || line.find(m) != std::string::npos;
        if (!skip) out += line + "\n";
    }
    return out;
}

int load_for_real(const std::string &text, std::string *errors) {
    write_text("/tmp/loadable.ipt", loadable(text), 0600);
    run_result r = run_capture({"iptables-restore", "/tmp/loadable.ipt"});
    // Filled on success too, so the caller has to look at the status and not at whether the text
    // is empty.
    if (errors) *errors = r.err;
    return r.status;
}

std::string zone_at(int hh, int mm) {
    const time_t t = time(nullptr);
    struct tm u {};
    gmtime_r(&t, &u);
    int west = (u.tm_hour * 60 + u.tm_min) - (hh * 60 + mm); // minutes behind UTC
    // Folds the difference into 12 hours either way. At 23:30 UTC with 01:00 wanted, west is 1410
    // - 60 = 1350, which becomes -90 and gives "QZT-1:30"; POSIX counts west as positive, so local
    // time is 01:00.
    if (west > 12 * 60) west -= 24 * 60;
    if (west < -12 * 60) west += 24 * 60;
    const int a = west < 0 ? -west : west;
    // The sign is written apart from the hours, since -30 minutes divided by 60 is 0 and would
    // lose its minus.
    return strprintf("QZT%s%d:%02d", west < 0 ? "-" : "", a / 60, a % 60);
}

std::vector<std::string> lines_with(const std::string &text, const std::string &needle) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) out.push_back(line);
    return out;
}
