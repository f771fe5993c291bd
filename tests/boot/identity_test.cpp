// The system's identity files: users and groups, the host table, the host
// and domain names, the credential commands and the password hash.
#include <gtest/gtest.h>

#include <algorithm>

#include <crypt.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "boot/boot.h"
#include "framework/services.h"
#include "platform/hosts.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

// Has the 34-character form of an MD5-crypt hash. The tests only store it and look for it again,
// and no password is checked against it.
constexpr const char hash[] = "$1$abcdefgh$0123456789abcdefghijkl";

// crypt takes the method and salt from the start of `hashed`, so hashing the right text again
// gives the same string. A null result, which crypt may return for a setting it cannot use, counts
// as no match.
bool verifies(const std::string &text, const std::string &hashed) {
    const char *again = crypt(text.c_str(), hashed.c_str());
    return again && hashed == again;
}

// A start of the management servers is a step of the trace, written or not.
bool started(const char *service) {
    // Shows only that the start function was entered. Whether a server came up is a separate
    // question, answered by running().
    const std::vector<std::string> trace = sandbox_trace_all();
    return std::find(trace.begin(), trace.end(), std::string("step start_") + service) !=
           trace.end();
}

// What the start did: the telnet server is a stand-in that records its call,
// the SSH server the real dropbear, in the background once its start returns.
bool running(const std::string &server) {
    if (server != "telnetd") return pidof(server) != -1;
    std::vector<std::string> t = sandbox_trace();
    return std::find(t.begin(), t.end(), "telnetd") != t.end();
}

// Builds an argument vector as main() receives it: the command name first, then the arguments,
// then a null pointer. argc is taken before the null is added, so "boss" and "s3cret" give 3.
int call_setuserpasswd(std::vector<const char *> args) {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("setuserpasswd"));
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    return setuserpasswd_main(argc, argv.data());
}

} // namespace

// ---- Users, groups and run-time directories ---------------------------------

TEST(Mkfiles, WritesPasswdAndGroupByteForByte) {
    nvram_set("http_passwd", hash);
    start_mkfiles();
    // root and reboot carry the same hash and user id 0 and differ in their last field: logging in
    // as reboot runs /sbin/reboot instead of a shell. The whole file is compared, so order and
    // separators count as well.
    EXPECT_EQ(read_text("/tmp/etc/passwd"),
              "root:$1$abcdefgh$0123456789abcdefghijkl:0:0:Root User,,,:/tmp/root:/bin/sh\n"
              "reboot:$1$abcdefgh$0123456789abcdefghijkl:0:0:Root User,,,:/tmp/root:/sbin/reboot\n"
              "nobody:x:99:99:Nobody:/:/bin/false\n");
    EXPECT_EQ(read_text("/tmp/etc/group"), "root:x:0:\nnobody:x:99:\n");
}

TEST(Mkfiles, MakesTheRunTimeDirectoriesAndFiles) {
    start_mkfiles();
    for (const char *dir : {"/tmp/root", "/tmp/root/.ssh", "/tmp/etc", "/var/spool/cron/crontabs",
                            "/var/lock/subsys", "/var/lib/misc"})
        EXPECT_NE(mode_of(dir), 0u) << dir;
    EXPECT_EQ(mode_of("/tmp/root/.ssh"), 0700u);
    EXPECT_EQ(mode_of("/var/spool/cron"), 0700u);
    EXPECT_EQ(access("/var/spool/cron/crontabs/root", F_OK), 0);
    EXPECT_EQ(access("/var/log/messages", F_OK), 0);
    EXPECT_EQ(mode_of("/tmp"), 01777u); // shared, sticky: see tmp_files_test
}

TEST(Mkfiles, AHashThatWouldBreakThePasswdFileLocksTheAccounts) {
    // A line break or a colon would add lines or fields; an empty field would
    // mean no password at all.
    for (const char *bad : {"x\nevil::0:0::/:/bin/sh", "", "a:b", "\r"}) {
        SCOPED_TRACE(bad);
        nvram_set("http_passwd", bad);
        start_mkfiles();
        // No password hashes to "*", so password logins to both accounts fail while the file keeps
        // its three lines and seven fields.
        EXPECT_EQ(read_text("/tmp/etc/passwd"), "root:*:0:0:Root User,,,:/tmp/root:/bin/sh\n"
                                                "reboot:*:0:0:Root User,,,:/tmp/root:/sbin/reboot\n"
                                                "nobody:x:99:99:Nobody:/:/bin/false\n");
    }
    nvram_unset("http_passwd"); // unset reads "" too
    start_mkfiles();
    EXPECT_EQ(read_text("/tmp/etc/passwd").rfind("root:*:0:0:", 0), 0u);
}

