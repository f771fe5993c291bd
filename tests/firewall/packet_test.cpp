// Real packets through the loaded rules: a host on the WAN side reaches a LAN
// server through a port forward; other ports and direct routing are dropped;
// whatever state the firewall is left in, the WAN side stays out.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "firewall/firewall.h"
#include "fw_support.h"
#include "platform/nvram.h"

namespace {

bool enter_netns(const std::string &name) {
    for (const char *dir : {"/run/netns/", "/var/run/netns/"}) {
        int fd = open((dir + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        int r = setns(fd, CLONE_NEWNET);
        close(fd);
        return r == 0;
    }
    return false;
}

// A server in namespace `ns` ("" for the router itself): answers
// "hello <port>" to each connection on each port until 20 s pass without
// one. Returns its pid once it listens.
pid_t start_server(const std::string &ns, const std::vector<int> &ports) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (!ns.empty() && !enter_netns(ns)) _exit(2);
        std::vector<int> fds;
        for (int port : ports) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(s, 16) != 0)
                _exit(3);
            fds.push_back(s);
        }
        (void)!write(ready[1], "r", 1);
        for (;;) {
            std::vector<pollfd> p;
            for (int s : fds)
                p.push_back({s, POLLIN, 0});
            if (poll(p.data(), p.size(), 20000) <= 0) _exit(0);
            for (size_t i = 0; i < p.size(); ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                int c = accept(fds[i], nullptr, nullptr);
                std::string msg = "hello " + std::to_string(ports[i]) + "\n";
                (void)!write(c, msg.data(), msg.size());
                close(c);
            }
        }
    }
    close(ready[1]);
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    return pid;
}

pid_t start_lan_server(const std::vector<int> &ports) {
    return start_server("lanhost", ports);
}

void stop_server(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// A connection from namespace `ns` ("" for the router) started in a child;
// finish() gives the text read, or "" when the connection did not come about
// within `timeout_ms`. Many can be under way at once.
struct fetch {
    pid_t pid = -1;
    int out = -1;
    std::string finish() {
        std::string text;
        char buf[64];
        for (ssize_t n; (n = read(out, buf, sizeof(buf))) > 0;)
            text.append(buf, static_cast<size_t>(n));
        close(out);
        waitpid(pid, nullptr, 0);
        return text;
    }
};

fetch start_fetch(const std::string &ns, const char *addr, int port, int timeout_ms = 1500) {
    int out[2];
    fetch f;
    if (pipe(out) != 0) return f;
    f.pid = fork();
    if (f.pid == 0) {
        close(out[0]);
        if (!ns.empty() && !enter_netns(ns)) _exit(2);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, addr, &a.sin_addr);
        fcntl(s, F_SETFL, O_NONBLOCK);
        connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        pollfd p{s, POLLOUT, 0};
        int err = 1;
        socklen_t len = sizeof(err);
        if (poll(&p, 1, timeout_ms) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 ||
            err)
            _exit(1);
        p = {s, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) != 1) _exit(1);
        char buf[64];
        ssize_t n = read(s, buf, sizeof(buf));
        if (n > 0) (void)!write(out[1], buf, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    f.out = out[0];
    return f;
}

std::string wan_fetch(const char *addr, int port) {
    return start_fetch("wanside", addr, port, 2000).finish();
}

} // namespace

TEST(FirewallPackets, PortForwardReachesLanServerOthersDropped) {
    baseline_settings();
    baseline_interfaces();
    nvram_set("forward_spec", "web:on:tcp:8081>192.168.1.10:80");
    const std::string text = build_rules();
    std::string errors;
    ASSERT_EQ(load_for_real(text, &errors), 0) << errors;
    run_capture({"ip", "netns", "exec", "wanside", "ip", "route", "add", "192.168.1.0/24", "via",
                 "203.0.113.2"});
    pid_t server = start_lan_server({80, 81});
    ASSERT_GT(server, 0);
    EXPECT_EQ(wan_fetch("203.0.113.2", 8081), "hello 80\n");
    // Not forwarded: the router's own final drop.
    EXPECT_EQ(wan_fetch("203.0.113.2", 81), "");
    // Routed straight at the LAN host, to a port no forward opens: FORWARD
    // accepts no new connection from the WAN.
    EXPECT_EQ(wan_fetch("192.168.1.10", 81), "");
    stop_server(server);
}

