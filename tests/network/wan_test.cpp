// The WAN start on a veth port named like the board's: MAC, MTU policy, queue
// length, the protocol branches, /tmp/ppp/options.pppoe (also as pppd reads
// it), the PPP secrets, refused values, planted links, and the stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "network/lan_wan_support.h"
#include "network/network.h"
#include "network/wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

constexpr char options_pppoe[] = "/tmp/ppp/options.pppoe";

// Gives each test two veth ports, stubs for the programs that would dial or ask for a lease, and a
// base MAC in nvram. The tests set their protocol values on top, run the service and compare
// nvram, the port, the written files and the trace.
class Wan : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp0");
        add_veth("ixp1");
        for (const char *p : {"gratarp", "listen", "pppd", "udhcpc"})
            wan_test::stub_command(p);
        // Set up apart from the four stubs, with the path of the real program: the tests look at
        // its recorded arguments and also at the MTU and flags the port ends up with.
        record_calls("ifconfig", "/usr/sbin/ifconfig");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("lan_ifname", "br0");
        // The WAN MAC is derived from this one by adding one, so the tests expect a last byte of
        // 51.
        nvram_set("et0macaddr_safe", "02:11:22:33:44:50");
        // Differs from the derived MAC, so a test can tell a port that kept its address from one
        // that was given a new one.
        set_hwaddr("ixp0", "02:00:00:00:00:0A");
        // Comes last, so that nothing the setup ran shows up in a test's trace.
        clear_trace();
    }
    run_result wan(const char *service, const char *op = "start") {
        return run_capture({"/sbin/service", service, op});
    }
    // The trace shows `op` called as a step, written yet or not.
    static bool reached(const std::string &op) {
        const std::vector<std::string> t = sandbox_trace_all();
        // Compares whole lines: "start_wan" is not taken as reached because "step
        // start_wan_service" is there.
        return std::find(t.begin(), t.end(), "step " + op) != t.end();
    }
};

std::string link_target(const std::string &path) {
    char buf[256];
    ssize_t n = readlink(path.c_str(), buf, sizeof(buf));
    // readlink adds no terminating zero, so the length comes from its result. A missing path or
    // one that is no link gives "".
    return n < 0 ? "" : std::string(buf, n);
}

// Runs Debian's pppd over a copy of the options file. Its PPPoE plug-in ends
// pppd at once on a kernel without PPPoE, so the plug-in and its options
// (rp_pppoe_service, host-uniq, nic-) are left out, and so are the MPPC options
// this build lacks; "pty true" stands in for the device. Exit status 2 is an
// option error; 4 means everything parsed (no PPP in this kernel).
run_result pppd_dryrun(const std::string &options) {
    std::istringstream in(options);
    std::string copy;
    for (std::string line; std::getline(in, line);) {
        // The leading blank belongs to the prefix, as the file indents the plug-in's options. With
        // both set they share one line, " rp_pppoe_service isp host-uniq abc", which the first of
        // the two prefixes drops whole; the host-uniq prefix is for a line without a service.
        if (line == "mppc" || line == "nomppc" || line.rfind("plugin ", 0) == 0 ||
            line.rfind(" rp_pppoe_service", 0) == 0 || line.rfind(" host-uniq", 0) == 0 ||
            line.rfind("nic-", 0) == 0)
            continue;
        copy += line + "\n";
    }
    // A separate file keeps the options file under test untouched, whatever is filtered out here.
    write_text("/tmp/pppd-check", copy, 0600);
    return run_capture(
        {"/usr/sbin/pppd", "file", "/tmp/pppd-check", "pty", "true", "dryrun", "nodetach"});
}

bool pppd_accepts(const std::string &options) {
    run_result r = pppd_dryrun(options);
    // Status 4 alone is not enough: a file that parses with a warning on stderr counts as refused
    // too.
    return r.status == 4 && r.err.find("warning") == std::string::npos;
}

// The exact file expected from pppoe_settings on a first start and on a redial, order and blank
// line included. The 1492 is the result of the MTU policy, not the 1500 that is stored. A change
// to the writer's order or defaults has to be made here as well.
const char persistent_file[] = "plugin /usr/lib/rp-pppoe.so\n"
                               "\n"
                               "nic-ixp0\n"
                               "noccp\n"
                               "nomppc\n"
                               "noipdefault\n"
                               "noauth\n"
                               "defaultroute\n"
                               "noaccomp\n"
                               "nobsdcomp\n"
                               "nodeflate\n"
                               "nopcomp\n"
                               "nomppe\n"
                               "usepeerdns\n"
                               "user 'alice'\n"
                               "password 's3cret'\n"
                               "default-asyncmap\n"
                               "mtu 1492\n"
                               "mru 1492\n"
                               "persist\n"
                               "lcp-echo-interval 3\n"
                               "lcp-echo-failure 20\n"
                               "lcp-echo-adaptive\n";

