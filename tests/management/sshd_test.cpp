// The SSH server as its start runs the real dropbear: the command line, the
// host key made once and kept in the settings, the authorized keys, and the
// private directory they live in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "framework/services.h"
#include "mgmt_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/management.h"

using namespace mgmt_test;

namespace {

const char host_key[] = "/tmp/root/.ssh/ssh_host_ed25519_key";
const char openssh_header[] = "-----BEGIN OPENSSH PRIVATE KEY-----";

bool listening_on(const std::string &port) {
    return wait_for([&] { return !run_capture({"ss", "-Hltn", "sport = :" + port}).out.empty(); });
}

// The committed copy of the store, as a file: a commit replaces it.
ino_t committed_inode() {
    const char *env = getenv("QZ_NVRAM_COMMIT");
    struct stat st {};
    return stat(env && *env ? env : "/jffs/nvram/nvram.committed", &st) == 0 ? st.st_ino : 0;
}

// The public half of a dropbear key file, "ssh-ed25519 AAAA...".
std::string public_key(const std::string &key_file) {
    run_result r = run_capture({"dropbearkey", "-y", "-f", key_file});
    size_t at = r.out.find("ssh-ed25519 ");
    if (at == std::string::npos) return "";
    std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    return line.substr(0, line.rfind(' ')); // without the comment
}

// A host key made the way an administrator would, in OpenSSH form.
std::string openssh_key() {
    run_capture({"dropbearkey", "-t", "ed25519", "-f", "/tmp/made.dropbear"});
    run_capture({"dropbearconvert", "dropbear", "openssh", "/tmp/made.dropbear", "/tmp/made"});
    return read_text("/tmp/made");
}

class Sshd : public testing::Test {
  protected:
    void SetUp() override {
        // The factory settings, but a password of the administrator's own.
        nvram_set("http_passwd", own_password_hash);
        nvram_set("sshd_enable", "1");
        nvram_set("sshd_port", "22");
        nvram_set("sshd_rw", "262144");
        nvram_set("sshd_passwd_auth", "1");
        nvram_set("sshd_forwarding", "0");
        write_text("/tmp/loginprompt", "router\nAuthorised access only.\n");
    }
};

} // namespace

TEST_F(Sshd, CommandLines) {
    struct line_case {
        const char *name, *port, *passwd_auth, *forwarding;
        const char *listens;
        std::vector<std::string> tail; // after "-W 262144"
    };
    const line_case cases[] = {
        {"factory", "22", "1", "0", "22", {}},
        {"keys only, forwarding", "22", "0", "1", "22", {"-s", "-a"}},
        {"password auth unset", "22", "", "0", "22", {"-s"}},
        {"own port", "2222", "1", "0", "2222", {}},
        {"empty port", "", "1", "0", "22", {}},
        {"a word", "ssh", "1", "0", "22", {}},
        {"out of range", "99999", "1", "0", "22", {}},
        {"an option", "22 -R", "1", "0", "22", {}},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        nvram_set("sshd_port", c.port);
        nvram_set("sshd_passwd_auth", c.passwd_auth);
        nvram_set("sshd_forwarding", c.forwarding);
        start_sshd();
        std::vector<std::string> want = {
            "dropbear", "-b", "/tmp/loginprompt", "-r", host_key, "-p", c.listens, "-W", "262144"};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(process_argv("dropbear"), want);
        EXPECT_TRUE(listening_on(c.listens));
    }
}

TEST_F(Sshd, ABannerThatIsNotTheRoutersOwnIsNotShown) {
    // dropbear would end without its banner file, and shows whatever a
    // planted link points at to anyone who connects.
    for (bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "planted link" : "missing");
        unlink("/tmp/loginprompt");
        if (planted) {
            ASSERT_EQ(symlink(host_key, "/tmp/loginprompt"), 0);
        }
        start_sshd();
        std::vector<std::string> argv = process_argv("dropbear");
        ASSERT_FALSE(argv.empty());
        EXPECT_EQ(argv[1], "-r");
        EXPECT_TRUE(listening_on("22"));
    }
    EXPECT_TRUE(wait_log_contains("/tmp/loginprompt is missing or not the router's own"));
}

