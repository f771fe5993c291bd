// set_routes on a veth link: each kind of static route lands in the kernel as
// written, the default route is replaced only by an address, and hostile
// fields run nothing and add nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "routing/routing_support.h"

using namespace routing_test;

namespace {

class StaticRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        add_veth_pair("ve0", "ve0p", "10.0.0.2/24");
        nvram_set("lan_gateway", "0.0.0.0");
        nvram_set("wan_proto", "disabled");
        record_ip_calls();
        clear_trace();
    }
};

// The main table's default route, trimmed ("" when none).
std::string default_route() {
    std::string line = run_capture({"ip", "-4", "route", "show", "default"}).out;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

// The fields of an entry, as the rows show them, are destination, mask, gateway, metric,
// interface, a description, hexadecimal flags, source, scope, table, MTU and MSS. The flags say
// which of the last five count: 1 source, 2 scope, 4 table, 8 MTU, 10 MSS, so 1f takes all five
// and 4 takes the table alone.
TEST_F(StaticRoutes, EachKindOfRouteIsAdded) {
    struct row {
        const char *entry;
        const char *route; // as ip route show table all prints it
    };
    const row rows[] = {
        {"192.168.5.0:255.255.255.0:10.0.0.1:0:any", "192.168.5.0/24 via 10.0.0.1 dev ve0"},
        {"10.7.7.7:255.255.255.255:10.0.0.1:0:any", "10.7.7.7 via 10.0.0.1 dev ve0"},
        {"192.168.6.0:255.255.255.0:0.0.0.0:5:ve0", "192.168.6.0/24 dev ve0 scope link metric 5"},
        // A leading zero is still decimal: metric 10, not 8.
        {"192.168.9.0:255.255.255.0:10.0.0.1:010:ve0",
         "192.168.9.0/24 via 10.0.0.1 dev ve0 metric 10"},
        {"192.168.7.0:255.255.255.0:10.0.0.1:0:any:to-seven:4:::20",
         "192.168.7.0/24 via 10.0.0.1 dev ve0 table 20"},
        {"10.9.0.0:255.255.0.0:10.0.0.1:0:ve0:all:1f:10.0.0.2:global:30:1400:1360",
         "10.9.0.0/16 via 10.0.0.1 dev ve0 table 30 src 10.0.0.2 mtu 1400 advmss 1360"},
        {"10.8.0.0:255.255.0.0:0.0.0.0:0:ve0::2::link", "10.8.0.0/16 dev ve0 scope link"},
        // Flags for fields that are empty add nothing.
        {"10.6.0.0:255.255.0.0:10.0.0.1:0:any::1f", "10.6.0.0/16 via 10.0.0.1 dev ve0"},
        // Every separator of the list's fields.
        {"172.16.1.0>255.255.255.0<10.0.0.1,0:any", "172.16.1.0/24 via 10.0.0.1 dev ve0"},
        // A default route into a table of its own leaves the main one alone.
        {"0.0.0.0:0.0.0.0:10.0.0.1:0:any::4:::40", "default via 10.0.0.1 dev ve0 table 40"},
    };
    std::string list;
    for (const row &r : rows)
        list += std::string(list.empty() ? "" : " ") + r.entry;
    nvram_set("static_route", list);

    run_result r = service("set_routes", "start");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> routes = routes_all();
    // Whole lines are compared, so an extra or missing attribute fails as well as a missing route.
    for (const row &c : rows)
        EXPECT_TRUE(contains(routes, c.route)) << c.entry << "\n" << testing::PrintToString(routes);
    EXPECT_EQ(default_route(), "");
    // ip is given one argument per value, never a shell line.
    EXPECT_TRUE(contains(calls("ip", "route add"),
                         "ip route add to 10.9.0.0/16 via 10.0.0.1 dev ve0 src 10.0.0.2 scope "
                         "global table 30 mtu 1400 advmss 1360"));
}

TEST_F(StaticRoutes, DefaultRouteIsReplacedOnlyByAnAddress) {
    struct row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        const char *gateway; // of the default route afterwards
    };
    const row rows[] = {
        {"LAN gateway", {{"lan_gateway", "10.0.0.254"}}, "10.0.0.254"},
        {"WAN gateway after the LAN's",
         {{"lan_gateway", "10.0.0.254"}, {"wan_proto", "dhcp"}, {"wan_gateway", "10.0.0.253"}},
         "10.0.0.253"},
        {"PPTP",
         {{"wan_proto", "pptp"}, {"wan_gateway", "10.0.0.9"}, {"pptp_get_ip", "10.0.0.252"}},
         "10.0.0.252"},
        {"L2TP",
         {{"wan_proto", "l2tp"}, {"wan_gateway", "10.0.0.9"}, {"l2tp_get_ip", "10.0.0.251"}},
         "10.0.0.251"},
        {"WAN disabled", {{"wan_gateway", "10.0.0.253"}}, "10.0.0.1"},
        {"unset", {{"wan_proto", "dhcp"}}, "10.0.0.1"},
        {"empty", {{"lan_gateway", ""}, {"wan_proto", "static"}, {"wan_gateway", ""}}, "10.0.0.1"},
        {"no address", {{"lan_gateway", "10.0.0.300"}}, "10.0.0.1"},
        {"leading zero", {{"lan_gateway", "010.0.0.5"}}, "10.0.0.1"},
        {"extra words", {{"lan_gateway", "10.0.0.5 dev lo"}}, "10.0.0.1"},
        {"static default route",
         {{"static_route", "0.0.0.0:0.0.0.0:10.0.0.250:0:any"}},
         "10.0.0.250"},
    };
    for (const row &c : rows) {
        run_capture({"ip", "route", "replace", "default", "via", "10.0.0.1"});
        // The variables outlive a round, so the ones a row may set are removed first. wan_proto
        // goes back to disabled before the row's own values, which may override it.
        for (const char *key :
             {"lan_gateway", "wan_gateway", "pptp_get_ip", "l2tp_get_ip", "static_route"})
            nvram_unset(key);
        nvram_set("wan_proto", "disabled");
        for (const auto &[key, value] : c.settings)
            nvram_set(key, value);
        service("set_routes", "start");
        EXPECT_EQ(default_route(), std::string("default via ") + c.gateway + " dev ve0") << c.what;
    }
}