// Overwrites these five keys, so a test calls it first and sets its own values afterwards. MTU
// 0/1500 is chosen so that the PPPoE policy has something to correct.
void pppoe_settings() {
    nvram_set("wan_proto", "pppoe");
    nvram_set("ppp_username", "alice");
    nvram_set("ppp_passwd", "s3cret");
    nvram_set("mtu_enable", "0");
    nvram_set("wan_mtu", "1500");
}

} // namespace

TEST_F(Wan, DhcpPreparesThePortAndHandsOverToTheClient) {
    nvram_set("wan_proto", "dhcp");
    nvram_set("mtu_enable", "1");
    nvram_set("wan_mtu", "1400");
    nvram_set("ixp0_txq", "600");
    nvram_set("wan_hostname", "gw7");
    // A leftover interface name from an earlier PPP session; the start has to clear it.
    nvram_set("pppd_pppifname", "stale");
    run_result r = wan("wan_boot");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mac_of("ixp0"), "02:11:22:33:44:51");
    EXPECT_EQ(nvram_safe_get("wan_hwaddr"), "02:11:22:33:44:51");
    // With mtu_enable at 1 and no ixp0_mtu, the port itself takes wan_mtu.
    EXPECT_EQ(mtu_of("ixp0"), 1400);
    EXPECT_EQ(calls_of("ifconfig ixp0 txqueuelen"),
              std::vector<std::string>{"ifconfig ixp0 txqueuelen 600"});
    EXPECT_EQ(calls_of("ifconfig ixp0 allmulti"),
              std::vector<std::string>{"ifconfig ixp0 allmulti promisc"});
    for (const char *flag : {"UP", "PROMISC", "ALLMULTI"})
        EXPECT_TRUE(has_flag("ixp0", flag)) << flag << ": " << link_line("ixp0");
    EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "");
    char host[64] = {};
    // The buffer is zeroed and its last byte held back, so the name is terminated even if it is
    // cut.
    gethostname(host, sizeof(host) - 1);
    EXPECT_STREQ(host, "gw7");
    std::vector<std::string> t = sandbox_trace();
    // Has to be fatal, as the next line reads the first element.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "rmmod n_hdlc");
    // The firewall is built and loaded; the DHCP client finishes the WAN later.
    EXPECT_NE(read_text("/tmp/.ipt").find("*filter"), std::string::npos);
    EXPECT_NE(run_capture({"iptables-save"}).out.find("*filter"), std::string::npos);
    // The client runs in the background and may reach the trace after the service has returned,
    // hence the wait. The -x option comes from wan_hostname; tests that leave that unset expect
    // the line without it.
    EXPECT_EQ(wan_test::wait_trace_line("udhcpc"),
              "udhcpc -i ixp0 -p /var/run/udhcpc.pid -s /tmp/dhcpc -O routes -O msstaticroutes "
              "-O staticroutes -x hostname:gw7");
    // Only a lease completes this WAN, and the stubbed client never brings one.
    EXPECT_EQ(sandbox_log().find("WAN is up"), std::string::npos);
}

TEST_F(Wan, BootReturnsWhileTheDhcpClientWaitsForALease) {
    // The real client, and no DHCP server behind ixp0: udhcpc stays in the
    // foreground looking for one, the WAN start must not wait for it.
    unlink("/tmp/qzstubs/udhcpc");
    nvram_set("wan_proto", "dhcp");
    auto t0 = std::chrono::steady_clock::now();
    // The client outlives the start and inherits its output, so that goes to a file: a captured
    // stream would stay open as long as the client runs and spoil the timing. With exec the status
    // is the service's own.
    run_result r = run_capture(
        {"sh", "-c", "exec /sbin/service wan_boot start >/tmp/wan_boot.out 2>&1 </dev/null"});
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(took, 10.0); // the client alone would wait for a lease indefinitely
    EXPECT_GT(pidof("udhcpc"), 0);
    // The WAN stop ends the client.
    wan("wan", "stop");
    // The client ends some time after the stop returns, so this polls up to 30 times 100 ms, about
    // 3 s.
    for (int i = 0; i < 30 && pidof("udhcpc") > 0; i++)
        usleep(100000);
    EXPECT_EQ(pidof("udhcpc"), -1);
}