TEST_F(Sshd, TheFirstStartMakesAndCommitsTheHostKeyTheNextReusesIt) {
    ASSERT_TRUE(nvram_empty("sshd_ed25519_host_key"));
    start_sshd();
    const std::string stored = nvram_safe_get("sshd_ed25519_host_key");
    EXPECT_EQ(stored.rfind(openssh_header, 0), 0u) << stored;
    const ino_t committed = committed_inode();
    EXPECT_NE(committed, 0u);
    // The file dropbear reads is in its own form, private to root.
    EXPECT_NE(read_text(host_key).rfind(openssh_header, 0), 0u);
    EXPECT_EQ(mode_of(host_key), 0600u);
    EXPECT_EQ(mode_of("/tmp/root/.ssh"), 0700u);
    const std::string served = public_key(host_key);
    EXPECT_FALSE(served.empty());

    start_sshd();
    EXPECT_EQ(nvram_safe_get("sshd_ed25519_host_key"), stored);
    EXPECT_EQ(committed_inode(), committed); // no second commit
    EXPECT_EQ(public_key(host_key), served);
    EXPECT_FALSE(f_exists("/tmp/root/.ssh/ssh_host_ed25519_key.openssh"));
}

TEST_F(Sshd, AStoredKeyIsTheOneServed) {
    const std::string key = openssh_key();
    ASSERT_EQ(key.rfind(openssh_header, 0), 0u);
    nvram_set("sshd_ed25519_host_key", key);
    start_sshd();
    EXPECT_EQ(nvram_safe_get("sshd_ed25519_host_key"), key);
    EXPECT_EQ(committed_inode(), 0u); // nothing made, nothing committed
    EXPECT_EQ(public_key(host_key), public_key("/tmp/made.dropbear"));
}

TEST_F(Sshd, KeysThatDoNotConvertAreNotStored) {
    // The converter fails: no key goes into the settings, the server starts all the same.
    stand_in("dropbearconvert");
    stub_set("dropbearconvert", 1);
    start_sshd();
    EXPECT_TRUE(nvram_empty("sshd_ed25519_host_key"));
    EXPECT_EQ(committed_inode(), 0u);
    EXPECT_TRUE(wait_log_contains("no host key could be made"));
    ASSERT_EQ(unlink("/qz/stubs/dropbearconvert"), 0); // the real one again

    // A stored key that does not convert is replaced by a new one.
    nvram_set("sshd_ed25519_host_key", "not a key");
    start_sshd();
    EXPECT_EQ(nvram_safe_get("sshd_ed25519_host_key").rfind(openssh_header, 0), 0u);
    EXPECT_NE(committed_inode(), 0u);
    EXPECT_TRUE(
        wait_log_contains("sshd_ed25519_host_key does not convert: a new host key is made"));
    EXPECT_TRUE(listening_on("22"));
}

