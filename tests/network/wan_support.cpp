/*
 * Drives the WAN scripts through real commands and judges them by what the `ip` tool, the system
 * log and the sandbox trace show afterwards. The link helpers prepare ixp0, dhcpc_event runs the
 * hook, and the query helpers parse text from run_capture, so a failed query mostly reads as an
 * empty result. The PATH helpers change this process's environment, which commands started later
 * inherit, so call them before the service under test.
 */
#include "network/wan_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Strips the end only. For text of nothing but blanks the search finds no character, and erasing
// from 0 leaves "".
std::string trimmed(std::string text) {
    size_t end = text.find_last_not_of(" \n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

void prepend_path(const std::string &dir) {
    const char *path = getenv("PATH");
    std::string now = path ? path : "";
    // Skips the change only when dir is already first. A dir further back is added again in front,
    // because the first match on PATH wins.
    if (now.rfind(dir + ":", 0) != 0) setenv("PATH", (dir + ":" + now).c_str(), 1);
}

} // namespace

namespace wan_test {

void make_wan_link() {
    run_result r =
        run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "isp0"});
    // A failed assertion returns from this helper only; the calling test goes on unless it checks
    // for fatal failures itself.
    ASSERT_EQ(r.status, 0) << r.err;
    run_capture({"ip", "link", "set", "isp0", "up"});
    run_capture({"ip", "link", "set", "ixp0", "up"});
}

void reset_wan_link() {
    run_capture({"ip", "addr", "flush", "dev", "ixp0"});
    run_capture({"ip", "route", "flush", "dev", "ixp0"});
    run_capture({"ip", "link", "set", "ixp0", "up"});
}

run_result dhcpc_event(const std::string &event, const std::vector<std::string> &env) {
    std::vector<std::string> argv = {"env", "-i", "PATH=" + std::string(getenv("PATH"))};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/sbin/service", "dhcpc", "main", event});
    return run_capture(argv);
}

std::vector<std::string> ipv4_addresses(const std::string &ifname) {
    std::istringstream in(run_capture({"ip", "-4", "-o", "addr", "show", "dev", ifname}).out);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(" inet ");
        if (at == std::string::npos) continue;
        std::istringstream words(line.substr(at + 6));
        std::string address;
        words >> address;
        out.push_back(address);
    }
    return out;
}

bool interface_up(const std::string &ifname) {
    std::string out = run_capture({"ip", "-o", "link", "show", "dev", ifname}).out;
    size_t open = out.find('<'), close = out.find('>');
    if (open == std::string::npos || close == std::string::npos) return false;
    // The added commas make the match a whole flag: "LOWER_UP" alone does not count as "UP", and a
    // flag at either end is still found.
    std::string flags = "," + out.substr(open + 1, close - open - 1) + ",";
    return flags.find(",UP,") != std::string::npos;
}

std::string default_route() {
    return trimmed(run_capture({"ip", "-4", "route", "show", "default"}).out);
}

size_t count_in_log(const std::string &text) {
    std::istringstream in(sandbox_log());
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) n++;
    return n;
}

void stub_command(const std::string &name) {
    mkdir("/tmp/qzstubs", 0755);
    std::string link = "/tmp/qzstubs/" + name;
    // symlink fails on an existing name, so a link from an earlier call goes first.
    unlink(link.c_str());
    ASSERT_EQ(symlink("/qz/lib/stub", link.c_str()), 0);
    prepend_path("/tmp/qzstubs");
}

std::string wait_trace_line(const std::string &prefix) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        // Rescans the trace from its start and returns the first match, so a line from an earlier
        // start satisfies it unless the trace was cleared.
        for (const std::string &line : sandbox_trace())
            if (line.rfind(prefix, 0) == 0) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

void use_busybox_dhcp() {
    mkdir("/tmp/qzbin", 0755);
    // Busybox picks its applet from the name it is called by, hence one link per name.
    for (const char *name : {"udhcpc", "udhcpd"}) {
        std::string link = std::string("/tmp/qzbin/") + name;
        unlink(link.c_str());
        symlink("/usr/bin/busybox", link.c_str());
    }
    prepend_path("/tmp/qzbin");
}

void expect_restarts_in_order() {
    // Some restarts nest: upnpd stops before zebra and starts after it, and ddns stops before the
    // process monitor starts again.
    expect_trace_order({"step start_set_routes",
                        "step stop_upnpd",
                        "step stop_zebra",
                        "step start_zebra",
                        "step start_upnpd",
                        "step stop_wland",
                        "step start_wland",
                        "step restart_dnsmasq",
                        "step stop_openvpn_wandone",
                        "step start_openvpn",
                        "step stop_openvpnserverwan",
                        "step start_openvpnserverwan",
                        "step stop_dhcpfwd",
                        "step start_dhcpfwd",
                        "step stop_radvd",
                        "step start_radvd",
                        "step stop_igmprt",
                        "step start_igmprt",
                        "step start_duallink",
                        "step start_firewall",
                        "step start_wan_service",
                        "step stop_process_monitor",
                        "step stop_ddns",
                        "step start_process_monitor",
                        "step start_ddns"});
}

} // namespace wan_test