TEST(Mkfiles, AnUnwritablePasswdFileIsReportedAndEndsTheRun) {
    mkdir("/tmp/etc", 0700);
    // A directory in the file's place makes the open fail even for root, whom permission bits
    // would not stop.
    mkdir("/tmp/etc/passwd", 0700); // cannot be opened as a file
    nvram_set("unblock", "1");
    testing::internal::CaptureStderr();
    start_mkfiles();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/tmp/etc/passwd: Is a directory"), std::string::npos) << err;
    // The run stops before the group file and before the unblock step, so the flag is still set
    // for a later run.
    EXPECT_NE(access("/tmp/etc/group", F_OK), 0);
    EXPECT_TRUE(nvram_match("unblock", "1"));
}

TEST(Mkfiles, UnblockStartsTelnetAndSshOnceAndGoes) {
    nvram_set("http_passwd", hash);
    nvram_set("unblock", "1");
    start_mkfiles();
    // The flag works once: it is removed in the same run that starts the servers, so the next run
    // does not start them again.
    EXPECT_FALSE(nvram_exists("unblock"));
    expect_trace_order({"step start_telnetd", "step start_sshd"});
    EXPECT_TRUE(running("telnetd"));
    EXPECT_TRUE(running("dropbear"));
}

TEST(Mkfiles, UnblockLeavesTheServersOffWhileTheFactoryPasswordIsInPlace) {
    nvram_set("http_username", factory_http_username_hash);
    nvram_set("http_passwd", factory_http_passwd_hash);
    nvram_set("unblock", "1");
    start_mkfiles();
    // The flag is used up even though no server came up. The trace contains both start steps, so
    // the refusal happens inside them and not in mkfiles.
    EXPECT_FALSE(nvram_exists("unblock"));
    expect_trace_order({"step start_telnetd", "step start_sshd"}); // called, and held back
    EXPECT_FALSE(running("telnetd"));
    EXPECT_FALSE(running("dropbear"));
    EXPECT_TRUE(wait_log_contains("not started while the factory password is in place"));
}

// ---- Credentials --------------------------------------------------------------