TEST(FirewallPackets, InactiveWanForwardsNothingFromWanPort) {
    // A PPP WAN that is down (no ppp0): the physical port still carries the
    // ISP's segment, and nothing from it is forwarded into the LAN.
    baseline_settings();
    baseline_interfaces();
    nvram_set("wan_proto", "pppoe");
    const std::string text = build_rules();
    EXPECT_EQ(lines_with(text, "-A FORWARD -i eth1 -j DROP").size(), 1u) << text;
    std::string errors;
    ASSERT_EQ(load_for_real(text, &errors), 0) << errors;
    writeprocsysnet("ipv4/ip_forward", "1");
    run_capture({"ip", "netns", "exec", "wanside", "ip", "route", "add", "192.168.1.0/24", "via",
                 "203.0.113.2"});
    pid_t server = start_lan_server({80});
    ASSERT_GT(server, 0);
    EXPECT_EQ(wan_fetch("192.168.1.10", 80), "");
    // Without that rule the same packets would reach the server.
    run_capture({"iptables", "-D", "FORWARD", "-i", "eth1", "-j", "DROP"});
    EXPECT_EQ(wan_fetch("192.168.1.10", 80), "hello 80\n");
    stop_server(server);
}

// ---- Closed to the WAN side, whatever the firewall's state ------------------

namespace {

struct probe {
    const char *from; // namespace, "" for the router itself
    const char *addr;
    int port;
    const char *reply; // "" when no connection may come about
};

struct closed_case {
    const char *name;
    setting_list settings;
    bool own_load; // the build's own load stands (it fails: the file holds TRIGGER)
    std::vector<probe> probes;
    bool isolated_network = false; // br1 (192.168.2.1/24) isolated, host "isohost"
};

void run_in(const char *ns, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", ns});
    run_capture(argv);
}

void isolated_network() {
    run_capture({"ip", "netns", "add", "isohost"});
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    run_capture({"ip", "addr", "add", "192.168.2.1/24", "dev", "br1"});
    run_capture({"ip", "link", "add", "iso0", "type", "veth", "peer", "name", "isopeer"});
    run_capture({"ip", "link", "set", "isopeer", "netns", "isohost"});
    run_capture({"ip", "link", "set", "iso0", "master", "br1", "up"});
    run_capture({"ip", "link", "set", "br1", "up"});
    run_in("isohost", {"ip", "link", "set", "lo", "up"});
    run_in("isohost", {"ip", "addr", "add", "192.168.2.10/24", "dev", "isopeer"});
    run_in("isohost", {"ip", "link", "set", "isopeer", "up"});
    run_in("isohost", {"ip", "route", "add", "default", "via", "192.168.2.1"});
    set_all(
        {{"br1_isolation", "1"}, {"br1_ipaddr", "192.168.2.1"}, {"br1_netmask", "255.255.255.0"}});
}

// Runs every probe at once; the replies in order.
std::vector<std::string> run_probes(const std::vector<probe> &probes) {
    std::vector<fetch> running;
    for (const probe &p : probes)
        running.push_back(start_fetch(p.from, p.addr, p.port));
    std::vector<std::string> replies;
    for (fetch &f : running)
        replies.push_back(f.finish());
    return replies;
}

void PrintTo(const closed_case &c, std::ostream *os) {
    *os << c.name;
}

class ClosedToTheWan : public ::testing::TestWithParam<closed_case> {};

const probe lan_reaches_router{"lanhost", "192.168.1.1", 2222, "hello 2222\n"};
const probe wan_to_router{"wanside", "203.0.113.2", 2222, ""};
const probe wan_routes_to_lan_address{"wanside", "192.168.1.1", 2222, ""};
const probe router_reaches_wan{"", "203.0.113.1", 9000, "hello 9000\n"};

const closed_case closed_cases[] = {
    {"failed_load",
     {},
     true,
     {lan_reaches_router,
      wan_to_router,
      wan_routes_to_lan_address,
      router_reaches_wan,
      {"wanside", "192.168.1.10", 80, ""}}},
    {"remote_range_without_the_neighbour",
     {{"remote_management", "1"}, {"remote_ip_any", "0"}, {"remote_ip", "198.51.100.10 20"}},
     false,
     {{"lanhost", "192.168.1.1", 80, "hello 80\n"},
      {"wanside", "192.168.1.1", 80, ""},
      {"wanside", "203.0.113.2", 8080, ""}}},
    {"remote_range_with_the_neighbour",
     {{"remote_management", "1"}, {"remote_ip_any", "0"}, {"remote_ip", "203.0.113.1 5"}},
     false,
     {{"wanside", "192.168.1.1", 80, "hello 80\n"},
      {"wanside", "203.0.113.2", 8080, "hello 80\n"},
      wan_to_router}},
    {"inactive_wan",
     {{"wan_proto", "pppoe"}},
     false,
     {lan_reaches_router, wan_to_router, wan_routes_to_lan_address, router_reaches_wan}},
    {"isolated_network_while_the_wan_is_down",
     {{"wan_proto", "pppoe"}},
     false,
     {lan_reaches_router,
      {"isohost", "192.168.2.1", 2222, ""},
      {"isohost", "192.168.1.1", 2222, ""},
      {"isohost", "192.168.1.10", 80, ""}},
     true},
};

} // namespace

