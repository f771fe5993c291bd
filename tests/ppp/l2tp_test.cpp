// The L2TP link: xl2tpd.conf as Debian's xl2tpd reads it, options.l2tp as
// pppd reads it, the control FIFO, refused values, and the link end to end
// against an L2TP server (xl2tpd as LNS) in the ISP's namespace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

constexpr char conf_path[] = "/tmp/xl2tpd/xl2tpd.conf";
constexpr char options_path[] = "/tmp/ppp/options.l2tp";
constexpr char control[] = "/var/run/xl2tpd/l2tp-control";

const char conf_text[] = "[global]\n"
                         "port = 1701\n"
                         "debug avp = no\n"
                         "debug network = no\n"
                         "debug packet = no\n"
                         "debug state = no\n"
                         "debug tunnel = no\n"
                         "[lac lns.isp.example]\n"
                         "lns = 10.30.0.1\n"
                         "require chap = yes\n"
                         "refuse pap = no\n"
                         "redial = yes\n"
                         "redial timeout = 15\n"
                         "require authentication = no\n"
                         "name = alice\n"
                         "pppoptfile = /tmp/ppp/options.l2tp\n"
                         "length bit = yes\n";

const char options_text[] = "defaultroute\n"
                            "usepeerdns\n"
                            "user 'alice'\n"
                            "default-asyncmap\n"
                            "crtscts\n"
                            "nopcomp\n"
                            "refuse-eap\n"
                            "noaccomp\n"
                            "nomppe\n"
                            "noccp\n"
                            "novj\n"
                            "nobsdcomp\n"
                            "nodeflate\n"
                            "lcp-echo-failure 12\n"
                            "lcp-echo-interval 30\n"
                            "lcp-echo-adaptive\n"
                            "lock\n"
                            "noauth\n";

class L2tp : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth("ixp0");
        run_capture({"ip", "link", "set", "ixp0", "up"});
        nvram_set("wan_proto", "l2tp");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("lan_ifname", "br0");
        nvram_set("l2tp_use_dhcp", "1");
        nvram_set("l2tp_server_name", "lns.isp.example");
        nvram_set("l2tp_server_ip", "10.30.0.1");
        nvram_unset("l2tp_req_chap");
        nvram_set("l2tp_ref_pap", "0");
        nvram_set("l2tp_req_auth", "0");
        nvram_set("l2tp_encrypt", "0");
        nvram_set("ppp_username", "alice");
        nvram_set("ppp_passwd", "s3cret");
        nvram_set("ppp_demand", "0");
        nvram_set("mtu_enable", "0");
        nvram_set("ipv6_enable", "0");
        stand_in("xl2tpd");
        clear_trace();
    }
};

} // namespace

