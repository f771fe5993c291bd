// Real packets through the router's tables: two upstream links serve the
// same address, the main table routes it by the first and table 20 by the
// second; a policy rule sends one LAN source through table 20, the other
// source keeps the main table. Without the rule both take the first link.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

constexpr char target[] = "10.99.0.1";
constexpr int port = 7000;

void ip_ok(const std::vector<std::string> &words) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), words.begin(), words.end());
    run_result r = run_capture(argv);
    ASSERT_EQ(r.status, 0) << testing::PrintToString(words) << ": " << r.err;
}

bool enter_netns(const std::string &name) {
    int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int r = setns(fd, CLONE_NEWNET);
    close(fd);
    return r == 0;
}

// In namespace `ns`: answers `name` to every connection to the target
// address, for 20 s. Returns once it listens.
pid_t serve_name(const std::string &ns, const std::string &name) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        if (!enter_netns(ns)) _exit(2);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, target, &a.sin_addr);
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0) _exit(3);
        (void)!write(ready[1], "r", 1);
        for (pollfd p{s, POLLIN, 0}; poll(&p, 1, 20000) == 1;) {
            int c = accept(s, nullptr, nullptr);
            (void)!write(c, name.data(), name.size());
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

// From the LAN host, with source `source`: the name of the server that
// answered, "" when none did within two seconds.
std::string fetch_from(const std::string &source) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        if (!enter_netns("lanhost")) _exit(2);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        inet_pton(AF_INET, target, &to.sin_addr);
        to.sin_port = htons(port);
        if (bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0) _exit(3);
        fcntl(s, F_SETFL, O_NONBLOCK);
        connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{s, POLLOUT, 0};
        int err = 1;
        socklen_t len = sizeof err;
        if (poll(&p, 1, 2000) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err)
            _exit(1);
        p = {s, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) _exit(1);
        char buf[16];
        ssize_t n = read(s, buf, sizeof buf);
        if (n > 0) (void)!write(out[1], buf, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[16];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}

// The router (this namespace) between a LAN host with two addresses and the
// upstream namespaces upa (10.1.0.2) and upb (10.2.0.2), each holding the
// target address.
void build_network() {
    for (const char *ns : {"lanhost", "upa", "upb"})
        ip_ok({"netns", "add", ns});
    ip_ok({"link", "add", "lan1", "type", "veth", "peer", "name", "lanp"});
    ip_ok({"link", "set", "lanp", "netns", "lanhost"});
    ip_ok({"addr", "add", "192.168.50.1/24", "dev", "lan1"});
    ip_ok({"link", "set", "lan1", "up"});
    ip_ok({"-n", "lanhost", "addr", "add", "192.168.50.10/24", "dev", "lanp"});
    ip_ok({"-n", "lanhost", "addr", "add", "192.168.50.11/24", "dev", "lanp"});
    ip_ok({"-n", "lanhost", "link", "set", "lanp", "up"});
    ip_ok({"-n", "lanhost", "route", "add", "default", "via", "192.168.50.1"});
    for (const char *side : {"a", "b"}) {
        const std::string ns = std::string("up") + side, link = std::string("up") + side + "r";
        const std::string net = side[0] == 'a' ? "10.1.0." : "10.2.0.";
        ip_ok({"link", "add", link, "type", "veth", "peer", "name", "upl"});
        ip_ok({"link", "set", "upl", "netns", ns});
        ip_ok({"addr", "add", net + "1/24", "dev", link});
        ip_ok({"link", "set", link, "up"});
        ip_ok({"-n", ns, "addr", "add", net + "2/24", "dev", "upl"});
        ip_ok({"-n", ns, "addr", "add", std::string(target) + "/32", "dev", "lo"});
        ip_ok({"-n", ns, "link", "set", "upl", "up"});
        ip_ok({"-n", ns, "link", "set", "lo", "up"});
        ip_ok({"-n", ns, "route", "add", "default", "via", net + "1"});
    }
    write_text("/proc/sys/net/ipv4/ip_forward", "1\n");
}

} // namespace

TEST(PolicyPackets, RuleSendsItsSourceThroughItsTable) {
    build_network();
    nvram_set("lan_gateway", "0.0.0.0");
    nvram_set("wan_proto", "disabled");
    nvram_set("static_route", "10.99.0.0:255.255.255.0:10.1.0.2:0:any "
                              "10.99.0.0:255.255.255.0:10.2.0.2:0:any::4:::20");
    const std::string rule = "82:192.168.50.11::::::20";
    nvram_set("pbr_rule", rule);
    pid_t a = serve_name("upa", "a"), b = serve_name("upb", "b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);

    service("set_routes", "start");
    EXPECT_EQ(fetch_from("192.168.50.10"), "a");
    EXPECT_EQ(fetch_from("192.168.50.11"), "b");

    // The control: with the rule gone, the second source takes the main table.
    write_text("/tmp/pbr_old", rule);
    nvram_set("pbr_rule", "");
    service("set_routes", "start");
    EXPECT_EQ(fetch_from("192.168.50.10"), "a");
    EXPECT_EQ(fetch_from("192.168.50.11"), "a");

    for (pid_t pid : {a, b}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
