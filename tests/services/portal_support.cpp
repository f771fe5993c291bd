/*
 * Prepares a router for the portal tests and gathers what the services did to it. Settings are
 * laid down first, in layers where the later one wins, and a veth pair plays the WAN. After a
 * service has run, the helpers read its traces: files, recorded calls, log lines, firewall rules
 * and the way a process ended. Log checks poll up to a time limit, because a line may arrive after
 * the call that caused it.
 */
#include "portal_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/nvram.h"
#include "platform/shutils.h"

namespace portal_test {

settings with(settings base, const settings &extra) {
    base.insert(base.end(), extra.begin(), extra.end());
    return base;
}

void add_port(const std::string &name, const std::string &cidr) {
    // Both ends are brought up because a veth has carrier only while its peer is up too.
    run_capture({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"});
    run_capture({"ip", "link", "set", name + "p", "up"});
    run_capture({"ip", "link", "set", name, "up"});
    if (!cidr.empty()) run_capture({"ip", "addr", "add", cidr, "dev", name});
}

void router_settings(const settings &extra) {
    dnsmasq_test::factory_settings({{"wan_proto", "dhcp"}, {"wan_ifname", "ixp0"}});
    // For an unknown device ip prints its complaint on stderr, so an empty stdout means that the
    // port has yet to be made. A second call in the same sandbox thus keeps the port and its
    // address.
    if (!run_capture({"ip", "link", "show", "ixp0"}).out.empty()) {
        dnsmasq_test::set_all(extra);
        return;
    }
    add_port("ixp0", "198.51.100.2/24");
    dnsmasq_test::set_all(extra);
}

std::string written(const std::vector<std::string> &paths) {
    std::string out;
    for (const std::string &path : paths) {
        struct stat st {};
        // lstat looks at a symlink itself, so a dangling one still gets its header line.
        if (lstat(path.c_str(), &st) != 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
        out += "==> " + path + " (" + mode + ") <==\n" + read_text(path);
    }
    out += "==> calls <==\n";
    for (const std::string &call : sandbox_trace())
        out += call + "\n";
    return out;
}

bool wait_log_contains_after(size_t mark, const std::string &text, int timeout_ms) {
    return wait_for([&] { return sandbox_log().find(text, mark) != std::string::npos; },
                    timeout_ms);
}

int logged(const std::string &tag, const std::string &message, int timeout_ms) {
    auto count = [&] {
        int n = 0;
        for (const std::string &line : split_words(sandbox_log(), '\n')) {
            // A line such as "... wifidog[123]: text more" counts for tag "wifidog" and message
            // "text": the message has to follow "]: " directly, but the line may go on after it.
            size_t at = line.find(" " + tag + "[");
            if (at != std::string::npos && line.find("]: " + message, at) != std::string::npos) n++;
        }
        return n;
    };
    wait_for([&] { return count() > 0; }, timeout_ms);
    return count();
}

std::vector<std::string> log_lines_with(const std::string &text) {
    std::vector<std::string> out;
    for (const std::string &line : split_words(sandbox_log(), '\n'))
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

int ended_by_signal(pid_t pid, int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 10) {
        int status = 0;
        // Works for a child of this process only, and reaps it, so ask once per pid. A child that
        // exited by itself gives -1, which keeps it apart from 0 for still running.
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

void stand_in_at(const std::string &path, const std::string &then) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string stand_in = "/tmp/stand-ins/" + name;
    write_text(stand_in,
               "#!/bin/sh\nline=" + name +
                   "\nfor a; do line=\"$line $a\"; done\n"
                   "exec 9>>/qz/trace\nflock 9\nprintf '%s\\n' \"$line\" >&9\nexec 9>&-\n" +
                   then + "\n",
               0755);
    // A bind mount needs an existing target, so `path` must already be there. A failed ASSERT
    // leaves just this function; the calling test goes on.
    run_result r = run_capture({"mount", "--bind", stand_in, path});
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string rules(const std::string &table) {
    return run_capture({"iptables", "-t", table, "-S"}).out;
}

} // namespace portal_test
