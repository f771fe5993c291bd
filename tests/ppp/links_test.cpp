// PPPoE over an own address, the redial daemon, the forced dial and the
// stops of the PPPoE variants.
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

class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp0");
        run_capture({"ip", "link", "set", "ixp0", "up"});
        nvram_set("wan_proto", "pppoe_dual");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("lan_ifname", "br0");
        nvram_set("ppp_username", "alice");
        nvram_set("ppp_passwd", "s3cret");
        nvram_set("ppp_demand", "1"); // the dual link never dials on demand
        nvram_set("mtu_enable", "1");
        nvram_set("wan_mtu", "1492");
        nvram_set("ipv6_enable", "0");
        nvram_set("ppp_redialperiod", "30");
        stand_in("pppd");
        clear_trace();
    }
};

} // namespace

TEST_F(Links, PppoeDualOnItsStaticAddress) {
    nvram_set("pptp_use_dhcp", "0");
    nvram_set("wan_ipaddr_static", "10.50.0.2");
    nvram_set("wan_netmask_static", "255.255.255.0");
    nvram_set("pppoe_ifname", "");
    for (const char *f : {"/tmp/ppp/log", "/tmp/ppp/connect-log", "/tmp/ppp/set-pppoepid"})
        write_text(f, "old\n");
    // The file of the "pppoe" start without dial on demand: the dual link
    // always stays up.
    nvram_set("ppp_demand", "0");
    ASSERT_TRUE(write_pppoe_options("ixp0", false));
    const std::string persistent = read_text("/tmp/ppp/options.pppoe");
    EXPECT_NE(persistent.find("\nuser 'alice'\npassword 's3cret'\n"), std::string::npos);
    nvram_set("ppp_demand", "1");
    start_pppoe_dual(0);
    EXPECT_EQ(read_text("/tmp/ppp/options.pppoe"), persistent);
    EXPECT_EQ(file_mode("/tmp/ppp/options.pppoe"), "0600");
    EXPECT_TRUE(pppd_accepts(persistent)) << pppd_dryrun(persistent).err;
    for (const char *f : {"/tmp/ppp/log", "/tmp/ppp/connect-log", "/tmp/ppp/set-pppoepid"})
        EXPECT_EQ(file_mode(f), "missing") << f;
    std::string addr = run_capture({"ip", "-o", "-4", "addr", "show", "dev", "ixp0"}).out;
    EXPECT_NE(addr.find("10.50.0.2/24"), std::string::npos) << addr;
    EXPECT_EQ(launched("pppd"), std::vector<std::string>{"pppd file /tmp/ppp/options.pppoe"});
    EXPECT_EQ(launched("redial"), std::vector<std::string>{"redial 30"});
    expect_trace_order({"step stop_pppoe", "step stop_pptp", "step stop_l2tp",
                        "step stop_pppoe_dual", "step stop_dhcpc", "step stop_pptp",
                        "step start_pppmodules", "step start_redial"});
    // No PPP interface yet: the WAN completes from the up hook, not on "".
    EXPECT_EQ(nvram_safe_get("wanup"), "");
    EXPECT_TRUE(wait_log_contains("no PPPoE interface yet"));

    // IPv6 takes the dual variant's line; a redial keeps the redial daemon.
    nvram_set("ipv6_enable", "1");
    nvram_set("pppoe_ifname", "ixp0");
    clear_trace();
    start_pppoe_dual(1);
    const std::string file = read_text("/tmp/ppp/options.pppoe");
    EXPECT_NE(file.find("\nipv6 ,\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("+ipv6"), std::string::npos) << file;
    EXPECT_TRUE(pppd_accepts(file)) << pppd_dryrun(file).err;
    EXPECT_TRUE(calls_of("redial").empty());
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
}

TEST_F(Links, PppoeDualRemovesTheVdslVlans) {
    // vconfig is a stand-in; the VLAN interfaces are veths named like them.
    add_veth("ixp0.0007");
    nvram_set("pptp_use_dhcp", "1");
    start_pppoe_dual(0);
    EXPECT_EQ(calls_of("vconfig"), std::vector<std::string>{"vconfig rem ixp0.0007"});
}

TEST_F(Links, StopsEndTheirDaemons) {
    struct row {
        const char *service;
        bool vdsl;
        std::vector<std::string> trace;
    };
    const row rows[] = {
        {"pppoe", false, {}},
        {"pppoe", true, {"vconfig rem ixp0.0007"}},
        {"pppoe_dual", true, {}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.service);
        write_text("/tmp/ppp/link", "ppp0");
        nvram_set("wan_vdsl", c.vdsl ? "1" : "0");
        nvram_set("wan_iface", "ixp0.0007");
        const pid_t pid = start_named_process("pppd");
        clear_trace();
        run_result r = run_capture({"/sbin/service", c.service, "stop"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(f_exists("/tmp/ppp/link"));
        EXPECT_EQ(pidof("pppd"), -1);
        EXPECT_EQ(calls_of("vconfig"), c.trace);
        end_process(pid);
    }
    // A hostile interface name reaches no command.
    nvram_set("wan_iface", "ixp0;reboot");
    clear_trace();
    run_capture({"/sbin/service", "pppoe", "stop"});
    EXPECT_TRUE(calls_of("vconfig").empty());
}

TEST_F(Links, RedialDaemon) {
    struct row {
        const char *period;
        const char *started;
    };
    const row rows[] = {
        {"30", "redial 30"}, {"120", "redial 120"}, {"30;reboot", "redial 30"},
        {"-5", "redial 30"}, {"", "redial 30"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.period);
        nvram_set("ppp_redialperiod", c.period);
        clear_trace();
        run_result r = run_capture({"/sbin/service", "redial", "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(launched("redial"), std::vector<std::string>{c.started});
        char target[64] = {};
        EXPECT_GT(readlink("/tmp/ppp/redial", target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/sbin/redial");
    }
    EXPECT_TRUE(wait_log_contains("successfully started"));
    EXPECT_TRUE(wait_log_contains("ppp_redialperiod is no number of seconds, 30 used"));

    // A running daemon is stopped before the new one starts, and by the stop.
    const pid_t old = start_named_process("redial");
    run_capture({"/sbin/service", "redial", "start"});
    EXPECT_NE(pidof("redial"), old);
    end_process(old);
    const pid_t running = start_named_process("redial");
    run_capture({"/sbin/service", "redial", "stop"});
    EXPECT_EQ(pidof("redial"), -1);
    end_process(running);
}

TEST_F(Links, ForcedDialByProtocol) {
    stand_in("ping");
    struct row {
        const char *proto, *gateway;
        const char *program;            // the stand-in that dials
        std::vector<std::string> trace; // its calls
    };
    const row rows[] = {
        {"pppoe", "10.20.0.1", "ping", {"ping -c 1 10.20.0.1"}},
        {"pptp", "10.20.0.1", "ping", {"ping -c 1 10.20.0.1"}},
        {"pppoe", "10.20.0.1;reboot", "ping", {}},
        {"pppoe", "-f", "ping", {}},
        {"heartbeat", "10.20.0.1", "bpalogin", {"bpalogin -c /tmp/bpalogin.conf"}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(std::string(c.proto) + " " + c.gateway);
        nvram_set("wan_proto", c.proto);
        nvram_set("wan_gateway", c.gateway);
        clear_trace();
        run_result r = run_capture({"/sbin/service", "force_to_dial", "start"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(c.trace.empty() ? calls_of(c.program) : launched(c.program), c.trace);
        EXPECT_TRUE(calls_of("reboot").empty());
    }
}