TEST_F(Wan, MtuPolicy) {
    // The first three settings and ixp0_mtu go in; the two "after" columns are what nvram must
    // hold then, and link_mtu is what the port itself must have.
    struct row {
        const char *proto;
        const char *mtu_enable; // nullptr: unset
        const char *wan_mtu;    // nullptr: unset
        const char *port_mtu;   // ixp0_mtu, nullptr: unset
        const char *enable_after;
        const char *mtu_after;
        int link_mtu;
    };
    // PPPoE forces mtu_enable to 1 and keeps wan_mtu within 576 to 1492, so 1600 gives 1492 and
    // 400 gives 576. PPTP raises 1000 to 1200. For the tunnels the port stays at 1500 unless
    // ixp0_mtu is set; for dhcp and static it follows wan_mtu, so 300 gives 576 on both. A set
    // ixp0_mtu wins on the port: 1500 with 1480 leaves the link at 1480.
    const row rows[] = {
        {"pppoe", "0", "1500", nullptr, "1", "1492", 1500},
        {"pppoe", nullptr, nullptr, nullptr, "1", "1492", 1500},
        {"pppoe", "1", "1600", "1480", "1", "1492", 1480},
        {"pppoe", "1", "1450", nullptr, "1", "1450", 1500},
        {"pppoe_dual", "1", "400", nullptr, "1", "576", 1500},
        {"pptp", "0", "1500", nullptr, "0", "1460", 1500},
        {"pptp", "1", "1000", nullptr, "1", "1200", 1500},
        {"l2tp", "0", nullptr, nullptr, "0", "1200", 1500},
        {"dhcp", "0", "1400", nullptr, "0", "1500", 1500},
        {"dhcp", "1", "1400", nullptr, "1", "1400", 1400},
        {"dhcp", "1", "1500", "1480", "1", "1500", 1480},
        {"dhcp", "1", "300", nullptr, "1", "576", 576},
        {"static", "1", "1450", nullptr, "1", "1450", 1450},
    };
    for (const row &c : rows) {
        // Names the row in a failure message; "-" stands for an unset value, which must not reach
        // std::string as a null pointer.
        std::string what = std::string(c.proto) + " " + (c.mtu_enable ? c.mtu_enable : "-") + " " +
                           (c.wan_mtu ? c.wan_mtu : "-");
        nvram_set("wan_proto", c.proto);
        // The rows share one nvram, and the start writes its results back into it. A null entry
        // therefore has to remove the key, or the previous row's value would be tested.
        c.mtu_enable ? nvram_set("mtu_enable", c.mtu_enable) : nvram_unset("mtu_enable");
        c.wan_mtu ? nvram_set("wan_mtu", c.wan_mtu) : nvram_unset("wan_mtu");
        c.port_mtu ? nvram_set("ixp0_mtu", c.port_mtu) : nvram_unset("ixp0_mtu");
        // No row expects 1000, so a start that leaves the port's MTU alone fails in each of them.
        run_capture({"ip", "link", "set", "ixp0", "mtu", "1000"});
        wan("wan_boot");
        EXPECT_EQ(nvram_safe_get("mtu_enable"), c.enable_after) << what;
        EXPECT_EQ(nvram_safe_get("wan_mtu"), c.mtu_after) << what;
        EXPECT_EQ(mtu_of("ixp0"), c.link_mtu) << what;
    }
}

TEST_F(Wan, MacChoice) {
    struct row {
        const char *what;
        const char *key, *value; // one setting on top of the fixture's
        const char *port_mac;    // ixp0 afterwards
    };
    // A valid clone is used as given, in upper case; otherwise the base MAC plus one is. In the
    // swap row the base is et1macaddr, so 60 gives 61. In the last row FF:FF:FF:FF:FF:FF plus one
    // wraps round to all zeros, which is refused, and the port keeps its own MAC. The first row
    // sets wan_proto to the value it already has, so it shows the plain defaults.
    const row rows[] = {
        {"derived", "wan_proto", "dhcp", "02:11:22:33:44:51"},
        {"cloned", "def_hwaddr", "02:cc:00:00:00:01", "02:CC:00:00:00:01"},
        {"clone of zeros is no clone", "def_hwaddr", "00:00:00:00:00:00", "02:11:22:33:44:51"},
        {"port swap", "et1macaddr", "02:11:22:33:44:60", "02:11:22:33:44:61"},
        {"invalid clone", "def_hwaddr", "02:cc:00", "02:00:00:00:00:0A"},
        {"all zero", "et0macaddr_safe", "FF:FF:FF:FF:FF:FF", "02:00:00:00:00:0A"},
    };
    // Puts each setting back before applying the row's one, so a clone or swap from an earlier row
    // cannot decide a later one.
    for (const row &c : rows) {
        nvram_set("wan_proto", "dhcp");
        nvram_set("mac_clone_enable", "1");
        nvram_set("port_swap", "1");
        nvram_set("def_hwaddr", "");
        nvram_set("et1macaddr", "");
        nvram_set("et0macaddr_safe", "02:11:22:33:44:50");
        nvram_set(c.key, c.value);
        // The swap stays on for the et1macaddr row alone; the others must take their base from
        // et0macaddr_safe.
        if (std::string(c.key) != "et1macaddr") nvram_set("port_swap", "0");
        // The previous row may have given the port a new MAC, and the rows that expect it to keep
        // its own need this one back.
        set_hwaddr("ixp0", "02:00:00:00:00:0A");
        run_result r = wan("wan_boot");
        EXPECT_EQ(mac_of("ixp0"), c.port_mac) << c.what;
        EXPECT_EQ(nvram_safe_get("wan_hwaddr"), c.port_mac) << c.what;
        // Compares two truth values: the message must be there for the all-zero row and must be
        // absent for the others, the invalid clone included, which is reported in the log instead.
        EXPECT_EQ(r.err.find("Write WAN mac fail : \n") != std::string::npos,
                  std::string(c.what) == "all zero")
            << c.what << ": " << r.err;
    }
    EXPECT_TRUE(wait_log_contains("WAN MAC \"02:cc:00\" is no MAC, ixp0 keeps its own"));
}