TEST_F(L2tp, FilesAsXl2tpdAndPppdReadThem) {
    start_l2tp(0);
    EXPECT_EQ(read_text(conf_path), conf_text);
    EXPECT_EQ(read_text(options_path), options_text);
    for (const char *path : {conf_path, options_path, "/tmp/ppp/pap-secrets"})
        EXPECT_EQ(file_mode(path), "0600") << path;
    EXPECT_EQ(read_text("/tmp/ppp/chap-secrets"), "\"alice\" * \"s3cret\" *\n");
    for (const char *dir : {"/tmp/ppp", "/tmp/xl2tpd", "/var/run/xl2tpd"})
        EXPECT_EQ(file_mode(dir), "0755") << dir;
    std::string why;
    EXPECT_TRUE(xl2tpd_accepts(conf_text, why)) << why;
    EXPECT_TRUE(pppd_accepts(options_text)) << pppd_dryrun(options_text).err;
    EXPECT_EQ(launched("xl2tpd"), std::vector<std::string>{"xl2tpd -c /tmp/xl2tpd/xl2tpd.conf"});
    EXPECT_EQ(launched("redial"), std::vector<std::string>{"redial 30"});
    const std::vector<std::string> t = sandbox_trace();
    for (const char *module : {"insmod n_hdlc", "insmod l2tp_ppp", "insmod pppoe"})
        EXPECT_NE(std::find(t.begin(), t.end(), module), t.end()) << module;
    expect_trace_order({"step stop_pppoe", "step stop_pptp", "step stop_l2tp",
                        "step start_pppmodules", "step start_redial"});

    struct row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        std::vector<std::string> conf, options; // parts each file holds
    };
    const row rows[] = {
        {"chap off, pap refused, authentication",
         {{"l2tp_req_chap", "0"}, {"l2tp_ref_pap", "1"}, {"l2tp_req_auth", "1"}},
         {"require chap = no\nrefuse pap = yes\n", "require authentication = yes\n"},
         {}},
        {"dial on demand",
         {{"ppp_demand", "1"}, {"ppp_idletime", "3"}},
         {},
         {"user 'alice'\nidle 180\nipcp-accept-remote\nipcp-accept-local\nnoipdefault\n"
          "connect true\nktune\ndefault-asyncmap\n"}},
        {"encrypted",
         {{"l2tp_encrypt", "1"}},
         {},
         {"mppe required,stateless\nrequire-mschap-v2\n"}},
        {"MTU and IPv6",
         {{"mtu_enable", "1"}, {"wan_mtu", "1400"}, {"ipv6_enable", "1"}},
         {},
         {"mtu 1400\nmru 1400\ndefaultroute\n", "noauth\n+ipv6\n"}},
        {"MTU that is no number", {{"mtu_enable", "1"}, {"wan_mtu", "-1"}}, {}, {"defaultroute\n"}},
        {"user with a comment sign",
         {{"ppp_username", "al;ice"}},
         {"\npppoptfile"},
         {"user 'al;ice'\n"}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (const auto &[key, value] : c.settings)
            nvram_set(key, value);
        start_l2tp(0);
        const std::string conf = read_text(conf_path), options = read_text(options_path);
        for (const std::string &p : c.conf)
            EXPECT_NE(conf.find(p), std::string::npos) << conf;
        for (const std::string &p : c.options)
            EXPECT_NE(options.find(p), std::string::npos) << options;
        // xl2tpd.conf has no quoting: a name it would cut is left to options.l2tp.
        EXPECT_EQ(conf.find("al;ice"), std::string::npos);
        EXPECT_TRUE(xl2tpd_accepts(conf, why)) << why;
        EXPECT_TRUE(pppd_accepts(options)) << pppd_dryrun(options).err;
        // Dial on demand: xl2tpd waits for traffic, seen by the listener.
        EXPECT_EQ(calls_of("redial").empty(), nvram_matchi("ppp_demand", 1));
        if (nvram_matchi("ppp_demand", 1)) {
            EXPECT_EQ(launched("listen"), std::vector<std::string>{"listen br0"});
        }
    }
}

// xl2tpd.conf has no quoting: a line break in a value would add a field (a
// pppoptfile of someone else's, another server). Nothing is written or run.
TEST_F(L2tp, RefusedValuesStartNothing) {
    struct row {
        const char *key, *value;
    };
    const row rows[] = {
        {"l2tp_server_name", "lns.example\npppoptfile = /tmp/evil"},
        {"l2tp_server_name", "lns.example]\n[lac evil"},
        {"l2tp_server_name", "$(reboot)"},
        {"l2tp_server_name", ""},
        {"l2tp_server_ip", "10.30.0.1\nlns = 6.6.6.6"},
        {"l2tp_server_ip", "0.0.0.0"},
        {"ppp_username", "alice\npppoptfile = /tmp/evil"},
        {"ppp_passwd", "pw\n\"eve\" * \"x\" *"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.key);
        SetUp();
        for (const char *path : {conf_path, options_path, "/tmp/ppp/pap-secrets"})
            unlink(path);
        nvram_set(c.key, c.value);
        start_l2tp(0);
        for (const char *path : {conf_path, options_path, "/tmp/ppp/pap-secrets"})
            EXPECT_EQ(file_mode(path), "missing") << path;
        EXPECT_TRUE(calls_of("xl2tpd").empty());
        EXPECT_TRUE(wait_log_contains("not dialling"));
    }
    EXPECT_EQ(sandbox_log().find("evil"), std::string::npos);
}