TEST_P(ClosedToTheWan, OnlyWhatTheRulesOpenComesThrough) {
    const closed_case &c = GetParam();
    baseline_settings();
    baseline_interfaces();
    run_in("wanside", {"ip", "route", "add", "192.168.1.0/24", "via", "203.0.113.2"});
    if (c.isolated_network) isolated_network();
    set_all(c.settings);
    const std::string text = build_rules();
    if (c.own_load) {
        EXPECT_TRUE(wait_log_contains("iptables-restore /tmp/.ipt failed"));
        EXPECT_TRUE(wait_log_contains("fallback rules loaded: closed to the WAN, open to br0"));
    } else {
        std::string errors;
        ASSERT_EQ(load_for_real(text, &errors), 0) << errors;
    }
    const pid_t servers[] = {start_server("", {80, 2222, 8080}), start_lan_server({80}),
                             start_server("wanside", {9000})};
    std::vector<std::string> replies = run_probes(c.probes);
    for (size_t i = 0; i < c.probes.size(); ++i) {
        const probe &p = c.probes[i];
        EXPECT_EQ(replies[i], p.reply)
            << (*p.from ? p.from : "router") << " to " << p.addr << ":" << p.port;
    }
    // Control: without the filter rules each closed path is open, so the
    // probes above were closed by the rules and nothing else.
    run_capture({"iptables", "-F"});
    std::vector<probe> closed;
    for (const probe &p : c.probes)
        if (!*p.reply) closed.push_back(p);
    replies = run_probes(closed);
    for (size_t i = 0; i < closed.size(); ++i)
        EXPECT_NE(replies[i], "") << "control: " << closed[i].from << " to " << closed[i].addr
                                  << ":" << closed[i].port;
    for (pid_t s : servers)
        stop_server(s);
}

INSTANTIATE_TEST_SUITE_P(States, ClosedToTheWan, testing::ValuesIn(closed_cases),
                         [](const testing::TestParamInfo<closed_case> &i) { return i.param.name; });