// A refused entry must leave three things: no ip route call, the same routes as before and a log
// line that quotes it. Incomplete entries share the first two but log nothing.
TEST_F(StaticRoutes, HostileFieldsRunNothingAndAddNothing) {
    const std::string long_name(63, 'n');
    struct row {
        const char *what;
        std::string entry;
        bool logged; // an incomplete entry is skipped without a word
    };
    // ${IFS} takes the place of a space, which would end the entry. Limits are met just past the
    // edge: 4294967296 is 2 to the 32nd, a Linux interface name holds 15 characters, and 37 + 480
    // makes an entry of 517 against 511. The row for the command length has an entry of 233
    // characters; it is the command built from it that grows past 255.
    const row rows[] = {
        {"command in the destination", "1.2.3.0;touch${IFS}/tmp/pwned:255.255.255.0:10.0.0.1:0:any",
         true},
        {"command in the gateway", "1.2.3.0:255.255.255.0:$(touch${IFS}/tmp/pwned):0:any", true},
        {"backquotes in the interface", "1.2.3.0:255.255.255.0:10.0.0.1:0:`reboot`", true},
        {"prefix in the destination", "1.2.3.0/8:255.255.255.0:10.0.0.1:0:any", true},
        {"mask with a gap", "1.2.3.0:255.0.255.0:10.0.0.1:0:any", true},
        {"mask as a length", "1.2.3.0:24:10.0.0.1:0:any", true},
        {"negative metric", "1.2.3.0:255.255.255.0:10.0.0.1:-1:any", true},
        {"hexadecimal metric", "1.2.3.0:255.255.255.0:10.0.0.1:0x10:any", true},
        {"metric past 32 bits", "1.2.3.0:255.255.255.0:10.0.0.1:4294967296:any", true},
        {"path as interface", "1.2.3.0:255.255.255.0:10.0.0.1:0:../../x", true},
        {"interface of 16 characters", "1.2.3.0:255.255.255.0:10.0.0.1:0:abcdefghijklmnop", true},
        {"flags not hexadecimal", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::zz", true},
        {"IPv6 source", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::1:fe80::1", true},
        {"option in the scope", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::2::host|x", true},
        {"option in the table", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::4:::5;x", true},
        {"negative table", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::4:::-5", true},
        {"word after the MTU", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::8::::1400lock", true},
        {"negative MSS", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::10:::::-1", true},
        {"control character", "1.2.3.0:255.255.255.0:10.0.0.1:0:any::4:::5\x01", true},
        {"entry over 511 characters",
         "1.2.3.0:255.255.255.0:10.0.0.1:0:any:" + std::string(480, 'x'), true},
        {"command over 255 characters",
         "255.255.255.0:255.255.255.0:255.255.255.254:4294967295:abcdefghijklmno::1f:10.0.0.2:" +
             long_name + ":" + long_name + ":4294967295:4294967295",
         true},
        {"no metric", "1.2.3.0:255.255.255.0:10.0.0.1", false},
        {"no interface", "1.2.3.0:255.255.255.0:10.0.0.1:0", false},
        {"default without gateway", "0.0.0.0:0.0.0.0:0.0.0.0:0:any", false},
    };
    run_capture({"ip", "route", "replace", "default", "via", "10.0.0.1"});
    const std::vector<std::string> before = routes_all();
    for (const row &c : rows) {
        nvram_set("static_route", c.entry);
        // The test's own ip route replace begins with the same words the check below looks for, so
        // it must leave the trace.
        clear_trace();
        // Many rows share their first 30 characters, so the log is searched from its present end;
        // otherwise a line from an earlier round would count for this one.
        const size_t seen = settled_log().size();
        service("set_routes", "start");
        EXPECT_TRUE(calls("ip", "route").empty()) << c.what;
        EXPECT_EQ(routes_all(), before) << c.what;
        const std::string logged = settled_log().substr(seen);
        EXPECT_EQ(logged.find("static_route: entry \"" + c.entry.substr(0, 30)) !=
                      std::string::npos,
                  c.logged)
            << c.what << "\n"
            << logged;
    }
    EXPECT_TRUE(read_text("/tmp/pwned").empty());
}

// The DHCP clients' route scripts run as root: only a regular file of root's
// that nobody else may write is run.
TEST_F(StaticRoutes, RouteScriptsRunOnlyWhenOnlyRootCanHaveWrittenThem) {
    struct row {
        const char *what;
        const char *path;
        void (*make)(const std::string &path, const std::string &script);
        bool runs;
    };
    // Both paths appear among the accepted and the refused rows. Mode 0644 has no execute bit and
    // still runs; 0664 and 0646 differ from it by one write bit, for the group or for others.
    const row rows[] = {
        {"root's, 0644", "/tmp/tvrouting",
         [](const std::string &p, const std::string &s) { write_text(p, s, 0644); }, true},
        {"root's, 0700", "/tmp/udhcpstaticroutes",
         [](const std::string &p, const std::string &s) { write_text(p, s, 0700); }, true},
        {"group may write", "/tmp/tvrouting",
         [](const std::string &p, const std::string &s) { write_text(p, s, 0664); }, false},
        {"others may write", "/tmp/udhcpstaticroutes",
         [](const std::string &p, const std::string &s) { write_text(p, s, 0646); }, false},
        {"nobody's", "/tmp/tvrouting",
         [](const std::string &p, const std::string &s) {
             write_text(p, s, 0644);
             run_capture({"chown", "65534:65534", p});
         },
         false},
        {"link to root's script", "/tmp/udhcpstaticroutes",
         [](const std::string &p, const std::string &s) {
             // The target alone would qualify, being root's with 0644, so the link is the sole
             // reason to refuse.
             write_text("/tmp/good-script", s, 0644);
             run_capture({"ln", "-s", "/tmp/good-script", p});
         },
         false},
        {"FIFO", "/tmp/tvrouting",
         [](const std::string &p, const std::string &) {
             // A plain open of a FIFO for reading waits for a writer, so a service that opened it
             // that way would hang here.
             run_capture({"mkfifo", p});
         },
         false},
        {"over 64 KiB", "/tmp/tvrouting",
         [](const std::string &p, const std::string &s) {
             // The padding is a shell comment, so the script is still valid and its size alone
             // keeps it from running: 65536 x's plus the rest is past 64 KiB.
             write_text(p, s + "#" + std::string(64 * 1024, 'x') + "\n", 0644);
         },
         false},
    };
    for (const row &c : rows) {
        for (const char *path : {"/tmp/tvrouting", "/tmp/udhcpstaticroutes", "/tmp/ran"})
            run_capture({"rm", "-f", path});
        // A script that starts like an option runs as a script all the same.
        c.make(c.path, std::string("-x; echo ") + c.path + " >>/tmp/ran\n");
        const size_t seen = settled_log().size();
        service("set_routes", "start");
        // The script appends its own path, so this tells which script ran and that it ran once.
        EXPECT_EQ(read_text("/tmp/ran"), c.runs ? std::string(c.path) + "\n" : "") << c.what;
        EXPECT_EQ(settled_log().find(std::string(c.path) + " not run", seen) != std::string::npos,
                  !c.runs)
            << c.what;
    }
}