// The dial goes to xl2tpd's FIFO without blocking: without a reader, or with
// something else planted at its name, the caller goes on and says so.
TEST_F(L2tp, DialThroughTheControlFifo) {
    nvram_set("ppp_demand", "1");
    mkdir("/var/run/xl2tpd", 0755);
    struct row {
        const char *what;
        const char *planted; // "fifo", "file", "link"
        bool reader;
        const char *logged; // null: dialled
    };
    const row rows[] = {
        {"xl2tpd reading", "fifo", true, nullptr},
        {"no reader", "fifo", false, "cannot dial"},
        {"nothing there", "", false, "cannot dial"},
        {"a planted file", "file", false, "cannot dial"},
        {"a planted link to the FIFO", "link", true, "cannot dial"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        unlink(control);
        unlink("/tmp/fifo");
        const std::string planted = c.planted;
        if (planted == "fifo") mkfifo(control, 0600);
        if (planted == "file") write_text(control, "keep\n", 0600);
        if (planted == "link") {
            mkfifo("/tmp/fifo", 0600);
            symlink("/tmp/fifo", control);
        }
        int reader = -1;
        if (c.reader)
            reader = open(planted == "link" ? "/tmp/fifo" : control, O_RDONLY | O_NONBLOCK);
        const size_t before = sandbox_log().size();
        const auto start = std::chrono::steady_clock::now();
        start_force_to_dial();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        char buf[64] = {};
        const ssize_t n = reader >= 0 ? read(reader, buf, sizeof buf - 1) : -1;
        if (c.logged) {
            EXPECT_LE(n, 0);
            EXPECT_TRUE(wait_log_since(before, c.logged));
        } else {
            EXPECT_STREQ(buf, "c lns.isp.example\n");
        }
        if (planted == "file") {
            EXPECT_EQ(read_text(control), "keep\n");
        }
        if (reader >= 0) close(reader);
    }
}

// The router's xl2tpd, started from the settings of a link on a static
// address, reaches an L2TP server in the ISP's namespace: the tunnel and the
// call are set up (the PPP session cannot start on this kernel).
TEST_F(L2tp, TunnelToAnL2tpServer) {
    run_capture({"ip", "link", "del", "ixp0"});
    run_capture({"ip", "netns", "add", "isp"});
    run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "isp0"});
    run_capture({"ip", "link", "set", "isp0", "netns", "isp"});
    for (const std::vector<std::string> &cmd :
         {std::vector<std::string>{"ip", "addr", "add", "10.30.0.1/24", "dev", "isp0"},
          {"ip", "link", "set", "isp0", "up"},
          {"ip", "link", "set", "lo", "up"}}) {
        std::vector<std::string> argv = {"ip", "netns", "exec", "isp"};
        argv.insert(argv.end(), cmd.begin(), cmd.end());
        run_capture(argv);
    }
    // The server under a name of its own: the link's stops end every "xl2tpd".
    mkdir("/tmp/lns", 0700);
    write_text("/tmp/lns/l2tp-server", read_text("/usr/sbin/xl2tpd"), 0755);
    write_text("/tmp/lns/lns.conf",
               "[global]\nport = 1701\n[lns default]\nip range = 10.99.0.10-10.99.0.20\n"
               "local ip = 10.99.0.1\nrequire authentication = no\nlength bit = yes\n",
               0600);
    write_text("/dev/ppp", "");
    const pid_t server = fork();
    if (server == 0) {
        int out = open("/tmp/lns/out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(out, 2);
        execl("/usr/sbin/ip", "ip", "netns", "exec", "isp", "/tmp/lns/l2tp-server", "-D", "-c",
              "/tmp/lns/lns.conf", "-p", "/tmp/lns/pid", "-C", "/tmp/lns/control",
              static_cast<char *>(nullptr));
        _exit(127);
    }
    unlink("/qz/stubs/xl2tpd"); // the real one, this time
    nvram_set("l2tp_use_dhcp", "0");
    nvram_set("wan_ipaddr", "10.30.0.2");
    nvram_set("wan_netmask", "255.255.255.0");
    nvram_set("l2tp_wan_gateway", "10.30.0.1");
    nvram_set("l2tp_server_name", "10.30.0.1");
    nvram_set("l2tp_server_ip", "");
    nvram_set("wan_dns", "10.30.0.53");
    run_result r = run_capture({"/sbin/service", "l2tp_boot", "start"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram_safe_get("l2tp_server_ip"), "10.30.0.1");
    // The lookup's routes are gone, the route to the server stays.
    const std::string table = routes();
    EXPECT_NE(table.find("10.30.0.1 via 10.30.0.1 dev ixp0"), std::string::npos) << table;
    EXPECT_EQ(table.find("default"), std::string::npos) << table;
    EXPECT_EQ(table.find("10.30.0.53"), std::string::npos) << table;

    EXPECT_TRUE(wait_log_contains("Connection established to 10.30.0.1, 1701", 8000))
        << sandbox_log() << read_text("/tmp/lns/out");
    EXPECT_TRUE(wait_log_contains("Call established with 10.30.0.1", 8000));
    const std::string seen = read_text("/tmp/lns/out");
    EXPECT_NE(seen.find("Connection established to 10.30.0.2"), std::string::npos) << seen;

    // The stop ends the router's xl2tpd, removes the server's route.
    run_capture({"/sbin/service", "l2tp", "stop"});
    EXPECT_EQ(pidof("xl2tpd"), -1);
    EXPECT_EQ(routes().find("10.30.0.1 via"), std::string::npos) << routes();
    end_process(server);
}
