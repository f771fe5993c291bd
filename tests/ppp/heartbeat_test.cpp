// The heartbeat login client: /tmp/bpalogin.conf by server choice, the
// bpalogin command line, the login and logout callbacks with real netfilter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "ppp/ppp_support.h"
#include "support/sandbox.h"

using namespace ppp_test;

namespace {

// Drives the heartbeat services through /sbin/service, with nvram as the input, and checks what
// they leave: the configuration file, the launched commands, the log, the firewall rules and the
// link file. A start chooses the login server, writes the file and launches bpalogin with it;
// hb_connect and hb_disconnect are the callbacks that file names, and they move the wanup key and
// the link file. The tests call those callbacks themselves with the daemon's arguments. The tables
// call SetUp again for each row, so that a row does not inherit the keys changed by the one
// before.
constexpr char conf[] = "/tmp/bpalogin.conf";
// The lines that follow the server choice in the file. They are compared exactly, so order and
// line ends count. The local port 5050 is also the one the login test passes to hb_connect and
// expects to see opened.
const char tail_lines[] = "localport 5050\nlogging syslog\ndebuglevel 2\nminheartbeatinterval 60\n"
                          "maxheartbeatinterval 420\nconnectedprog hb_connect\n"
                          "disconnectedprog hb_disconnect\n";

class Heartbeat : public ::testing::Test {
  protected:
    // Seeds a complete login with neither a fixed server nor a learned domain, which leaves the
    // gateway as the server. It does not remove the configuration file; a test that checks for its
    // absence must unlink it first.
    void SetUp() override {
        nvram_set("wan_proto", "heartbeat");
        nvram_set("ppp_username", "alice");
        nvram_set("ppp_passwd", "s3cret");
        nvram_set("ppp_demand", "0");
        nvram_set("wan_gateway", "10.20.0.1");
        nvram_set("hb_domains", "north.isp.example south.isp.example");
        // Joined with the matching domain to form the server's name: login-server and
        // south.isp.example give login-server.south.isp.example.
        nvram_set("hb_server_label", "login-server");
        nvram_set("hb_server_ip", "");
        nvram_set("wan_get_domain", "");
        clear_trace();
    }
    static std::string input_rules() { return run_capture({"iptables", "-S", "INPUT"}).out; }
};

} // namespace

