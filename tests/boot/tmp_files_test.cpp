// Files under /tmp and /var that root writes or runs, against another local
// user (uid 65534) who shares /tmp: what that user plants at a path is
// replaced, never written through or run, and what root made there cannot
// be removed or replaced by that user.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "network/network.h"
#include "platform/daemon.h"
#include "platform/hosts.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/dnsmasq.h"
#include "support/sandbox.h"

namespace {

// A bare number is enough for setuid, so no account with this id has to exist.
constexpr uid_t nobody = 65534;

// `fn` run as user and group 65534 in a child; its exit status (the errno of
// what failed, 0 when everything worked).
int as_nobody(const std::function<int()> &fn) {
    // Giving up root with setuid cannot be undone, so it happens in a child; the parent stays root
    // for the operations that follow.
    pid_t pid = fork();
    if (pid == 0) {
        // Groups go first, while the process is still root: after setuid it would no longer be
        // allowed to change them. If a step fails the child ends with 99, so `fn` never runs with
        // root's rights.
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0) _exit(99);
        // _exit, because the child is a copy of the test process and must not run its exit
        // handlers, flush its buffers or go on to further tests. Only the low eight bits arrive: a
        // -1 from `fn` reads as 255.
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // -1 stands for a child ended by a signal; it cannot be mistaken for an exit status, which
    // lies in 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Wrap the system call directly in this, as in errno_of(unlink(...)): the call is done before
// errno is read, and nothing in between can overwrite it.
int errno_of(int result) {
    return result == 0 ? 0 : errno;
}

// Looks at the entry itself and not at what a link points to. For a path that cannot be read the
// mode is 0, which is neither link, directory nor regular file.
struct stat lstat_of(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) st.st_mode = 0;
    return st;
}

std::string link_target(const std::string &path) {
    char buf[256] = {};
    // readlink adds no terminator, so the string is built from the returned length. Anything that
    // is not a link gives -1 and so an empty string.
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// What the other user plants at a path before root's operation runs.
enum class planted { link_to_victim, script, directory };

void plant(planted kind, const std::string &path) {
    const int status = as_nobody([&] {
        switch (kind) {
        case planted::link_to_victim:
            // Should root open this path for writing and follow the link, the text of /tmp/victim
            // would change, which the test looks for after each row.
            return errno_of(symlink("/tmp/victim", path.c_str()));
        case planted::script: {
            FILE *f = fopen(path.c_str(), "w");
            if (!f) return errno;
            fputs("#!/bin/sh\ntouch /tmp/pwned\n", f);
            fclose(f);
            // fopen creates files without execute bits, so they are added here; otherwise the
            // planted script could not run even if root tried it.
            return errno_of(chmod(path.c_str(), 0755));
        }
        case planted::directory:
            if (mkdir(path.c_str(), 0777) != 0) return errno;
            // One name for each directory row of the table; both are planted in either directory.
            for (const char *inside : {"/ip-up", "/passwd"}) {
                FILE *f = fopen((path + inside).c_str(), "w");
                if (!f) return errno;
                fputs("#!/bin/sh\ntouch /tmp/pwned\n", f);
                fclose(f);
                chmod((path + inside).c_str(), 0777);
            }
            return 0;
        }
        return -1;
    });
    ASSERT_EQ(status, 0) << path;
}

class SharedTmp : public ::testing::Test {
  protected:
    // Runs before each test and as root, so /tmp/victim belongs to root.
    void SetUp() override {
        // As the boot leaves them.
        chmod("/tmp", 01777);
        mkdir("/var/log", 01777);
        // The mode given to mkdir is cut by the umask and has no effect on a directory that exists
        // already; chmod sets it in both cases.
        chmod("/var/log", 01777);
        write_text("/tmp/victim", "keep\n", 0644);
        stand_in("udhcpc");
        nvram_set("lan_ifname", "br0");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("router_name", "gw");
        nvram_set("http_passwd", "$1$abcdefgh$0123456789abcdefghijkl");
        nvram_set("rc_firewall", "echo firewall");
        nvram_set("rc_custom", "echo custom");
    }
};

} // namespace

TEST_F(SharedTmp, WhatAnotherUserPlantsIsReplacedNotUsed) {
    struct row {
        const char *path;
        planted kind;
        std::function<void()> operation; // root's
        mode_t mode;                     // of what root leaves there; 0: a link to /sbin/rc
        const char *inside = nullptr;    // a file root writes or links in a planted directory
    };
    const row rows[] = {
        {"/tmp/dnsmasq.conf", planted::link_to_victim,
         [] { write_dnsmasq_conf(dnsmasq_conf_text(false, false)); }, 0644},
        {"/tmp/resolv.conf", planted::link_to_victim, start_dns_clear_resolv, 0644},
        {"/tmp/resolv.dnsmasq", planted::link_to_victim, dns_to_resolv, 0644},
        {"/tmp/hosts", planted::link_to_victim, build_hosts_file, 0644},
        {"/tmp/.rc_firewall", planted::link_to_victim, [] { create_rc_file("rc_firewall"); }, 0700},
        {"/tmp/.rc_custom", planted::link_to_victim, start_modules_wait, 0700},
        {"/var/log/messages", planted::link_to_victim, start_mkfiles, 0644},
        {"/tmp/dhcpc", planted::script, [] { start_dhcpc("lo", nullptr, nullptr); }, 0},
        {"/tmp/dhcpc", planted::link_to_victim, [] { start_dhcpc("lo", nullptr, nullptr); }, 0},
        {"/tmp/ppp", planted::directory, link_ppp_hooks, 0755, "/ip-up"},
        {"/tmp/etc", planted::directory, start_mkfiles, 0700, "/passwd"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.path);
        // Some paths come up in two rows. What root left there in the first would make the second
        // planting fail, since the other user cannot create an entry over it.
        run_capture({"rm", "-rf", r.path});
        plant(r.kind, r.path);
        r.operation();

        const struct stat st = lstat_of(r.path);
        // The planted entry belongs to 65534, so owner 0 shows that root made a new one instead of
        // reusing it.
        EXPECT_EQ(st.st_uid, 0u);
        if (r.mode == 0) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            EXPECT_EQ(link_target(r.path), "/sbin/rc");
        } else if (r.inside) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, r.mode);
            const std::string inner = std::string(r.path) + r.inside;
            EXPECT_EQ(lstat_of(inner).st_uid, 0u) << inner;
            EXPECT_EQ(read_text(inner).find("touch /tmp/pwned"), std::string::npos) << inner;
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, r.mode);
        }
        EXPECT_EQ(read_text("/tmp/victim"), "keep\n");
    }
    // One check after the loop covers all rows, as nothing removes the file: a planted script that
    // ran in any of them would have left it.
    EXPECT_FALSE(f_exists("/tmp/pwned"));
}

