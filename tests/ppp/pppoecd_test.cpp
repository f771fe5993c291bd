// The older PPPoE client: pppoecd's command line per session, the masked
// password, the demand link's completion, and disconnected_pppoe's restart
// with the stored pid checked before it is signalled.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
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

// pppoecd as a stand-in that records its call and, as the client's own
// hook does, names the session's interface (ppp0).
void session_stand_in() {
    unlink("/qz/stubs/pppoecd");
    write_text("/qz/stubs/pppoecd",
               "#!/bin/sh\nline=pppoecd\nfor a; do line=\"$line $a\"; done\n"
               "while [ $# -gt 1 ]; do\n"
               "    [ \"$1\" = -P ] && nvram set \"pppoe_ifname$2=ppp0\"\n"
               "    shift\n"
               "done\n"
               "echo \"$line\" >>/qz/trace\n",
               0755);
}

class Pppoecd : public ::testing::Test {
  protected:
    void SetUp() override {
        run_capture({"ip", "link", "del", "ppp0"});
        make_ppp_link("10.64.0.2", "10.64.0.1");
        session_stand_in();
        nvram_set("wan_proto", "pppoe");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("lan_ifname", "br0");
        nvram_set("ipv6_enable", "0");
        nvram_set("wan_mtu", "1492");
        nvram_set("ppp_idletime", "5");
        nvram_set("ppp_redialperiod", "30");
        nvram_set("ppp_username", "alice");
        nvram_set("ppp_passwd", "s3cret");
        nvram_set("ppp_username_1", "bob");
        nvram_set("ppp_passwd_1", "t0psecret");
        for (const char *key : {"ppp_demand", "ppp_demand_1", "ppp_static"})
            nvram_set(key, "0");
        for (const char *key : {"ppp_service", "ppp_ac", "ppp_service_1", "ppp_ac_1"})
            nvram_set(key, "");
        nvram_set("action_service", "");
        clear_trace();
    }
};

} // namespace

TEST_F(Pppoecd, CommandLinePerSession) {
    struct row {
        int index;
        std::vector<std::pair<const char *, const char *>> settings;
        const char *line;
    };
    const row rows[] = {
        {0,
         {},
         "pppoecd ixp0 -u alice -p s3cret -r 1492 -t 1492 -i 0 -I 10 -T 20 -P 0 -N 5 "
         "-C disconnected_pppoe -R -k"},
        // The second session never gets -R.
        {1,
         {{"ppp_demand_1", "1"}, {"ppp_service_1", "tv"}, {"ppp_ac_1", "bras 2"}},
         "pppoecd ixp0 -u bob -p t0psecret -r 1492 -t 1492 -i 300 -I 10 -T 20 -P 1 -N 5 "
         "-C disconnected_pppoe -s tv -a bras 2 -k"},
        {0,
         {{"ppp_static", "1"}, {"ppp_static_ip", "10.64.0.9"}, {"ppp_redialperiod", "60"}},
         "pppoecd ixp0 -u alice -p s3cret -r 1492 -t 1492 -i 0 -I 10 -T 20 -P 0 -N 11 "
         "-C disconnected_pppoe -R -L 10.64.0.9 -k"},
        {0,
         {{"ppp_static", "1"}, {"ppp_static_ip", "10.64.0.9 -k"}, {"wan_mtu", "1492;reboot"}},
         "pppoecd ixp0 -u alice -p s3cret -i 0 -I 10 -T 20 -P 0 -N 5 -C disconnected_pppoe -R -k"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.line);
        SetUp();
        for (const auto &[key, value] : c.settings)
            nvram_set(key, value);
        nvram_set("pppoe_ifname" + std::to_string(c.index), "ppp7");
        start_pppoecd(c.index);
        EXPECT_EQ(launched("pppoecd"), std::vector<std::string>{c.line});
        for (const char *link : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down", "/tmp/ppp/set-pppoepid"})
            EXPECT_EQ(file_mode(link), "link") << link;
    }
    // A stale interface name is forgotten at the start.
    stand_in("pppoecd");
    nvram_set("pppoe_ifname0", "ppp7");
    start_pppoecd(0);
    EXPECT_EQ(nvram_safe_get("pppoe_ifname0"), "");
    // The logged command line masks the password.
    const std::string log = sandbox_log();
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_EQ(log.find("t0psecret"), std::string::npos);
    EXPECT_NE(log.find("-u alice -p '********'"), std::string::npos) << log;
}

// With dial on demand the session's interface exists before it dials; its
// name comes from pppoecd's own hook (here the stand-in sets it).
TEST_F(Pppoecd, DemandSessionCompletesTheWan) {
    stand_in("ping");
    nvram_set("ppp_demand", "1");
    nvram_set("action_service", "start_pppoe");
    start_pppoecd(0);
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.64.0.2");
    EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.255");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.64.0.1");
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    // The configuration change asked for the dial: forced, then forgotten.
    EXPECT_EQ(calls_of("ping"), std::vector<std::string>{"ping -c 1 10.64.0.1"});
    EXPECT_FALSE(nvram_exists("action_service"));
}

