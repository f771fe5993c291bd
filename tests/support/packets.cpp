/*
 * Sends real TCP traffic between network namespaces, with a small server on one side and a
 * one-shot client on the other. Each side runs in a forked child, because entering a namespace
 * would otherwise move the test process itself. Pipes tie the children to the test: one byte
 * reports that the server listens, and the client passes its answer back the same way.
 */
#include "support/packets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/sandbox.h"

namespace {

// An empty address leaves the zeroed field, which is INADDR_ANY; text that is not a dotted IPv4
// address gives false.
bool ipv4_socket_address(const std::string &address, int port, sockaddr_in &out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<uint16_t>(port));
    return address.empty() || inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}

} // namespace

bool enter_netns(const std::string &name) {
    if (name.empty()) return true;
    int fd = open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int r = setns(fd, CLONE_NEWNET);
    // The descriptor is needed just for the switch; membership of the namespace does not depend on
    // it.
    close(fd);
    return r == 0;
}

pid_t serve_text(const std::string &ns, const std::string &address, int port,
                 const std::string &reply) {
    if (!inside_sandbox()) return -1;
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        sockaddr_in a;
        if (!enter_netns(ns) || !ipv4_socket_address(address, port, a)) _exit(2);
        int s = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(s, 4) != 0) _exit(3);
        (void)!write(ready[1], "r", 1);
        // The 20 seconds count anew after each connection, so the server ends once it has been
        // idle that long.
        for (pollfd p{s, POLLIN, 0}; poll(&p, 1, 20000) == 1;) {
            int c = accept(s, nullptr, nullptr);
            (void)!write(c, reply.data(), reply.size());
            close(c);
        }
        _exit(0);
    }
    // The parent's copy of the write end must go first. If the child exits before it listens, the
    // read then sees end of file and returns 0 instead of blocking for good.
    close(ready[1]);
    char c;
    const bool listening = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!listening) {
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

std::string fetch_text(const std::string &ns, const std::string &address, int port,
                       const std::string &source) {
    if (!inside_sandbox()) return "";
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        sockaddr_in from, to;
        if (!enter_netns(ns) || !ipv4_socket_address(source, 0, from) ||
            !ipv4_socket_address(address, port, to))
            _exit(2);
        // Non-blocking, so connect returns at once and the two seconds of the poll below cover
        // both the handshake and the reply.
        int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (!source.empty() && bind(s, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
            _exit(3);
        connect(s, reinterpret_cast<sockaddr *>(&to), sizeof to);
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) _exit(1);
        char buf[64];
        // A single read of at most 64 bytes, so keep replies short.
        ssize_t n = read(s, buf, sizeof buf);
        if (n > 0) (void)!write(out[1], buf, static_cast<size_t>(n));
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[64];
    // Ends when the child exits and its end of the pipe closes. A child that failed wrote nothing,
    // which gives the empty result.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, nullptr, 0);
    return text;
}
