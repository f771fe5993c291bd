// Real packets through the loaded rules: a host on the WAN side reaches a LAN
// server through a port forward; other ports and direct routing are dropped.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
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

// A server in the LAN host's namespace: answers "hello <port>" to one
// connection on each port, then exits. Returns its pid once it listens.
pid_t start_lan_server(const std::vector<int> &ports) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (!enter_netns("lanhost")) _exit(2);
        std::vector<int> fds;
        for (int port : ports) {
            int s = socket(AF_INET, SOCK_STREAM, 0);
            int one = 1;
            setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(s, 4) != 0)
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

// Connects from the WAN side's namespace; the text read, or "" when the
// connection did not come about within two seconds.
std::string wan_fetch(const char *addr, int port) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (!enter_netns("wanside")) _exit(2);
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
        if (poll(&p, 1, 2000) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err)
            _exit(1);
        p = {s, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) _exit(1);
        char buf[64];
        ssize_t n = read(s, buf, sizeof(buf));
        if (n > 0) (void)!write(out[1], buf, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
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
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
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
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}
