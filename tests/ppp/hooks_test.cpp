// The PPP hooks as pppd runs them: /tmp/ppp/ip-up and ip-down (links to
// /sbin/rc) with pppd's six arguments and its environment, on a veth named
// like the PPP interface (ppp0) with the address and peer pppd gives it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "ppp/ppp_support.h"
#include "support/sandbox.h"

using namespace ppp_test;

namespace {

// Runs the ip-up and ip-down hooks with pppd's arguments and a chosen environment, then reads back
// nvram, routes, resolver files, the link file, iptables and the trace. This environment describes
// a good connection; the tests derive theirs from it by replacing or removing variables. The
// fixture builds the physical link and the PPP link anew, and the tables call SetUp again where a
// case needs fresh links. The down tests that check routes run the up hook first, so that there is
// real state to undo.
const std::vector<std::string> up_env = {
    "IFNAME=ppp0",     "IPLOCAL=10.64.0.2", "IPREMOTE=10.64.0.1", "DNS1=10.64.0.53",
    "DNS2=10.64.0.54", "AC_NAME=bras-7",    "SRV_NAME=isp",       "MTU=1492"};

// `base` with variables replaced (NAME=value), added, or removed ("NAME").
std::vector<std::string> with(std::vector<std::string> base,
                              const std::vector<std::string> &changes) {
    for (const std::string &change : changes) {
        // A change without an equals sign gives npos here, and substr then takes the whole text as
        // the name.
        const size_t eq = change.find('=');
        // The equals sign is part of the compared name, so removing DNS1 would not also remove a
        // variable called DNS10.
        const std::string name = change.substr(0, eq) + "=";
        // The old entry goes before the new one is added. With both present it would depend on the
        // reader which of them counts.
        base.erase(std::remove_if(base.begin(), base.end(),
                                  [&](const std::string &v) { return v.rfind(name, 0) == 0; }),
                   base.end());
        if (eq != std::string::npos) base.push_back(change);
    }
    return base;
}

// The arguments stay the same whatever the environment holds, so a case that changes IPLOCAL or
// IPREMOTE shows that the hook takes these values from the environment.
run_result ip_up(const std::vector<std::string> &env = up_env) {
    return ppp_hook("ip-up", hook_args("ppp0", "10.64.0.2", "10.64.0.1"), env);
}
// There is no default here: the down hook sees only the variables a test names, so a missing one
// is easy to try.
run_result ip_down(const std::vector<std::string> &env) {
    return ppp_hook("ip-down", hook_args("ppp0", "10.64.0.2", "10.64.0.1"), env);
}

bool reached(const std::string &op) {
    const std::vector<std::string> t = sandbox_trace_all();
    // The whole entry must match, so a step whose name merely begins with the given one does not
    // count.
    return std::find(t.begin(), t.end(), "step " + op) != t.end();
}

std::string nat_postrouting() {
    return run_capture({"iptables", "-t", "nat", "-S", "POSTROUTING"}).out;
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Sets up ixp0 as the physical WAN link, with an address and a default route, and ppp0 as the link
// pppd would have made. wanup and pppd_pppifname start out cleared, so that a value found there
// afterwards comes from the hook.
class PppHooks : public ::testing::Test {
  protected:
    void SetUp() override {
        // Called again by the tables: every case starts from fresh links.
        for (const char *link : {"ixp0", "ppp0"})
            run_capture({"ip", "link", "del", link});
        // Deleting one end of a veth pair removes the other too, so isp0 is free to be created
        // again.
        run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "isp0"});
        // A veth end has a carrier only while its peer is up as well, so both ends are raised.
        run_capture({"ip", "link", "set", "isp0", "up"});
        run_capture({"ip", "link", "set", "ixp0", "up"});
        // The address must be in place before the route: the kernel refuses a gateway that it
        // cannot reach over the link.
        run_capture({"ip", "addr", "add", "10.20.0.5/24", "dev", "ixp0"});
        run_capture({"ip", "route", "add", "default", "via", "10.20.0.1", "dev", "ixp0"});
        make_ppp_link("10.64.0.2", "10.64.0.1");
        load_rules_this_kernel_has();
        nvram_set("wan_proto", "pppoe");
        nvram_set("wan_ifname", "ixp0");
        nvram_set("wan_ipaddr", "10.20.0.5");
        nvram_set("wan_netmask", "255.255.255.0");
        nvram_set("wan_gateway", "10.20.0.1");
        nvram_set("wk_mode", "gateway");
        nvram_set("lan_ifname", "br0");
        nvram_set("lan_ipaddr", "192.168.1.1");
        nvram_set("lan_netmask", "255.255.255.0");
        nvram_set("ipv6_enable", "0");
        nvram_set("pppd_pppifname", "");
        nvram_set("wanup", "0");
        // Comes last, so that the trace holds only what the test itself sets off.
        clear_trace();
    }
};

} // namespace