TEST_F(Wan, StaticAddressCompletesAtOnce) {
    nvram_set("wan_proto", "static");
    nvram_set("wan_ipaddr", "10.20.0.2");
    nvram_set("wan_netmask", "255.255.0.0");
    wan("wan_boot");
    EXPECT_NE(addr_line("ixp0").find("inet 10.20.0.2/16 "), std::string::npos) << addr_line("ixp0");
    EXPECT_TRUE(wait_log_contains("WAN is up. IP: 10.20.0.2"));
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    // Exactly one announcement of the address on the port.
    EXPECT_EQ(calls_of("gratarp"), std::vector<std::string>{"gratarp ixp0"});
    EXPECT_TRUE(calls_of("udhcpc").empty());
}

TEST_F(Wan, DisabledLeavesThePortAndCompletes) {
    nvram_set("wan_proto", "disabled");
    // Brought up beforehand, so that the check below can tell a port left alone from one taken
    // down.
    run_capture({"ip", "link", "set", "ixp0", "up"});
    wan("wan_boot");
    // No WAN face: the port keeps its MAC, MTU and state; the WAN completes.
    EXPECT_EQ(safe_get_wan_face(), "");
    EXPECT_EQ(mac_of("ixp0"), "02:00:00:00:00:0A");
    EXPECT_TRUE(has_flag("ixp0", "UP"));
    EXPECT_FALSE(nvram_exists("wan_hwaddr"));
    // Completion shows only in nvram here: with no WAN address to report, the log gets no "WAN is
    // up" line.
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    EXPECT_EQ(sandbox_log().find("WAN is up"), std::string::npos);
    EXPECT_TRUE(calls_of("udhcpc").empty());
}

TEST_F(Wan, PppoePersistentOptionsFile) {
    pppoe_settings();
    wan("wan_boot");
    // A comparison of the whole text, so an added, lost or moved option fails as well.
    EXPECT_EQ(read_text(options_pppoe), persistent_file);
    EXPECT_EQ(file_mode(options_pppoe), "0600");
    // Root runs the hook links in it: no one else may replace them.
    EXPECT_EQ(file_mode("/tmp/ppp"), "0755");
    EXPECT_EQ(link_target("/tmp/ppp/ip-up"), "/sbin/rc");
    EXPECT_EQ(link_target("/tmp/ppp/ip-down"), "/sbin/rc");
    // The corrected MTU is stored too, not just written to the file: 0 and 1500 went in.
    EXPECT_EQ(nvram_safe_get("mtu_enable"), "1");
    EXPECT_EQ(nvram_safe_get("wan_mtu"), "1492");
    EXPECT_EQ(launched("pppd"), std::vector<std::string>{"pppd file /tmp/ppp/options.pppoe"});
    EXPECT_FALSE(calls_of("insmod pppoe").empty());
    std::string log = sandbox_log();
    EXPECT_TRUE(reached("start_redial"));
    EXPECT_EQ(log.find("WAN is up"), std::string::npos); // the ip-up hook completes it
    EXPECT_EQ(mac_of("ixp0"), "02:11:22:33:44:51");

    // The text comparison shows the file is the expected one; this shows that pppd can parse it.
    EXPECT_TRUE(pppd_accepts(read_text(options_pppoe)))
        << pppd_dryrun(read_text(options_pppoe)).err;

    // A redial writes the same file and does not start the redial daemon again.
    clear_trace();
    // The trace was cleared, so a start_redial found after this could only come from the redial.
    wan("wan_redial");
    EXPECT_EQ(read_text(options_pppoe), persistent_file);
    EXPECT_FALSE(reached("start_redial"));
    EXPECT_EQ(launched("pppd"), std::vector<std::string>{"pppd file /tmp/ppp/options.pppoe"});
}

TEST_F(Wan, PppoeTestModeRedialsAsAFirstStart) {
    pppoe_settings();
    // Makes wan_redial act like a first start. Without it a redial does not reach start_redial, as
    // the persistent test shows.
    nvram_set("wan_testmode", "1");
    run_result r = wan("wan_redial");
    EXPECT_NE(r.err.find("[SERVICE WAN] testmode\n"), std::string::npos) << r.err;
    EXPECT_TRUE(reached("start_redial"));
}