TEST_F(Sshd, ALoginWithAnAuthorizedKeyMeetsTheStoredHostKey) {
    // As on the device, root's entry is the one the identity files write.
    ASSERT_EQ(unlink("/etc/passwd"), 0);
    ASSERT_EQ(symlink("/tmp/etc/passwd", "/etc/passwd"), 0);
    start_mkfiles();
    nvram_set("sshd_ed25519_host_key", openssh_key());
    run_capture({"dropbearkey", "-t", "ed25519", "-f", "/tmp/client"});
    nvram_set("sshd_authorized_keys", public_key("/tmp/client") + " admin@lan");
    start_sshd();
    EXPECT_EQ(read_text("/tmp/root/.ssh/authorized_keys"),
              public_key("/tmp/client") + " admin@lan\n");
    EXPECT_EQ(mode_of("/tmp/root/.ssh/authorized_keys"), 0600u);

    // The client knows the host key in advance: a different one ends the login.
    write_text("/tmp/client-home/.ssh/known_hosts",
               "127.0.0.1 " + public_key("/tmp/made.dropbear") + "\n");
    std::vector<std::string> login = {
        "timeout", "20", "dbclient", "-i", "/tmp/client", "root@127.0.0.1", "echo on the router"};
    run_result r = run_capture(login, {{"HOME", "/tmp/client-home"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "on the router\n");

    // A key taken out of the setting no longer logs in.
    nvram_set("sshd_authorized_keys", "");
    start_sshd();
    EXPECT_FALSE(f_exists("/tmp/root/.ssh/authorized_keys"));
    r = run_capture(login, {{"HOME", "/tmp/client-home"}});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(Sshd, KeysGoOnlyIntoADirectoryOfRootsOwn) {
    ASSERT_EQ(mkdir("/tmp/root", 0700), 0);
    ASSERT_EQ(mkdir("/tmp/elsewhere", 0777), 0);
    nvram_set("sshd_authorized_keys", "ssh-ed25519 AAAAplanted");

    // A link planted in its place is replaced; nothing goes through it.
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/root/.ssh"), 0);
    start_sshd();
    EXPECT_EQ(run_capture({"ls", "-A", "/tmp/elsewhere"}).out, "");
    EXPECT_EQ(mode_of("/tmp/root/.ssh"), 0700u); // a directory now, not the link
    EXPECT_TRUE(f_exists(host_key));
    EXPECT_NE(pidof("dropbear"), -1);

    // Another user's directory is moved aside, never used: the keys go into a
    // directory of root's own.
    stop_sshd();
    ASSERT_EQ(run_capture({"rm", "-rf", "/tmp/root/.ssh"}).status, 0);
    ASSERT_EQ(mkdir("/tmp/root/.ssh", 0755), 0);
    ASSERT_EQ(chown("/tmp/root/.ssh", 1000, 1000), 0);
    start_sshd();
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/root/.ssh", &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(mode_of("/tmp/root/.ssh"), 0700u);
    EXPECT_NE(pidof("dropbear"), -1);
    EXPECT_EQ(run_capture({"sh", "-c", "ls -A /tmp/root/.ssh.*"}).out, "")
        << "nothing went into the foreign directory";
    EXPECT_TRUE(wait_log_contains("/tmp/root/.ssh was not a directory of ours, replaced"));
    stop_sshd();

    // An open directory of root's own is closed instead.
    ASSERT_EQ(chown("/tmp/root/.ssh", 0, 0), 0);
    start_sshd();
    EXPECT_EQ(mode_of("/tmp/root/.ssh"), 0700u);
    EXPECT_NE(pidof("dropbear"), -1);
}

TEST_F(Sshd, TheDispatcherStartsOnceAndStopsForGood) {
    ASSERT_EQ(run_capture({"/sbin/service", "sshd", "start"}).status, 0);
    const int pid = pidof("dropbear");
    ASSERT_NE(pid, -1);
    // The key the first start stored is no change that calls for another.
    ASSERT_EQ(run_capture({"/sbin/service", "sshd", "start"}).status, 0);
    EXPECT_EQ(pidof("dropbear"), pid);

    ASSERT_EQ(run_capture({"/sbin/service", "sshd", "stop"}).status, 0);
    EXPECT_EQ(pidof("dropbear"), -1);
    EXPECT_TRUE(wait_log_contains("ssh daemon successfully stopped"));
    // Stopped, its snapshot is gone: the next start runs even unchanged.
    ASSERT_EQ(run_capture({"/sbin/service", "sshd", "start"}).status, 0);
    EXPECT_NE(pidof("dropbear"), -1);
}