// What the up hook leaves, per protocol: the keys, the default route, the
// resolver files, the link file, the WAN-up completion and its firewall.
TEST_F(PppHooks, UpCompletesTheWanOnThePppInterface) {
    struct row {
        const char *proto;
        const char *address_key; // where IPLOCAL lands
        bool pppoe_ifname;       // pppoe_ifname follows the link
        const char *routes;      // the default routes afterwards
    };
    // For the PPPoE protocols the PPP address replaces wan_ipaddr. For the tunnels it goes to a
    // key of their own, because wan_ipaddr still describes the physical link that carries the
    // tunnel.
    const row rows[] = {
        {"pppoe", "wan_ipaddr", true, "default via 10.64.0.1 dev ppp0 \n"},
        {"pppoe_dual", "wan_ipaddr", true, "default via 10.64.0.1 dev ppp0 \n"},
        // The tunnels' routes step puts the default route through their own
        // address on the link (l2tp_get_ip, pptp_get_ip): a device route.
        {"l2tp", "l2tp_get_ip", false, "default via 10.64.0.2 dev ppp0 scope link \n"},
        // The hook leaves the physical link's route alone for PPTP.
        {"pptp", "pptp_get_ip", false,
         "default via 10.64.0.2 dev ppp0 scope link \ndefault via 10.20.0.1 dev ixp0 \n"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.proto);
        SetUp();
        nvram_set("wan_proto", c.proto);
        nvram_set("pppoe_ifname", "");
        // The file is compared exactly below, so text from an earlier row must not remain.
        unlink("/tmp/ppp/link");

        run_result r = ip_up();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "ppp0");
        EXPECT_EQ(nvram_safe_get("pppoe_ifname"), c.pppoe_ifname ? "ppp0" : "");
        EXPECT_EQ(nvram_safe_get(c.address_key), "10.64.0.2");
        // The physical address is kept in this key in every row, including those where wan_ipaddr
        // is overwritten.
        EXPECT_EQ(nvram_safe_get("wan_ipaddr_buf"), "10.20.0.5");
        if (std::string(c.address_key) != "wan_ipaddr") {
            EXPECT_EQ(nvram_safe_get("wan_ipaddr"), "10.20.0.5");
        } else {
            // A point-to-point address has no subnet, hence the host mask.
            EXPECT_EQ(nvram_safe_get("wan_netmask"), "255.255.255.255");
        }
        EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.64.0.1");
        EXPECT_EQ(nvram_safe_get("wan_get_dns"), "10.64.0.53 10.64.0.54");
        EXPECT_EQ(nvram_safe_get("ppp_get_ac"), "bras-7");
        EXPECT_EQ(nvram_safe_get("ppp_get_srv"), "isp");
        EXPECT_EQ(nvram_safe_get("wan_run_mtu"), "1492");
        EXPECT_EQ(read_text("/tmp/ppp/link"), "ppp0");
        std::string table = run_capture({"ip", "-4", "route", "show", "default"}).out;
        // The blank before each line end is how ip prints a route, and the comparison is exact.
        // For PPTP both default routes must be there, the PPP one first.
        EXPECT_EQ(table, c.routes);
        EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"),
                  "nameserver 10.64.0.53\nnameserver 10.64.0.54\n");
        EXPECT_EQ(nvram_safe_get("wanup"), "1");
        expect_trace_order({"step ipup_main", "step start_set_routes", "step restart_dnsmasq",
                            "step start_firewall", "step start_wan_service"});
        // The firewall was built and loaded for the PPP interface.
        EXPECT_NE(nat_postrouting().find("-o ppp0 -j SNAT --to-source 10.64.0.2"),
                  std::string::npos)
            << nat_postrouting();
        EXPECT_NE(run_capture({"iptables", "-S", "INPUT"}).out.find("-A INPUT -i ppp0 "),
                  std::string::npos);
    }
}