TEST_F(Pppoecd, DisconnectRestartsOnlyTheDemandSession) {
    struct row {
        const char *what;
        std::vector<std::string> args;
        const char *demand, *action;
        int status;
        bool restarted;
    };
    const row rows[] = {
        {"demand session", {"1"}, "1", "", 0, true},
        {"no demand", {"1"}, "0", "", 0, false},
        {"change pending", {"1"}, "1", "start_pppoe", 0, false},
        {"no index", {}, "1", "", 22, false},
        {"bad index", {"1;reboot"}, "1", "", 22, false},
        {"index out of range", {"2"}, "1", "", 22, false},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        nvram_set("ppp_demand_1", c.demand);
        nvram_set("action_service", c.action);
        nvram_set("pppoe_ifname1", "ppp1");
        nvram_set("wan_get_dns_1", "10.64.0.53");
        write_text("/tmp/ppp/link_1", "ppp1");
        clear_trace();
        std::vector<std::string> argv = {"/sbin/service", "disconnected_pppoe", "main"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run_capture(argv).status, c.status);
        EXPECT_EQ(f_exists("/tmp/ppp/link_1"), !c.restarted);
        EXPECT_EQ(nvram_safe_get("wan_get_dns_1"), c.restarted ? "" : "10.64.0.53");
        if (c.restarted) {
            EXPECT_EQ(launched("pppoecd").size(), 1u);
            // The demand link completes the WAN (its restarts include the DNS
            // server's), then the resolver and the DNS server follow the cleared servers.
            expect_trace_order({"step disconnected_pppoe_main", "step start_pppmodules",
                                "step restart_dnsmasq", "step start_wan_service",
                                "step restart_dnsmasq"});
        } else {
            EXPECT_TRUE(calls_of("pppoecd").empty());
        }
        EXPECT_TRUE(calls_of("reboot").empty());
    }
}

// pppoe_pid1 is written by the client's hook: only a pid above 1 that names
// a running pppoecd is signalled.
TEST_F(Pppoecd, StoredPidIsCheckedBeforeTheSignal) {
    nvram_set("ppp_demand_1", "1");
    const pid_t client = start_named_process("pppoecd");
    const pid_t stranger = start_named_process("stranger");
    struct row {
        std::string pid;
        bool signalled;
    };
    const row rows[] = {
        {std::to_string(stranger), false},
        {"1", false},
        {"0", false},
        {"-1", false},
        {std::to_string(client) + ";reboot", false},
        {" " + std::to_string(client), false},
        {std::to_string(client), true},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.pid);
        nvram_set("pppoe_pid1", c.pid);
        nvram_set("action_service", "");
        run_capture({"/sbin/service", "disconnected_pppoe", "main", "1"});
        EXPECT_EQ(pidof("stranger"), stranger);
        EXPECT_EQ(pidof("pppoecd") == client, !c.signalled);
    }
    int status = 0;
    EXPECT_EQ(waitpid(client, &status, 0), client);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    end_process(stranger);
}