TEST_F(Wan, PppoeDialOnDemandOptionsFile) {
    pppoe_settings();
    nvram_set("ppp_demand", "1");
    // Given in minutes and written in seconds: 5 becomes "idle 300".
    nvram_set("ppp_idletime", "5");
    nvram_set("pppoe_service", "isp");
    nvram_set("pppoe_host_uniq", "abc");
    nvram_set("ppp_compression", "1");
    nvram_set("ppp_mppe", "require-mppe-128");
    nvram_set("ppp_mlppp", "1");
    nvram_set("ppp_asyncmap", "1");
    nvram_set("ppp_debug", "1");
    nvram_set("ipv6_enable", "1");
    nvram_set("mtu_enable", "1");
    nvram_set("wan_mtu", "1400");
    // Asks for a dial right after the start. The key is used up by it, which is why it must be
    // gone at the end.
    nvram_set("action_service", "start_pppoe");
    wan("wan_boot");
    // Compared with the persistent file, demand takes the place of persist and brings the idle
    // time, placeholder addresses and a slower echo of 600 s and 10 failures. ppp_compression
    // turns nomppc into mppc and drops noccp, ppp_mppe replaces nomppe, and ppp_asyncmap gives
    // "asyncmap 0" instead of default-asyncmap. The MTU of 1400 is within the PPPoE limits and
    // stays as it is.
    EXPECT_EQ(read_text(options_pppoe), "connect true\n"
                                        "plugin /usr/lib/rp-pppoe.so\n"
                                        " rp_pppoe_service isp host-uniq abc\n"
                                        "nic-ixp0\n"
                                        "mppc\n"
                                        "noipdefault\n"
                                        "noauth\n"
                                        "defaultroute\n"
                                        "noaccomp\n"
                                        "nobsdcomp\n"
                                        "nodeflate\n"
                                        "nopcomp\n"
                                        "require-mppe-128\n"
                                        "mp\n"
                                        "usepeerdns\n"
                                        "user 'alice'\n"
                                        "password 's3cret'\n"
                                        "asyncmap 0\n"
                                        "mtu 1400\n"
                                        "mru 1400\n"
                                        "debug\n"
                                        "demand\n"
                                        "idle 300\n"
                                        "10.112.112.112:10.112.112.113\n"
                                        "lcp-echo-interval 600\n"
                                        "lcp-echo-failure 10\n"
                                        "lcp-echo-adaptive\n"
                                        "ipcp-accept-remote\n"
                                        "ipcp-accept-local\n"
                                        "ktune\n"
                                        "+ipv6\n"
                                        "ipv6 ,::123\n");
    // No ppp0 in this kernel: the addresses stay unknown, the WAN completes anyway.
    EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "0.0.0.0");
    EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.255");
    EXPECT_EQ(nvram_safe_get("wan_gateway"), "0.0.0.0");
    std::string log = sandbox_log();
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
    // Dial on demand completes the WAN in the start itself, while a persistent link leaves that to
    // the ip-up hook.
    ASSERT_NE(log.find("WAN is up."), std::string::npos);
    // The forced dial follows the WAN-up completion, whose last step is the
    // WAN services' restart.
    expect_trace_order({"step start_wan_service", "step start_force_to_dial"});
    // The redial daemon belongs to persistent links; on demand, traffic brings the link up.
    EXPECT_FALSE(reached("start_redial"));
    EXPECT_FALSE(nvram_exists("action_service"));

    EXPECT_TRUE(pppd_accepts(read_text(options_pppoe)))
        << pppd_dryrun(read_text(options_pppoe)).err;
}

TEST_F(Wan, PppoeValuesCannotAddOptions) {
    pppoe_settings();
    // Quote and backslash stay inside their quotes; blanks stay in their word.
    nvram_set("ppp_username", "bob's \\ x");
    nvram_set("ppp_passwd", "pa'ss\\");
    // Quoted because of its blank; the plain "isp" of the dial-on-demand test is written without
    // quotes.
    nvram_set("pppoe_service", "my isp");
    wan("wan_boot");
    std::string file = read_text(options_pppoe);
    EXPECT_NE(file.find("\nuser 'bob\\'s \\\\ x'\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\npassword 'pa\\'ss\\\\'\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\n rp_pppoe_service 'my isp'\n"), std::string::npos) << file;
    // Covers the user and password lines. The service line is filtered out of the copy pppd reads,
    // so its quoting rests on the text check above.
    EXPECT_TRUE(pppd_accepts(file)) << pppd_dryrun(file).err;
    // The check sees a quote that would end the value early.
    std::string unescaped = file;
    // The six characters bob\'s become bob's, which closes the quoted value after "bob". If pppd
    // took this file, the acceptance check above would prove nothing.
    unescaped.replace(unescaped.find("bob\\'s"), 6, "bob's");
    EXPECT_FALSE(pppd_accepts(unescaped));

    // A line break would start an option of its own, and no other control
    // character belongs in these values: nothing is written or dialled.
    struct row {
        const char *key, *value;
    };
    // Each row spoils one setting. Between them they cover the five values that reach the file as
    // text, and line feed, carriage return, tab and escape, at the end of a value as well as
    // inside it.
    const row rows[] = {
        {"ppp_passwd", "x'\nplugin /tmp/evil.so\n"},
        {"ppp_passwd", "x\r"},
        {"ppp_username", "a\nnoauth"},
        {"pppoe_service", "isp\nnoauth"},
        {"pppoe_host_uniq", "1\n"},
        {"ppp_mppe", "nomppe\nnoauth"},
        {"pppoe_host_uniq", "a\tb"},
        {"ppp_username", "a\x1b[2Jb"},
    };
    for (const row &c : rows) {
        // Restores a good user and password, and the loop below empties the other three keys, so
        // the row's value is the one reason for a refusal.
        pppoe_settings();
        for (const char *key : {"pppoe_service", "pppoe_host_uniq", "ppp_mppe"})
            nvram_set(key, "");
        // Takes away the file of an earlier start, so "missing" below means that this start wrote
        // none.
        unlink(options_pppoe);
        nvram_set(c.key, c.value);
        clear_trace();
        wan("wan_boot");
        EXPECT_EQ(file_mode(options_pppoe), "missing") << c.key;
        EXPECT_TRUE(calls_of("pppd").empty()) << c.key;
        EXPECT_TRUE(
            wait_log_contains(std::string(c.key) + " holds a control character, not dialling"))
            << c.key;
    }
    // The refusal never shows the secret.
    EXPECT_EQ(sandbox_log().find("evil"), std::string::npos);
}