TEST_F(Heartbeat, LoginServerAndConfiguration) {
    struct row {
        const char *what;
        const char *server_ip, *domain;
        const char *name; // hb_server_name
        const char *head; // the file's lines before the fixed ones
        bool error;       // the fallback's error line
    };
    const row rows[] = {
        {"fixed server", "10.9.9.9", "north.isp.example", "10.9.9.9",
         "username alice\npassword s3cret\nauthserver 10.9.9.9\n", false},
        {"server by the ISP's domain", "0.0.0.0", "south.isp.example",
         "login-server.south.isp.example",
         "username alice\npassword s3cret\nauthserver login-server\n"
         "authdomain south.isp.example\n",
         false},
        {"unknown domain: the gateway", "", "other.example", "10.20.0.1",
         "username alice\npassword s3cret\nauthserver 10.20.0.1\n", true},
        {"fixed server that is no address", "10.9.9.9;reboot", "", "10.20.0.1",
         "username alice\npassword s3cret\nauthserver 10.20.0.1\n", true},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        nvram_set("hb_server_ip", c.server_ip);
        nvram_set("wan_get_domain", c.domain);
        // The log keeps growing over the rows, so the searches start at this position and cannot
        // find an earlier row's message.
        const size_t before = sandbox_log().size();
        run_result r = run_capture({"/sbin/service", "heartbeat_boot", "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_text(conf), std::string(c.head) + tail_lines);
        // The password is in the file as plain text, so only the owner may read it.
        EXPECT_EQ(file_mode(conf), "0600");
        EXPECT_EQ(nvram_safe_get("hb_server_name"), c.name);
        EXPECT_EQ(launched("bpalogin"), std::vector<std::string>{"bpalogin -c /tmp/bpalogin.conf"});
        EXPECT_EQ(launched("redial"), std::vector<std::string>{"redial 30"});
        // The error line comes before this one, from the same process.
        EXPECT_TRUE(
            wait_log_since(before, std::string("Connecting to HB server [") + c.name + "]"));
        const bool error = sandbox_log().find("Can't find HB server from domain! Use gateway.",
                                              before) != std::string::npos;
        EXPECT_EQ(error, c.error);
    }
    // Under the daemon facility, as the login client's own lines.
    EXPECT_TRUE(wait_log_contains("daemon.info heartbeat["));
    EXPECT_TRUE(wait_log_contains("daemon.err heartbeat["));
    // The password is in the file only, never in the log.
    EXPECT_EQ(sandbox_log().find("s3cret"), std::string::npos);

    // An earlier login adds -t; a redial or dial on demand starts no redial daemon.
    write_text("/tmp/hb_connect_success", "");
    // The last row started redial; without clearing the trace the check for no redial calls would
    // see that start.
    clear_trace();
    run_capture({"/sbin/service", "heartbeat_redial", "start"});
    EXPECT_EQ(launched("bpalogin"), std::vector<std::string>{"bpalogin -c /tmp/bpalogin.conf -t"});
    EXPECT_TRUE(calls_of("redial").empty());
    // Another protocol: nothing.
    nvram_set("wan_proto", "dhcp");
    // The file from the earlier starts is still there and would hide that this start writes
    // nothing.
    unlink(conf);
    run_capture({"/sbin/service", "heartbeat_boot", "start"});
    EXPECT_EQ(file_mode(conf), "missing");
}

TEST_F(Heartbeat, RefusedValuesStartNothing) {
    struct row {
        const char *key, *value;
    };
    // A line break in a value would add a line of its own to the configuration: the first row
    // would bring in a second authserver. A carriage return is refused as well. The empty gateway
    // leaves no server to log in to, since SetUp sets neither a fixed one nor a domain.
    const row rows[] = {
        {"ppp_username", "alice\nauthserver 6.6.6.6"},
        {"ppp_passwd", "pw\rlocalport 1"},
        {"wan_gateway", "10.20.0.1\nauthserver 6.6.6.6"},
        {"wan_gateway", ""},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.key);
        SetUp();
        unlink(conf);
        nvram_set(c.key, c.value);
        run_capture({"/sbin/service", "heartbeat_boot", "start"});
        EXPECT_EQ(file_mode(conf), "missing");
        EXPECT_TRUE(calls_of("bpalogin").empty());
    }
    // A file that cannot be written stops the start before the daemon.
    SetUp();
    // A directory in the file's place makes opening it for writing fail even for root, whom
    // permission bits would not stop.
    mkdir(conf, 0700);
    run_capture({"/sbin/service", "heartbeat_boot", "start"});
    EXPECT_TRUE(wait_log_contains("Can't write /tmp/bpalogin.conf"));
    EXPECT_TRUE(calls_of("bpalogin").empty());
    rmdir(conf);
}

TEST_F(Heartbeat, LoginOpensTheServersHeartbeats) {
    add_veth("ixp0");
    run_capture({"ip", "link", "set", "ixp0", "up"});
    run_capture({"ip", "addr", "add", "10.20.0.5/24", "dev", "ixp0"});
    nvram_set("wan_ifname", "ixp0");
    nvram_set("wan_ipaddr", "10.20.0.5");
    nvram_set("ipv6_enable", "0");
    // Each login appends to this file, so the exact comparisons below need it to start out absent.
    unlink("/tmp/ppp/link");
    const std::string rule = "-A INPUT -s 10.9.9.9/32 -d 10.20.0.5/32 -i ixp0 -p udp -m udp "
                             "--dport 5050 -j ACCEPT";
    // A repeated login keeps one rule.
    for (int i = 0; i < 2; i++) {
        run_result r =
            run_capture({"/sbin/service", "hb_connect", "main", "5050", "up", "10.9.9.9"});
        // A completed login ends with status 1, and so do the rows below whose port or server is
        // refused. The status alone proves little; the key and the rules have to be checked too.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(nvram_safe_get("wanup"), "1");
        const std::string rules = input_rules();
        EXPECT_NE(rules.find(rule), std::string::npos) << rules;
        size_t n = 0;
        // Counts every match by searching again from one character further on, so a second rule
        // from the repeated login would give 2.
        for (size_t at = rules.find("--dport 5050"); at != std::string::npos;
             at = rules.find("--dport 5050", at + 1))
            n++;
        EXPECT_EQ(n, 1u) << rules;
    }
    // One "up" from each of the two logins.
    EXPECT_EQ(read_text("/tmp/ppp/link"), "upup");
    EXPECT_TRUE(wait_log_contains("The user has been logged in successfully"));

    // What the login daemon hands over is checked before iptables sees it.
    struct row {
        std::vector<std::string> args;
        int status;
    };
    // There are two outcomes. With status 1 the login counts but a bad port or server address
    // opens no rule; with status 22, EINVAL, the call is refused as a whole, for a line break in
    // the second argument or a missing server.
    const row rows[] = {
        {{"5050;reboot", "up", "10.9.9.9"}, 1},  {{"0", "up", "10.9.9.9"}, 1},
        {{"5051", "up", "10.9.9.9 -j DROP"}, 1}, {{"5052", "up", "$(reboot)"}, 1},
        {{"5053", "up\nx", "10.9.9.9"}, 22},     {{"5054", "up"}, 22},
    };
    for (const row &c : rows) {
        std::vector<std::string> argv = {"/sbin/service", "hb_connect", "main"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_capture(argv).status, c.status) << c.args[0];
    }
    const std::string rules = input_rules();
    // Most refused rows have a port or word of their own to look for. 5050 cannot be searched,
    // because the valid rule contains it.
    for (const char *bad : {"5051", "5052", "5053", "5054", "reboot"})
        EXPECT_EQ(rules.find(bad), std::string::npos) << bad;
    // The login itself went through: the link file grew, by whole texts only.
    EXPECT_EQ(read_text("/tmp/ppp/link"), "upupupupupup");
}

TEST_F(Heartbeat, LogoutAndStop) {
    write_text("/tmp/ppp/link", "up");
    nvram_set("wanup", "1");
    // Logged out locally: the WAN stays up.
    run_result r = run_capture({"/sbin/service", "hb_disconnect", "main", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(f_exists("/tmp/ppp/link"));
    // Both kinds of logout remove the link file. The last argument decides about the WAN: 1 leaves
    // wanup alone, 0 clears it.
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    EXPECT_TRUE(wait_log_contains("The user has been logged out"));
    // By the server: the WAN goes down.
    write_text("/tmp/ppp/link", "up");
    clear_trace();
    run_capture({"/sbin/service", "hb_disconnect", "main", "0"});
    EXPECT_EQ(nvram_safe_get("wanup"), "0");
    EXPECT_FALSE(f_exists("/tmp/ppp/link"));
    // Without the argument: nothing.
    nvram_set("wanup", "1");
    // The server's logout has just cleared the key and the file. Both are set again so that a call
    // that wrongly acted would be noticed.
    write_text("/tmp/ppp/link", "up");
    EXPECT_EQ(run_capture({"/sbin/service", "hb_disconnect", "main"}).status, 22);
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    EXPECT_TRUE(f_exists("/tmp/ppp/link"));

    // A real process under the daemon's name gives the stop services something to end. It is
    // looked up only after all three have run, so the check does not tell which of them ended it.
    const pid_t pid = start_named_process("bpalogin");
    for (const char *service : {"heartbeat", "heartbeat_boot", "heartbeat_redial"}) {
        // Written again for each service, because the stop before it removed the file.
        write_text("/tmp/ppp/link", "up");
        run_capture({"/sbin/service", service, "stop"});
        EXPECT_FALSE(f_exists("/tmp/ppp/link")) << service;
    }
    EXPECT_EQ(pidof("bpalogin"), -1);
    end_process(pid);
}