TEST(SetUserPasswd, MissingArgumentsPrintTheUsageAndChangeNothing) {
    nvram_set("http_passwd", hash);
    // Covers no arguments at all and a user name without a password. The expected 22 is the value
    // of EINVAL on Linux.
    for (std::vector<const char *> args : {std::vector<const char *>{}, {"admin"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(call_setuserpasswd(args), 22);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "usage: setuserpasswd [username] [password]\n");
    }
    // Neither credential changed, and the missing passwd file shows that mkfiles was not run
    // either.
    EXPECT_TRUE(nvram_match("http_passwd", hash));
    EXPECT_FALSE(nvram_exists("http_username"));
    EXPECT_NE(access("/tmp/etc/passwd", F_OK), 0);
}

TEST(SetUserPasswd, ThroughTheDispatcherTheUsageEndsWith22) {
    // The words after the service name are the action, "main", and one argument, so the password
    // is missing. The command's return value has to arrive as the exit status.
    run_result r = run_capture({"/sbin/service", "setuserpasswd", "main", "admin"});
    EXPECT_EQ(r.status, 22);
    EXPECT_EQ(r.err, "usage: setuserpasswd [username] [password]\n");
}

TEST(SetUserPasswd, FactoryCredentialsUnblockTelnetAndSsh) {
    nvram_set("http_username", factory_http_username_hash);
    nvram_set("http_passwd", factory_http_passwd_hash);
    EXPECT_EQ(call_setuserpasswd({"boss", "s3cret"}), 0);
    std::string user = nvram_safe_get("http_username");
    std::string pass = nvram_safe_get("http_passwd");
    // The user name is stored as a hash too, so it cannot be compared as text and goes through
    // verifies() like the password.
    EXPECT_TRUE(verifies("boss", user)) << user;
    EXPECT_TRUE(verifies("s3cret", pass)) << pass;
    // mkfiles ran with the new hash, started the servers and dropped the flag.
    EXPECT_NE(read_text("/tmp/etc/passwd").find("root:" + pass + ":0:0:"), std::string::npos);
    EXPECT_FALSE(nvram_exists("unblock"));
    expect_trace_order({"step start_telnetd", "step start_sshd"});
    EXPECT_TRUE(running("telnetd"));
    EXPECT_TRUE(running("dropbear"));
}

TEST(SetUserPasswd, OwnCredentialsChangeWithoutStartingTheServers) {
    // This hash is not the factory one, so the new password is stored without the unblock step
    // that the previous test sees.
    nvram_set("http_passwd", hash);
    EXPECT_EQ(call_setuserpasswd({"boss", "n3w"}), 0);
    EXPECT_TRUE(verifies("n3w", nvram_safe_get("http_passwd")));
    EXPECT_FALSE(nvram_exists("unblock"));
    EXPECT_FALSE(started("telnetd"));
    EXPECT_FALSE(started("dropbear"));
}

TEST(Zencrypt, MakesMd5CryptHashesThatCryptVerifies) {
    // Includes an empty text, blanks and colons, and UTF-8 bytes above 127. All of them must be
    // hashed as they are.
    for (const char *text : {"admin", "", "pass with blanks and :colons:", "\xc3\xa4\xc3\xb6"}) {
        SCOPED_TRACE(text);
        std::string h = zencrypt(text);
        // The length is 3 for "$1$", 8 for the salt, 1 for the next "$" and 22 for the digest,
        // together 34.
        EXPECT_EQ(h.size(), 34u);
        EXPECT_EQ(h.compare(0, 3, "$1$"), 0) << h;
        EXPECT_TRUE(verifies(text, h)) << h;
        // One extra character has to change the result, which also shows that the end of the text
        // is not dropped.
        EXPECT_FALSE(verifies(std::string(text) + "x", h));
    }
    // A fresh salt each time.
    EXPECT_NE(zencrypt("admin"), zencrypt("admin"));
}

// ---- Host and domain names ------------------------------------------------------

TEST(Hostname, RouterNameOrTheFallbackAndTheWanDomain) {
    struct name_case {
        const char *router_name;
        const char *wan_domain;
        const char *host;
        const char *domain;
    };
    const name_case cases[] = {
        {"", "", "olvex", "kept"}, // fallback name, domain left as it was
        {"gw", "example.net", "gw", "example.net"},
        {"edge-router", "", "edge-router", "kept"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.router_name);
        // Reset for each row, otherwise the last row would find "example.net" from the one before
        // instead of "kept". The length 4 does not count the terminating zero.
        ASSERT_EQ(setdomainname("kept", 4), 0);
        nvram_set("router_name", c.router_name);
        nvram_set("wan_domain", c.wan_domain);
        start_hostname();
        EXPECT_EQ(read_text("/proc/sys/kernel/hostname"), std::string(c.host) + "\n");
        EXPECT_EQ(read_text("/proc/sys/kernel/domainname"), std::string(c.domain) + "\n");
    }
}

// ---- /tmp/hosts -------------------------------------------------------------------

TEST(HostsFile, RouterNameWithTheLanDomain) {
    nvram_set("wan_hostname", "");
    nvram_set("router_name", "gw");
    nvram_set("lan_domain", "home");
    nvram_set("lan_ipaddr", "192.168.1.1");
    // The stale line must be gone afterwards: build_hosts_file starts the file anew instead of
    // adding to it.
    write_text("/tmp/hosts", "10.9.9.9\tstale\n");
    build_hosts_file();
    EXPECT_EQ(read_text("/tmp/hosts"),
              "127.0.0.1\tlocalhost\n192.168.1.1\tgw\n192.168.1.1\tgw.home\n");
}

TEST(HostsFile, ANameWithBlanksIsOneName) {
    // Its second word would be an alias of the first.
    nvram_set("wan_hostname", "");
    nvram_set("router_name", "my  home router");
    nvram_set("lan_domain", "home");
    nvram_set("lan_ipaddr", "192.168.1.1");
    build_hosts_file();
    // The run of two blanks becomes a single hyphen, and the domain is added after that
    // replacement.
    EXPECT_EQ(read_text("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.1\tmy-home-router\n"
                                       "192.168.1.1\tmy-home-router.home\n");
}

TEST(HostsFile, WanHostnameComesFirstAndNoDomainMeansOneName) {
    nvram_set("wan_hostname", "isp-name");
    nvram_set("router_name", "gw");
    nvram_set("lan_domain", "");
    nvram_set("lan_ipaddr", "10.0.0.1");
    build_hosts_file();
    // The router name does not appear at all, because a WAN host name takes its place. An empty
    // LAN domain leaves out the second line.
    EXPECT_EQ(read_text("/tmp/hosts"), "127.0.0.1\tlocalhost\n10.0.0.1\tisp-name\n");
}

TEST(HostsFile, NoNamesLeaveOnlyLocalhost) {
    nvram_set("wan_hostname", "");
    nvram_set("router_name", "");
    build_hosts_file();
    EXPECT_EQ(read_text("/tmp/hosts"), "127.0.0.1\tlocalhost\n");
}

TEST(HostsFile, ANameIsAddedOnceAndAnyWordCountsAsPresent) {
    // Removing the file first also shows that append_host_entry creates it when needed.
    unlink("/tmp/hosts");
    append_host_entry("nas", "192.168.1.5", false);
    // The name is already listed, so the new address is ignored and the first entry stays.
    append_host_entry("nas", "192.168.1.6", false);
    append_host_entry("192.168.1.5", "192.168.1.7", false); // matches the address word
    append_host_entry(nullptr, "192.168.1.8", false);
    append_host_entry("printer", nullptr, false);
    EXPECT_EQ(read_text("/tmp/hosts"), "192.168.1.5\tnas\n");
}

TEST(HostsFile, DomainIsAddedExceptToLocalhostAndNamesAreCut) {
    unlink("/tmp/hosts");
    nvram_set("lan_domain", "lan");
    append_host_entry("localhost", "127.0.0.1", true);
    append_host_entry("nas", "192.168.1.5", true);
    // With ".lan" the name would have 124 characters. It is cut to 99, so nothing of the domain is
    // left in the expected line.
    std::string long_name(120, 'n');
    append_host_entry(long_name.c_str(), "192.168.1.9", true);
    EXPECT_EQ(read_text("/tmp/hosts"), "127.0.0.1\tlocalhost\n192.168.1.5\tnas.lan\n192.168.1.9\t" +
                                           std::string(99, 'n') + "\n");
}

TEST(HostsFile, APlantedLinkIsNeitherReadNorWrittenThrough) {
    write_text("/tmp/secret", "10.9.9.9\tsecret-host\n", 0600);
    ASSERT_EQ(symlink("/tmp/secret", "/tmp/hosts"), 0);
    append_host_entry("nas", "192.168.1.5", false);
    EXPECT_EQ(read_text("/tmp/secret"), "10.9.9.9\tsecret-host\n");
    struct stat st {};
    // lstat looks at the path itself. stat would follow a link and report the regular file behind
    // it, so the check would pass either way.
    ASSERT_EQ(lstat("/tmp/hosts", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // Only the new entry is there: the link was replaced by a fresh file, and the text it pointed
    // to was not copied over.
    EXPECT_EQ(read_text("/tmp/hosts"), "192.168.1.5\tnas\n");
}

TEST(HostsFile, EntriesThatWouldBreakTheFormatAreSkippedWithALogLine) {
    unlink("/tmp/hosts");
    append_host_entry("bad\nname", "192.168.1.5", false);
    append_host_entry("tab\tname", "192.168.1.6", false);
    // Here the address carries the line break. Written as it is, it would add a second entry for
    // "evil".
    append_host_entry("ok", "192.168.1.7\n10.0.0.1\tevil", false);
    append_host_entry("", "192.168.1.8", false);
    // A valid entry after the refused ones shows that skipping affects only the call in question.
    append_host_entry("good", "192.168.1.9", false);
    EXPECT_EQ(read_text("/tmp/hosts"), "192.168.1.9\tgood\n");
    EXPECT_TRUE(wait_log_contains("skipping a host entry"));
}
