// The sandbox as tests see it from inside: the device's layout, the real
// network machinery in a namespace of its own, the writable copies of the
// kernel tunables, the stand-ins' trace and the captured system log. (That
// nothing of it reaches the host is checked from the host by
// tools/sandbox-selftest.)
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "support/sandbox.h"

namespace {

// Runs a command and fails the test with its output when it does not succeed.
void must_run(const std::vector<std::string> &argv) {
    run_result r = run_capture(argv);
    std::string line;
    for (const std::string &a : argv)
        line += a + " ";
    // The assertion ends this helper alone, so a test goes on after a failed command with the
    // failure recorded.
    ASSERT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
}

std::set<std::string> sysfs_interfaces() {
    run_result r = run_capture({"ls", "/sys/class/net"});
    std::set<std::string> names;
    std::string name;
    // The added newline ends the last name too, and empty pieces are dropped, so an empty listing
    // gives an empty set. A set makes the comparison independent of the order ls prints.
    for (char c : r.out + "\n") {
        if (c == '\n' || c == ' ') {
            if (!name.empty()) names.insert(name);
            name.clear();
        } else {
            name += c;
        }
    }
    return names;
}

bool is_dir(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

TEST(SandboxLayout, ProcessOneAndNames) {
    EXPECT_TRUE(inside_sandbox());
    EXPECT_NE(read_text("/proc/1/cmdline").find("/qz/lib/init"), std::string::npos);
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // The name is asked of the kernel and also read from /proc/sys, as the two could differ where
    // tunables are copies.
    EXPECT_STREQ(u.nodename, "sandbox");
    EXPECT_EQ(read_text("/proc/sys/kernel/hostname"), "sandbox\n");
    // Only the sandbox's processes are in view: its init, the log receiver,
    // and this test with what it runs.
    run_result r = run_capture({"ps", "-e", "-o", "pid="});
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 10) << r.out;
}

TEST(SandboxLayout, WritablePlacesAndReadOnlyHostFiles) {
    struct row {
        const char *dir;
        bool writable;
    };
    const row rows[] = {
        {"/tmp", true},      {"/var/run", true}, {"/var/log", true},
        {"/var/lock", true}, {"/jffs", true},    {"/mmc", true},
        {"/opt", true},      {"/etc", true},     {"/run/", true}, // the same as /var/run
        {"/usr/bin", false}, {"/sbin", false},   {"/usr/sbin", false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.dir);
        EXPECT_TRUE(is_dir(r.dir));
        std::string probe = std::string(r.dir) + "/qz-probe";
        // access is asked first and a file is created only when it agrees, so writable means both.
        // On a read-only mount access already fails, even for root.
        bool made = access(r.dir, W_OK) == 0 && [&] {
            FILE *f = fopen(probe.c_str(), "w");
            if (f) fclose(f);
            return f != nullptr;
        }();
        EXPECT_EQ(made, r.writable);
        unlink(probe.c_str());
    }
    // What host tools need from /etc, and nothing else of the host's.
    EXPECT_TRUE(access("/etc/alternatives/iptables", X_OK) == 0);
    EXPECT_NE(read_text("/etc/protocols").find("gre"), std::string::npos);
    EXPECT_NE(read_text("/etc/passwd").find("root:"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat("/etc/rfc6761.conf", &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_NE(access("/etc/fstab", F_OK), 0);
    EXPECT_NE(access("/etc/shadow", F_OK), 0);
    // /etc keeps what a test writes there.
    write_text("/etc/qz-written", "kept\n");
    EXPECT_EQ(read_text("/etc/qz-written"), "kept\n");
}

TEST(SandboxLayout, DaemonsCanDropPrivileges) {
    // The host's user and group ids exist inside, and so does setgroups.
    run_result r = run_capture({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh",
                                "-c", "id -u; id -g; id -G"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "65534\n65534\n65534\n");
}

TEST(SandboxLayout, ProgramsInSbin) {
    struct stat st {};
    ASSERT_EQ(lstat("/sbin/rc", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(access("/sbin/service", X_OK), 0);
    EXPECT_EQ(access("/sbin/nvram", X_OK), 0);
    // Full-path callers reach the stand-ins too.
    EXPECT_EQ(access("/sbin/mtd", X_OK), 0);
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    EXPECT_EQ(path, "/qz/stubs:/sbin:/usr/sbin:/usr/bin:/bin");
}

TEST(SandboxNetwork, BridgesVethAndOwnSysfs) {
    EXPECT_EQ(sysfs_interfaces(), (std::set<std::string>{"lo"}));
    EXPECT_NE(read_text("/sys/class/net/lo/operstate"), "");
    // Position 0, not merely found: 0x9 has to open the value, where 1 is up and 8 is loopback.
    EXPECT_EQ(read_text("/sys/class/net/lo/flags").find("0x9"), 0u); // up, loopback
    // The bridge has to exist before vq0 can be given to it as its master. Making vq0 makes vq1 as
    // well, so one command adds two names to sysfs.
    must_run({"ip", "link", "add", "br0", "type", "bridge"});
    must_run({"ip", "link", "add", "vq0", "type", "veth", "peer", "name", "vq1"});
    must_run({"ip", "link", "set", "vq0", "master", "br0"});
    must_run({"ip", "link", "set", "br0", "up"});
    EXPECT_EQ(sysfs_interfaces(), (std::set<std::string>{"br0", "lo", "vq0", "vq1"}));
    // The sandbox's own devices are writable through sysfs.
    write_text("/sys/class/net/br0/bridge/stp_state", "1\n");
    EXPECT_EQ(read_text("/sys/class/net/br0/bridge/stp_state"), "1\n");
    // The kernel keeps an entry under brif for each port, so this shows that vq0 really joined
    // br0.
    EXPECT_EQ(access("/sys/class/net/br0/brif/vq0", F_OK), 0);
}

TEST(SandboxNetwork, FirewallAndShaping) {
    // iptables-restore takes a table as a whole at COMMIT, so without that line none of these
    // rules would be in force.
    write_text("/tmp/rules", "*filter\n:INPUT ACCEPT [0:0]\n:FORWARD DROP [0:0]\n"
                             "-A INPUT -p tcp --dport 22 -j ACCEPT\nCOMMIT\n");
    must_run({"iptables-restore", "/tmp/rules"});
    run_result r = run_capture({"iptables", "-S"});
    EXPECT_NE(r.out.find("-P FORWARD DROP"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("--dport 22 -j ACCEPT"), std::string::npos);
    must_run({"ip", "link", "add", "br0", "type", "bridge"});
    // The class hangs below handle 1:, so the qdisc must come first. Its default of 10 names class
    // 1:10, made next.
    must_run({"tc", "qdisc", "add", "dev", "br0", "root", "handle", "1:", "htb", "default", "10"});
    must_run({"tc", "class", "add", "dev", "br0", "parent", "1:", "classid", "1:10", "htb", "rate",
              "1mbit"});
    r = run_capture({"tc", "class", "show", "dev", "br0"});
    EXPECT_NE(r.out.find("class htb 1:10"), std::string::npos) << r.out;
}

TEST(SandboxNetwork, NamedNamespacesForOtherParties) {
    must_run({"ip", "netns", "add", "isp"});
    // up0 is created straight in isp, so it does not show in this namespace's sysfs; the check
    // below expects just lo and wan0.
    must_run({"ip", "link", "add", "wan0", "type", "veth", "peer", "name", "up0", "netns", "isp"});
    must_run({"ip", "addr", "add", "10.200.0.1/30", "dev", "wan0"});
    must_run({"ip", "link", "set", "wan0", "up"});
    must_run({"ip", "netns", "exec", "isp", "ip", "addr", "add", "10.200.0.2/30", "dev", "up0"});
    must_run({"ip", "netns", "exec", "isp", "ip", "link", "set", "up0", "up"});
    // ip netns exec mounts a sysfs of the named namespace before it runs the command, so ls sees
    // isp's interfaces and not ours.
    run_result r = run_capture({"ip", "netns", "exec", "isp", "ls", "/sys/class/net"});
    EXPECT_EQ(r.out, "lo\nup0\n") << r.err;
    // The other party's sysfs is as read-only as ours.
    r = run_capture({"ip", "netns", "exec", "isp", "sh", "-c",
                     "test -w /sys/kernel/mm && echo writable || echo read-only"});
    EXPECT_EQ(r.out, "read-only\n") << r.err;
    EXPECT_EQ(sysfs_interfaces(), (std::set<std::string>{"lo", "wan0"}));
    // The link carries traffic: the neighbour answers ARP.
    r = run_capture({"busybox", "arping", "-c", "1", "-w", "2", "-I", "wan0", "10.200.0.2"});
    EXPECT_NE(r.out.find("Received 1"), std::string::npos) << r.out << r.err;
}

TEST(SandboxKernel, TunablesStayInside) {
    struct row {
        const char *path;
        bool writable;
    };
    const row rows[] = {
        {"/proc/sys/net/ipv4/ip_forward", true},
        {"/proc/sys/kernel/printk", true},
        {"/proc/sys/vm/overcommit_memory", true},
        {"/proc/sys/fs/file-max", true},
        {"/proc/sys/kernel/hostname", true},
        {"/proc/sys/user/max_user_namespaces", false},
        {"/proc/sys/abi", false},
        {"/sys/kernel/mm", false},
        {"/sys/class/net/lo/mtu", true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(access(r.path, W_OK) == 0, r.writable);
    }
    // Host values are there to read; writes, even to new names, are kept.
    EXPECT_EQ(read_text("/proc/sys/kernel/ostype"), "Linux\n");
    write_text("/proc/sys/kernel/printk", "3 4 1 3\n");
    EXPECT_EQ(read_text("/proc/sys/kernel/printk"), "3 4 1 3\n");
    write_text("/proc/sys/kernel/qz_made_up", "42\n");
    EXPECT_EQ(read_text("/proc/sys/kernel/qz_made_up"), "42\n");
    write_text("/proc/sys/dev/qz/x", "1\n");
    EXPECT_EQ(read_text("/proc/sys/dev/qz/x"), "1\n");
    write_text("/proc/sys/net/ipv4/ip_forward", "1\n");
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/ip_forward"), "1\n");
    // The host name file is the sandbox's own kernel name.
    write_text("/proc/sys/kernel/hostname", "qzrouter\n");
    utsname u{};
    ASSERT_EQ(uname(&u), 0);
    // A plain copy would accept the write too, but uname would go on saying sandbox.
    EXPECT_STREQ(u.nodename, "qzrouter");
    // Nothing read-only can be made writable again.
    for (const char *m : {"/sys", "/proc/sys", "/usr"}) {
        SCOPED_TRACE(m);
        EXPECT_NE(run_capture({"mount", "-o", "remount,bind,rw", m}).status, 0);
    }
}

TEST(SandboxStubs, TraceAndAnswers) {
    clear_trace();
    run_result r = run_capture({"insmod", "nf_nat_pptp", "a  b"});
    EXPECT_EQ(r.status, 0);
    r = run_capture({"/sbin/mtd", "-r", "write", "/tmp/x", "linux"});
    EXPECT_EQ(r.status, 0);
    // One line per call, with the program by its base name and the arguments joined by one space.
    // The two spaces inside "a  b" stay, and /sbin/mtd is recorded as plain mtd.
    EXPECT_EQ(sandbox_trace(),
              (std::vector<std::string>{"insmod nf_nat_pptp a  b", "mtd -r write /tmp/x linux"}));
    stub_set("wl", 3, "wl0: radio off\n");
    r = run_capture({"wl", "-i", "wl0", "radio"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "wl0: radio off\n");
    stub_set("wl", 0);
    r = run_capture({"wl", "radio"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    clear_trace();
    EXPECT_TRUE(sandbox_trace().empty());
}

TEST(SandboxStubs, ConcurrentCallsKeepWholeLines) {
    clear_trace();
    const int n = 24;
    std::string arg(3000, 'x'); // longer than one buffered write
    std::vector<pid_t> pids;
    for (int i = 0; i < n; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            std::string id = std::to_string(i);
            execlp("modprobe", "modprobe", id.c_str(), arg.c_str(), static_cast<char *>(nullptr));
            // Reached only when the program could not be started. _exit skips the exit handlers
            // inherited from the test process, which a forked copy must not run; 127 then fails
            // the parent's status check.
            _exit(127);
        }
        pids.push_back(pid);
    }
    // All children are waited for before the trace is read, so no line can still be on its way.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::string> t = sandbox_trace();
    ASSERT_EQ(t.size(), static_cast<size_t>(n));
    std::set<std::string> seen;
    for (const std::string &line : t) {
        // "modprobe " is 9 characters, so the search starts at the number and finds the space
        // after it: for "modprobe 17 xxx" that is position 11, and substr(9, 2) gives 17.
        size_t sp = line.find(' ', 9);
        ASSERT_NE(sp, std::string::npos);
        EXPECT_EQ(line.rfind("modprobe ", 0), 0u);
        EXPECT_EQ(line.substr(sp + 1), arg);
        seen.insert(line.substr(9, sp - 9));
    }
    // 24 lines with 24 different numbers: each call is there once, none doubled in place of a lost
    // one.
    EXPECT_EQ(seen.size(), static_cast<size_t>(n));
}

TEST(SandboxLog, MessagesReachTheLog) {
    openlog("qztest", 0, LOG_DAEMON);
    syslog(LOG_INFO, "hello from %s", "inside");
    syslog(LOG_DEBUG, "debug line");
    closelog();
    EXPECT_TRUE(wait_log_contains("qztest: hello from inside")) << sandbox_log();
    EXPECT_TRUE(wait_log_contains("qztest: debug line")) << sandbox_log();
    // The smaller limit keeps this check short, since the wait has to run out before the answer is
    // no.
    EXPECT_FALSE(wait_log_contains("never written", 50));
    run_result r = run_capture({"logger", "-t", "qzshell", "from a command"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(wait_log_contains("qzshell: from a command"));
}

TEST(SandboxInit, SignalsToProcessOneAreRecorded) {
    clear_trace();
    ASSERT_EQ(kill(1, SIGTERM), 0);
    ASSERT_EQ(kill(1, SIGHUP), 0);
    ASSERT_EQ(kill(1, SIGKILL), 0); // ignored by the kernel for a namespace's init
    std::vector<std::string> want = {"init SIGTERM", "init SIGHUP"};
    // Init may handle the signals after kill has returned, so the trace is polled, up to 300 times
    // 10 ms or about 3 seconds.
    for (int i = 0; i < 300 && sandbox_trace().size() < want.size(); ++i)
        usleep(10000);
    std::vector<std::string> t = sandbox_trace();
    // Compared as sets, because two different signals pending together may be handled in either
    // order.
    EXPECT_EQ(std::set<std::string>(t.begin(), t.end()),
              std::set<std::string>(want.begin(), want.end()));
    EXPECT_NE(read_text("/proc/1/cmdline"), "");
}

TEST(SandboxHelpers, RunCaptureSeparatesStreams) {
    run_result r = run_capture({"sh", "-c", "echo out; echo err >&2; echo \"$QZ_X\"; exit 4"},
                               {{"QZ_X", "extra"}});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "out\nextra\n");
    EXPECT_EQ(r.err, "err\n");
    r = run_capture({"sh", "-c", "kill -TERM $$"});
    // Death by a signal is reported the way a shell does it, 128 plus the number: 128 + 15 = 143
    // for SIGTERM.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    r = run_capture({"/nonexistent/program"});
    EXPECT_EQ(r.status, 127);
    // A daemon left holding the output does not keep the caller waiting.
    r = run_capture({"sh", "-c", "sleep 30 & echo started"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "started\n");
    // Parents are made; the mode is as asked, whatever the umask.
    write_text("/tmp/a/b/c", "x", 0700);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/a/b/c", &st), 0);
    // The mask drops the file type bits and leaves the permission, set-ID and sticky bits to
    // compare.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_text("/tmp/a/b/c"), "x");
    // A missing file reads as "", so a test cannot tell it from an empty one by read_text alone.
    EXPECT_EQ(read_text("/tmp/absent"), "");
}