TEST_F(Wan, PlantedLinksInTmpPppAreNotFollowed) {
    pppoe_settings();
    // The directory is there before the start with wide permissions, and holds one link in place
    // of the options file and one in place of a hook.
    mkdir("/tmp/ppp", 0777);
    write_text("/tmp/victim", "keep\n");
    symlink("/tmp/victim", options_pppoe);
    symlink("/tmp/evil-hook", "/tmp/ppp/ip-up");
    wan("wan_boot");
    // Writing through the link would have changed this file. It must keep its text while the
    // options path holds the new content, so the link has to be replaced, not opened.
    EXPECT_EQ(read_text("/tmp/victim"), "keep\n");
    EXPECT_EQ(file_mode(options_pppoe), "0600");
    EXPECT_EQ(read_text(options_pppoe), persistent_file);
    EXPECT_EQ(link_target("/tmp/ppp/ip-up"), "/sbin/rc");
}

TEST_F(Wan, PppoeOnVdslVlans) {
    pppoe_settings();
    nvram_set("wan_ifname", "vlan2");
    nvram_set("wan_vdsl", "1");
    nvram_set("dtag_vlan8", "1");
    nvram_set("dtag_bng", "0");
    wan("wan_boot");
    // VLAN 8 for TV is made before VLAN 7 for PPPoE. The name type is set before each add, as it
    // decides the device name: eth0.0008, with the number padded to four digits.
    EXPECT_EQ(
        calls_of("vconfig"),
        (std::vector<std::string>{"vconfig set_name_type DEV_PLUS_VID", "vconfig add eth0 8",
                                  "vconfig set_name_type DEV_PLUS_VID", "vconfig add eth0 7"}));
    EXPECT_EQ(nvram_safe_get("tvnicfrom"), "eth0.0008");
    EXPECT_EQ(link_target("/tmp/dhcpc_tv"), "/sbin/rc");
    // The TV VLAN gets a client of its own, with its own pid file and hook link, next to the PPPoE
    // session on VLAN 7.
    EXPECT_EQ(wan_test::wait_trace_line("udhcpc"),
              "udhcpc -i eth0.0008 -p /var/run/udhcpc_tv.pid -s /tmp/dhcpc_tv -O routes "
              "-O msstaticroutes -O staticroutes");
    EXPECT_NE(read_text(options_pppoe).find("\nnic-eth0.0007\n"), std::string::npos);

    // Without VDSL the VLANs that exist are removed and PPPoE runs on the port.
    nvram_set("wan_ifname", "ixp0");
    nvram_set("wan_vdsl", "0");
    // Only the device for VLAN 7 exists, so exactly one removal is expected and none for VLAN 8.
    add_veth("ixp0.0007");
    clear_trace();
    wan("wan_boot");
    EXPECT_EQ(calls_of("vconfig"), std::vector<std::string>{"vconfig rem ixp0.0007"});
    EXPECT_NE(read_text(options_pppoe).find("\nnic-ixp0\n"), std::string::npos);
}