TEST_F(PppHooks, UpWithPartsOfTheEnvironmentMissing) {
    struct row {
        const char *what;
        std::vector<std::string> changes;
        const char *key;
        const char *value;
    };
    // A missing AC_NAME or MTU leaves the old value, shown by the text "before", and a missing
    // address leaves the one from SetUp. The server list is different: it is built anew, so
    // without DNS1 and DNS2 it becomes empty. Blanks are removed before the address is checked,
    // which turns " 10.64. 0.53 " into 10.64.0.53.
    const row rows[] = {
        {"second server only", {"DNS1"}, "wan_get_dns", "10.64.0.54"},
        {"first server only", {"DNS2"}, "wan_get_dns", "10.64.0.53"},
        {"no servers", {"DNS1", "DNS2"}, "wan_get_dns", ""},
        {"blanks inside", {"DNS1= 10.64. 0.53 "}, "wan_get_dns", "10.64.0.53 10.64.0.54"},
        {"no local address", {"IPLOCAL"}, "wan_ipaddr", "10.20.0.5"},
        {"no peer", {"IPREMOTE"}, "wan_gateway", "10.20.0.1"},
        {"no concentrator", {"AC_NAME"}, "ppp_get_ac", "before"},
        {"no MTU", {"MTU"}, "wan_run_mtu", "before"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        // SetUp does not touch these two keys, so each row marks them again.
        nvram_set("ppp_get_ac", "before");
        nvram_set("wan_run_mtu", "before");
        run_result r = ip_up(with(up_env, c.changes));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(nvram_safe_get(c.key), c.value);
        // None of the missing variables may keep the WAN from coming up.
        EXPECT_EQ(nvram_safe_get("wanup"), "1");
    }
}

TEST_F(PppHooks, MobileFastPathCompletesWithoutTheLinkFile) {
    unlink("/tmp/ppp/link");
    // Two arguments and no environment. The word fastpath stands in the second place, where pppd
    // passes the tty device.
    run_result r = ppp_hook("ip-up", {"wwan0", "fastpath"}, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(f_exists("/tmp/ppp/link"));
    // The interface is not recorded as a PPP one, although the WAN is completed.
    EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "");
    EXPECT_EQ(nvram_safe_get("wanup"), "1");
}

// A configuration change in progress, or a call without the arguments the
// hook reads: an error, and nothing changed.
TEST_F(PppHooks, BusySystemAndShortCallsChangeNothing) {
    struct row {
        const char *what;
        const char *hook;
        bool busy;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<std::string> args = hook_args("ppp0", "10.64.0.2", "10.64.0.1");
    // 255 is how an exit status of -1 is seen by the caller, and 22 is EINVAL. A bad interface
    // name is refused just like a missing one.
    const row rows[] = {
        {"up while busy", "ip-up", true, args, 255},
        {"down while busy", "ip-down", true, args, 255},
        {"up without arguments", "ip-up", false, {}, 22},
        {"up with a bad interface argument", "ip-up", false, {"../../etc"}, 22},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        write_text("/tmp/ppp/link", "ppp0");
        // Another name than the hook's ppp0: the up hook would overwrite it and the down hook
        // would empty it, so either would show in the comparison.
        nvram_set("pppd_pppifname", "ppp9");
        // A number other than 0 in this file marks a change in progress. The rows that are not
        // busy must remove it, or they would end with 255 for the wrong reason.
        if (c.busy)
            write_text("/tmp/action", "2\n");
        else
            unlink("/tmp/action");
        // Taken after the row's own settings and compared as a whole, so a change to any key is
        // noticed, not just to those the hooks are known to write.
        const auto before = nvram_getall_pairs();
        run_result r = ppp_hook(c.hook, c.args, with(up_env, {"BYTES_RCVD=5"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(nvram_getall_pairs(), before);
        EXPECT_EQ(read_text("/tmp/ppp/link"), "ppp0");
        EXPECT_FALSE(reached("start_firewall"));
        // The refused down hook must not start the demand listener either.
        EXPECT_TRUE(calls_of("listen").empty());
    }
    unlink("/tmp/action");
}

// The peer and the concentrator write the hook's environment: nothing in it
// runs, reaches a file or a setting unchecked, or completes the WAN on an
// interface that is not the link's.
TEST_F(PppHooks, HostileEnvironments) {
    struct row {
        const char *what;
        std::vector<std::string> changes;
        const char *key;   // the setting that shows the outcome
        const char *value; // its value afterwards
        const char *logged;
        bool completed; // wan_done ran on ppp0
    };
    const row rows[] = {
        {"command in IFNAME", {"IFNAME=ppp0;reboot"}, "pppd_pppifname", "", "IFNAME", false},
        {"no IFNAME", {"IFNAME"}, "pppd_pppifname", "", "IFNAME", false},
        {"empty IFNAME", {"IFNAME="}, "pppd_pppifname", "", "IFNAME", false},
        {"path in IFNAME", {"IFNAME=../../tmp"}, "pppd_pppifname", "", "IFNAME", false},
        {"command in IPLOCAL",
         {"IPLOCAL=10.64.0.2;reboot"},
         "wan_ipaddr",
         "10.20.0.5",
         "IPLOCAL",
         true},
        {"octal-looking IPLOCAL",
         {"IPLOCAL=010.064.000.002"},
         "wan_ipaddr",
         "10.20.0.5",
         "IPLOCAL",
         true},
        {"command in IPREMOTE",
         {"IPREMOTE=$(touch /tmp/pwned)"},
         "wan_gateway",
         "10.20.0.1",
         "IPREMOTE",
         true},
        {"resolver line in DNS1",
         {"DNS1=10.64.0.53\nnameserver 6.6.6.6"},
         "wan_get_dns",
         "10.64.0.54",
         "DNS1",
         true},
        {"separator in DNS2", {"DNS2=1.2.3.4 ; reboot"}, "wan_get_dns", "10.64.0.53", "DNS2", true},
        {"setting line in AC_NAME",
         {"AC_NAME=bras\nwan_proto=static"},
         "ppp_get_ac",
         "",
         "AC_NAME",
         true},
        {"command in MTU", {"MTU=1492;reboot"}, "wan_run_mtu", "", "MTU", true},
        {"MTU out of range", {"MTU=99999999"}, "wan_run_mtu", "", "MTU", true},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Not covered by SetUp. Emptied here so that an empty value afterwards means the hook
        // stored nothing in this row.
        for (const char *key : {"ppp_get_ac", "wan_run_mtu"})
            nvram_set(key, "");
        unlink("/tmp/ppp/link");
        run_result r = ip_up(with(up_env, c.changes));
        EXPECT_EQ(r.status, c.completed ? 0 : 22);
        EXPECT_EQ(nvram_safe_get(c.key), c.value);
        // The message names the variable, which shows that the intended check refused it and not
        // some other one.
        EXPECT_TRUE(wait_log_contains(std::string("invalid ") + c.logged + " from the PPP peer"));
        EXPECT_EQ(reached("start_firewall"), c.completed);
        EXPECT_EQ(nvram_safe_get("wanup"), c.completed ? "1" : "0");
        if (!c.completed) {
            // Nothing changed: the physical link keeps its default route.
            EXPECT_FALSE(f_exists("/tmp/ppp/link"));
            // Finding this route also shows that the refused hook did not start to switch over to
            // ppp0.
            EXPECT_NE(routes().find("default via 10.20.0.1 dev ixp0"), std::string::npos);
        }

        // With position 0, rfind tests only the start of the line: a line beginning with reboot
        // would mean the command had been run.
        for (const std::string &line : sandbox_trace())
            EXPECT_EQ(line.rfind("reboot", 0), std::string::npos) << line;
        // A shell that expanded the IPREMOTE value would have created this file.
        EXPECT_FALSE(f_exists("/tmp/pwned"));
        // Joined into one text so that each forbidden piece is searched in all three files at
        // once.
        const std::string files = read_text("/tmp/resolv.conf") + read_text("/tmp/resolv.dnsmasq") +
                                  read_text("/tmp/ppp/link");
        for (const char *bad : {"reboot", "$(", "6.6.6.6", ";", "../"})
            EXPECT_EQ(files.find(bad), std::string::npos) << bad;
        // Looks through every setting, since a bad value could also be copied to a key other than
        // the one the row names. A line break is forbidden because it could pass for the start of
        // another setting.
        for (const auto &[key, value] : nvram_getall_pairs())
            for (const char *bad : {"reboot", "$(", "\n", "wan_proto=static"})
                EXPECT_EQ(value.find(bad), std::string::npos) << key << "=" << value;
        EXPECT_EQ(nvram_safe_get("wan_proto"), "pppoe");
    }
}

// The down hook's byte totals: 64-bit sums, a missing or invalid count as 0,
// a total that cannot grow further held at the largest value.
TEST_F(PppHooks, DownAddsTheByteCounts) {
    struct row {
        const char *what;
        const char *stored_in;
        std::vector<std::string> env;
        const char *in, *out;
    };
    // The first row adds 4294967296 + 10 and 100 + 7. The count past 64 bits is 2^64 + 10: if it
    // wrapped it would be taken for 10 and give 15, but it must count as 0. At the limit,
    // 9223372036854775800 + 100 would pass the largest signed 64-bit value, 9223372036854775807,
    // so the total stops there. A damaged total starts again from 0, and 1e3 is not read as 1.
    const row rows[] = {
        {"past 32 bits", "4294967296", {"BYTES_RCVD=10", "BYTES_SENT=7"}, "4294967306", "107"},
        {"missing counts", "5", {}, "5", "100"},
        {"negative count", "5", {"BYTES_RCVD=-5"}, "5", "100"},
        {"count with a command", "5", {"BYTES_RCVD=10;reboot", "BYTES_SENT=1e3"}, "5", "100"},
        {"count past 64 bits", "5", {"BYTES_RCVD=18446744073709551626"}, "5", "100"},
        {"total at the limit",
         "9223372036854775800",
         {"BYTES_RCVD=100"},
         "9223372036854775807",
         "100"},
        {"damaged total", "12abc", {"BYTES_RCVD=10"}, "10", "100"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        // Only the counters are set again for each row, without SetUp. The totals move only while
        // ppp_traffic is 1.
        nvram_set("ppp_traffic", "1");
        nvram_set("ppp_byte_in", c.stored_in);
        nvram_set("ppp_byte_out", "100");
        nvram_set("ppp_byte_stamp", "0");
        run_result r = ip_down(c.env);
        // The down hook ends with 1 on its normal path too, so this status is no sign of failure.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(nvram_safe_get("ppp_byte_in"), c.in);
        EXPECT_EQ(nvram_safe_get("ppp_byte_out"), c.out);
        // The sandbox's clock is set: the stamp is now.
        EXPECT_GT(std::stoll(nvram_safe_get("ppp_byte_stamp")), 1087818159LL);
    }
    // Counting off: the totals are left alone.
    nvram_set("ppp_traffic", "0");
    ip_down({"BYTES_RCVD=10"});
    // The last row left 10 in the total; counting the 10 passed here would have made it 20.
    EXPECT_EQ(nvram_safe_get("ppp_byte_in"), "10");
}

TEST_F(PppHooks, DownPutsThePhysicalLinkBack) {
    struct row {
        const char *proto;
        const char *route; // the default route afterwards
    };
    // The tunnels get the default route through the physical gateway back. After PPPoE no default
    // route is left.
    const row rows[] = {
        {"pppoe", ""},
        {"l2tp", "default via 10.20.0.1 dev ixp0"},
        {"pptp", "default via 10.20.0.1 dev ixp0"},
    };
    mkdir("/tmp/etc", 0755);
    mkdir("/tmp/etc/config", 0755);
    // The script writes to the same trace as the steps, which allows its place among them to be
    // checked. It is made executable so that the hook can run it.
    write_text("/tmp/etc/config/mark.ipdown", "#!/bin/sh\necho ipdown-ran >>/qz/trace\n", 0755);
    for (const row &c : rows) {
        SCOPED_TRACE(c.proto);
        SetUp();
        nvram_set("wan_proto", c.proto);
        // A real up run creates the state to be undone. It is an assertion because the checks
        // below mean nothing without it.
        ASSERT_EQ(ip_up().status, 0);
        // The up hook has replaced wan_gateway with 10.64.0.1. This key holds the physical
        // gateway, which the tunnels are expected to have back in wan_gateway afterwards.
        nvram_set("wan_gateway_buf", "10.20.0.1");
        nvram_set("l2tp_server_ip", "10.40.0.9");
        nvram_set("pptp_ifname", "ixp0");
        nvram_set("wan_get_dns", "10.64.0.53");
        // A host route to the tunnel server over the physical link. For L2TP the down hook has to
        // remove it again.
        run_capture({"ip", "route", "add", "10.40.0.9/32", "via", "10.20.0.1", "dev", "ixp0"});
        // Empties the chain the up hook filled, so that the masquerading rules counted below come
        // from the down hook.
        run_capture({"iptables", "-t", "nat", "-F", "POSTROUTING"});
        // pppd has taken the link down when it runs the hook.
        run_capture({"ip", "link", "set", "ppp0", "down"});
        // Cleared after the up run, so that the order checked below covers just the two down runs.
        clear_trace();

        // pppd may run the hook twice: the second run piles nothing up.
        for (int run = 0; run < 2; run++)
            EXPECT_EQ(ip_down({"IFNAME=ppp0"}).status, 1);
        EXPECT_FALSE(f_exists("/tmp/ppp/link"));
        EXPECT_EQ(nvram_safe_get("pppd_pppifname"), "");
        EXPECT_EQ(nvram_safe_get("pppoe_ifname"), "");
        std::string table = run_capture({"ip", "-4", "route", "show", "default"}).out;
        // The blank and line end printed by ip are added to a route that is not empty; for PPPoE
        // the output itself must be empty.
        EXPECT_EQ(table, *c.route ? std::string(c.route) + " \n" : "") << table;
        const std::string proto = c.proto;
        if (proto == "l2tp") {
            EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
            EXPECT_EQ(routes().find("10.40.0.9 via"), std::string::npos) << routes();
        }
        if (proto != "pppoe") {
            EXPECT_EQ(nvram_safe_get("wan_gateway"), "10.20.0.1");
        }
        // PPTP needs masquerading on the interface in pptp_ifname, here ixp0. One rule after two
        // runs shows that the second run does not add a duplicate; the other protocols get none,
        // although the key is set for them too.
        EXPECT_EQ(count_of(nat_postrouting(), "-A POSTROUTING -o ixp0 -j MASQUERADE"),
                  proto == "pptp" ? 1u : 0u)
            << nat_postrouting();
        // The user's scripts ran once for each call, before the clients stopped.
        expect_trace_order({"step ipdown_main", "ipdown-ran", "step stop_ddns", "step stop_ntpc",
                            "step ipdown_main", "ipdown-ran", "step stop_ddns", "step stop_ntpc"});
    }
    // A hostile masquerading interface is not handed to iptables.
    nvram_set("pptp_ifname", "ixp0 -j ACCEPT");
    clear_trace();
    // The protocol is still pptp from the last row, so the hook reaches the masquerading step. The
    // valid rule from that row has to go first, or the search below would find it.
    run_capture({"iptables", "-t", "nat", "-F", "POSTROUTING"});
    EXPECT_EQ(ip_down({}).status, 1);
    EXPECT_EQ(nat_postrouting().find("MASQUERADE"), std::string::npos);
    EXPECT_TRUE(wait_log_contains("pptp_ifname is no interface name"));
}

TEST_F(PppHooks, DownRestartsTheDemandListener) {
    // The first four are the protocols with a PPP interface; dhcp is the counterexample, which
    // must start no listener even with ppp_demand set.
    for (const char *proto : {"pppoe", "pppoe_dual", "pptp", "l2tp", "dhcp"}) {
        SCOPED_TRACE(proto);
        nvram_set("wan_proto", proto);
        nvram_set("ppp_demand", "1");
        clear_trace();
        EXPECT_EQ(ip_down({}).status, 1);
        // The listener waits on the LAN side: br0 is the value of lan_ifname from SetUp. It starts
        // although the hook gets no environment at all.
        const std::vector<std::string> expected = std::string(proto) == "dhcp"
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{"listen br0"};
        EXPECT_EQ(launched("listen"), expected);
    }
}