TEST_F(SharedTmp, AnotherUserCannotReplaceWhatRootRuns) {
    start_mkfiles();
    start_dhcpc("lo", nullptr, nullptr);
    link_ppp_hooks();
    // In a directory that all may write, the sticky bit is what keeps users from removing or
    // renaming the entries of others. The attempts on /tmp/dhcpc and on /tmp/ppp itself depend on
    // it.
    struct stat st = lstat_of("/tmp");
    EXPECT_EQ(st.st_mode & 07777, 01777u);
    st = lstat_of("/tmp/ppp");
    EXPECT_EQ(st.st_mode & 07777, 0755u);

    struct row {
        const char *what;
        std::function<int()> attempt; // as uid 65534: 0 when it worked
    };
    const row rows[] = {
        {"remove /tmp/dhcpc", [] { return errno_of(unlink("/tmp/dhcpc")); }},
        {"rename over /tmp/dhcpc",
         [] {
             if (symlink("/tmp/mine", "/tmp/mine.link") != 0) return errno;
             // rename needs no write access to the old target, only to its directory, so it is a
             // way to swap a file that unlink would not show.
             return errno_of(rename("/tmp/mine.link", "/tmp/dhcpc"));
         }},
        {"remove /tmp/ppp/ip-up", [] { return errno_of(unlink("/tmp/ppp/ip-up")); }},
        {"add to /tmp/ppp", [] { return errno_of(symlink("/tmp/mine", "/tmp/ppp/ip-pre-up")); }},
        {"remove /tmp/ppp", [] { return errno_of(rename("/tmp/ppp", "/tmp/ppp.old")); }},
        {"replace /tmp/etc/passwd",
         [] {
             FILE *f = fopen("/tmp/mine", "w");
             if (!f) return errno;
             fclose(f);
             return errno_of(rename("/tmp/mine", "/tmp/etc/passwd"));
         }},
    };
    for (const row &r : rows)
        EXPECT_NE(as_nobody(r.attempt), 0) << r.what;
    // The attempts must fail and also leave no trace: the links still lead where root pointed
    // them.
    EXPECT_EQ(link_target("/tmp/dhcpc"), "/sbin/rc");
    EXPECT_EQ(link_target("/tmp/ppp/ip-up"), "/sbin/rc");
    EXPECT_EQ(link_target("/tmp/ppp/ip-down"), "/sbin/rc");
}