TEST_F(Wan, PptpStaticWritesSecretsAndRoutesTheServer) {
    nvram_set("wan_proto", "pptp");
    nvram_set("ppp_username", "bob");
    nvram_set("ppp_passwd", "p\"w\\");
    nvram_set("wan_ipaddr", "10.30.0.2");
    nvram_set("wan_netmask", "255.255.255.0");
    nvram_set("pptp_wan_gateway", "10.30.0.1");
    nvram_set("pptp_server_name", "10.40.0.9");
    nvram_set("wan_dns", "10.60.0.53");
    wan("wan_boot");
    // The line in the file is "bob" * "p\"w\\" *, with both special characters escaped. The same
    // line goes into the PAP and the CHAP file.
    const std::string secret = "\"bob\" * \"p\\\"w\\\\\" *\n";
    for (const char *path : {"/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
        EXPECT_EQ(read_text(path), secret) << path;
        EXPECT_EQ(file_mode(path), "0600") << path;
    }
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/ip_forward"), "1\n");
    EXPECT_EQ(nvram_safe_get("pptp_ifname"), "ixp0");
    // The server name is already an address, so it is stored unchanged.
    EXPECT_EQ(nvram_safe_get("pptp_server_ip"), "10.40.0.9");
    std::string routes = run_capture({"ip", "-4", "route", "show"}).out;
    EXPECT_NE(routes.find("10.40.0.9 via 10.30.0.1 dev ixp0"), std::string::npos) << routes;
    // The routes used to resolve the server name are gone again.
    EXPECT_EQ(routes.find("default"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("10.60.0.53"), std::string::npos) << routes;
    std::vector<std::string> t = sandbox_trace();
    EXPECT_NE(std::find(t.begin(), t.end(), "insmod gre"), t.end());
    EXPECT_NE(std::find(t.begin(), t.end(), "insmod pptp"), t.end());
    EXPECT_EQ(calls_of("pppd"), std::vector<std::string>{"pppd file /tmp/ppp/options.pptp"});
    expect_trace_order({"step write_pptp_options", "step stop_wland", "step stop_firewall",
                        "step start_firewall", "step start_wland"});

    // A redial keeps modules, options and secrets of the first start.
    unlink("/tmp/ppp/pap-secrets");
    clear_trace();
    wan("wan_redial");
    // The file was removed before the redial, so it would be back if the redial had written the
    // secrets again.
    EXPECT_EQ(file_mode("/tmp/ppp/pap-secrets"), "missing");
    EXPECT_TRUE(calls_of("insmod gre").empty());
    EXPECT_EQ(calls_of("pppd"), std::vector<std::string>{"pppd file /tmp/ppp/options.pptp"});
}

TEST_F(Wan, PptpRefusesALineBreakInTheSecrets) {
    nvram_set("wan_proto", "pptp");
    nvram_set("ppp_username", "bob");
    // Written out as it stands, the part after the line break would be a second entry of the
    // secrets file, with a user of its own.
    nvram_set("ppp_passwd", "pw\n\"eve\" * \"x\" *");
    nvram_set("pptp_server_name", "10.40.0.9");
    wan("wan_boot");
    // The value is checked before anything is written, so not even the first line of the file
    // appears.
    EXPECT_EQ(file_mode("/tmp/ppp/pap-secrets"), "missing");
    EXPECT_TRUE(calls_of("pppd").empty());
    EXPECT_TRUE(wait_log_contains("ppp_passwd holds a control character, not dialling"));
}

TEST_F(Wan, TunnelsOverAnOwnAddress) {
    struct row {
        const char *proto;
        const char *dhcp_key;
        bool dhcp;
        const char *next; // the operation the branch ends in; nullptr: the DHCP client
    };
    // Each protocol runs once with a lease and once with a fixed address. pppoe_dual reads the
    // PPTP key for this choice, l2tp has its own.
    const row rows[] = {
        {"pppoe_dual", "pptp_use_dhcp", true, nullptr},
        {"pppoe_dual", "pptp_use_dhcp", false, "start_pppoe_dual"},
        {"l2tp", "l2tp_use_dhcp", true, nullptr},
        {"l2tp", "l2tp_use_dhcp", false, "start_l2tp"},
    };
    for (const row &c : rows) {
        nvram_set("wan_proto", c.proto);
        nvram_set(c.dhcp_key, c.dhcp ? "1" : "0");
        // A value left from an earlier lease; the rows that use DHCP must clear it before they ask
        // for a new one.
        nvram_set("wan_get_dns", "10.0.0.1");
        nvram_set("pptp_iptv", "1");
        // The second veth port, so that tvnicfrom and the DNS route below show that wan_iface was
        // used and not wan_ifname. The DHCP client still runs on ixp0.
        nvram_set("wan_iface", "ixp1");
        nvram_set("wan_ipaddr_static", "10.50.0.2");
        nvram_set("wan_netmask_static", "255.255.255.0");
        nvram_set("pptp_wan_gateway_static", "10.50.0.1");
        nvram_set("wan_dns", "10.60.0.53");
        // The wait below returns the first matching line, which without this could be the client
        // of an earlier row.
        clear_trace();
        wan("wan_boot");
        if (c.next) {
            EXPECT_TRUE(reached(c.next)) << c.proto;
            EXPECT_TRUE(calls_of("udhcpc").empty()) << c.proto;
        } else {
            // The tunnel starts from the DHCP hook once the link has its lease.
            EXPECT_EQ(wan_test::wait_trace_line("udhcpc"),
                      "udhcpc -i ixp0 -p /var/run/udhcpc.pid -s /tmp/dhcpc -O routes "
                      "-O msstaticroutes -O staticroutes")
                << c.proto;
        }
        EXPECT_EQ(nvram_safe_get("tvnicfrom"), "ixp1") << c.proto;
        if (c.dhcp) {
            EXPECT_EQ(nvram_safe_get("wan_get_dns"), "") << c.proto;
        }
    }
    // pppoe_dual on its static address routes the DNS server through its gateway.
    std::string routes = run_capture({"ip", "-4", "route", "show"}).out;
    EXPECT_NE(routes.find("10.60.0.53 via 10.50.0.1 dev ixp1"), std::string::npos) << routes;
    nvram_set("pptp_iptv", "0");
    wan("wan_boot");
    // The starts before this one had set the key, so this shows it removed and not merely left
    // unset.
    EXPECT_FALSE(nvram_exists("tvnicfrom"));
}

TEST_F(Wan, StopTearsEveryProtocolDown) {
    // One list for every protocol: the stop goes through each of these steps whatever wan_proto
    // says, so a link started under another setting is ended too.
    const std::vector<std::string> order = {"step stop_wan",
                                            "step stop_openvpnserverwan",
                                            "step stop_openvpn_wandone",
                                            "step stop_dhcpfwd",
                                            "step stop_firewall",
                                            "step teardown_ipv6_tunnel",
                                            "step stop_pppoe",
                                            "step stop_pppoe_dual",
                                            "step stop_l2tp",
                                            "step stop_dhcpc",
                                            "step stop_heartbeat",
                                            "step stop_pptp",
                                            "step stop_ntpc",
                                            "step stop_redial"};
    for (const char *proto : {"dhcp", "dhcp_auth", "heartbeat", "static", "pppoe", "pppoe_dual",
                              "pptp", "l2tp", "disabled"}) {
        nvram_set("wan_proto", proto);
        nvram_set("wan_ipaddr", "10.20.0.2");
        nvram_set("wan_netmask", "255.255.0.0");
        wan("wan_boot");
        // Not every protocol leaves these traces in the sandbox, so they are set by hand. Each
        // check after the stop then sees a real change.
        nvram_set("wanup", "1");
        nvram_set("wan_get_dns", "10.0.0.1");
        nvram_set("pppd_pppifname", "ppp0");
        write_text("/tmp/.wanuptime", "12\n");
        run_capture({"ip", "link", "set", "ixp0", "up"});
        // Drops the steps of the start, which may include stops of their own and would blur the
        // order.
        clear_trace();
        run_result r = wan("wan", "stop");
        EXPECT_EQ(r.status, 0) << proto;
        EXPECT_EQ(nvram_safe_get("wanup"), "0") << proto;
        EXPECT_EQ(nvram_safe_get("wan_get_dns"), "") << proto;
        EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "") << proto;
        EXPECT_EQ(file_mode("/tmp/.wanuptime"), "missing") << proto;
        std::string face = safe_get_wan_face();
        // The port has to go down only where it is itself the WAN interface. For a tunnel such as
        // pppoe the face is ppp0, and for disabled it is "", so ixp0 may stay up there.
        EXPECT_FALSE(has_flag("ixp0", "UP") && face == "ixp0") << proto;
        // Every stop is reached, in the stop order, written yet or not.
        SCOPED_TRACE(proto);
        expect_trace_order(order);
    }
}

TEST_F(Wan, FaceByProtocol) {
    struct row {
        const char *proto;
        const char *pppd_pppifname;
        const char *face;
    };
    // The stored PPP name counts for tunnels only: static ignores ppp1 and stays on ixp0, while
    // pptp takes it. A tunnel without a stored name falls back to ppp0.
    const row rows[] = {
        {"dhcp", "", "ixp0"},       {"static", "ppp1", "ixp0"}, {"heartbeat", "", "ixp0"},
        {"pppoe", "", "ppp0"},      {"pptp", "ppp1", "ppp1"},   {"l2tp", "", "ppp0"},
        {"pppoe_dual", "", "ppp0"}, {"disabled", "", ""},
    };
    // No service is started: the face follows from nvram alone.
    for (const row &c : rows) {
        nvram_set("wan_proto", c.proto);
        nvram_set("pppd_pppifname", c.pppd_pppifname);
        EXPECT_EQ(safe_get_wan_face(), c.face) << c.proto;
    }
}

TEST_F(Wan, AddressesOfAPointToPointLink) {
    // The two ends differ, so a mix-up of local and peer address would show.
    run_capture({"ip", "addr", "add", "10.64.0.1", "peer", "10.64.0.2/32", "dev", "ixp0"});
    std::string local, peer;
    EXPECT_TRUE(osl_ifaddr("ixp0", local));
    EXPECT_TRUE(get_ifdstaddr_ipv4("ixp0", peer));
    EXPECT_EQ(local, "10.64.0.1");
    EXPECT_EQ(peer, "10.64.0.2");
    // A marker for the failing lookups: no address, no such interface and an empty name must each
    // return false and leave the caller's string alone.
    peer = "unchanged";
    EXPECT_FALSE(get_ifdstaddr_ipv4("ixp1", peer)); // no address
    EXPECT_FALSE(get_ifdstaddr_ipv4("nosuch0", peer));
    EXPECT_FALSE(get_ifdstaddr_ipv4("", peer));
    EXPECT_EQ(peer, "unchanged");
}
