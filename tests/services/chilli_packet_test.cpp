// Real packets through the portal's rules: a hotspot client behind the
// daemon's interface reaches a WAN host, which sees the router's WAN address;
// the WAN side still cannot reach the router, also after a hostile DEV.
//
//   client 10.1.0.5 -- tun0 [router 10.1.0.1 | ixp0 198.51.100.2] -- WAN host 198.51.100.1
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "platform/shutils.h"
#include "portal_support.h"
#include "services/chilli.h"
#include "support/packets.h"

using namespace portal_test;

namespace {

// Answers each connection to `port` in namespace `ns` with the peer's
// address, for at most 20 s. Returns once it listens.
pid_t serve_peer_address(const std::string &ns, int port) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (!enter_netns(ns)) _exit(2);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0) _exit(3);
        (void)!write(ready[1], "r", 1);
        pollfd p{s, POLLIN, 0};
        while (poll(&p, 1, 20000) > 0) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            int c = accept(s, reinterpret_cast<sockaddr *>(&peer), &len);
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            (void)!write(c, text, strlen(text));
            close(c);
        }
        _exit(0);
    }
    close(ready[1]);
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
    return pid;
}

void sh(const std::string &command) {
    run_result r = run_capture({"sh", "-ec", command});
    ASSERT_EQ(r.status, 0) << command << "\n" << r.err;
}

class ChilliPackets : public testing::Test {
  protected:
    void SetUp() override {
        sh("ip netns add client; ip netns add wan\n"
           "ip link add tun0 type veth peer name c0; ip link set c0 netns client\n"
           "ip addr add 10.1.0.1/24 dev tun0; ip link set tun0 up\n"
           "ip -n client addr add 10.1.0.5/24 dev c0; ip -n client link set c0 up\n"
           "ip -n client link set lo up; ip -n client route add default via 10.1.0.1\n"
           "ip link add ixp0 type veth peer name w0; ip link set w0 netns wan\n"
           "ip addr add 198.51.100.2/24 dev ixp0; ip link set ixp0 up\n"
           "ip -n wan addr add 198.51.100.1/24 dev w0; ip -n wan link set w0 up\n"
           "ip -n wan link set lo up\n"
           // The router's own firewall: nothing in from the WAN, nothing through.
           "iptables -P INPUT DROP; iptables -P FORWARD DROP\n"
           "iptables -A INPUT -i lo -j ACCEPT\n"
           "iptables -A INPUT -m state --state ESTABLISHED,RELATED -j ACCEPT\n");
        writeprocsysnet("ipv4/ip_forward", "1");
        add_port("wlan0"); // the portal's radio, whose rp_filter the script sets
        router_settings({{"chilli_enable", "1"}, {"chilli_interface", "wlan0"}});
        start_chilli();
        wan_host = serve_peer_address("wan", 8080);
        router = serve_peer_address("", 8081);
    }
    void TearDown() override {
        for (pid_t pid : {wan_host, router}) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    int run(const char *script, const std::string &dev = "tun0") {
        return run_capture({"busybox", "sh", script},
                           {{"DEV", dev}, {"NET", "10.1.0.0"}, {"MASK", "255.255.255.0"}})
            .status;
    }
    pid_t wan_host = -1, router = -1;
};

TEST_F(ChilliPackets, ClientsGoOutAsTheRouterAndTheWanStaysOutside) {
    EXPECT_EQ(fetch_text("client", "198.51.100.1", 8080), "") << "nothing passes before ip-up";

    ASSERT_EQ(run(chilli_ipup), 0);
    EXPECT_EQ(fetch_text("client", "198.51.100.1", 8080), "198.51.100.2");
    EXPECT_EQ(fetch_text("client", "10.1.0.1", 8081), "10.1.0.5")
        << "the router serves its clients";
    EXPECT_EQ(fetch_text("wan", "198.51.100.2", 8081), "") << "but not the WAN";

    // "+" would name every interface, the WAN's too.
    EXPECT_NE(run(chilli_ipup, "+"), 0);
    EXPECT_EQ(fetch_text("wan", "198.51.100.2", 8081), "");

    ASSERT_EQ(run(chilli_ipdown), 0);
    EXPECT_EQ(fetch_text("client", "198.51.100.1", 8080), "") << "ip-down closes what ip-up opened";

    // The control case: the rule a hostile DEV would have made lets the WAN in.
    sh("iptables -I INPUT -i + -j ACCEPT");
    EXPECT_EQ(fetch_text("wan", "198.51.100.2", 8081), "198.51.100.1");
}

} // namespace
