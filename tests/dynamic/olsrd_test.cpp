// The mesh routing daemon's start: its file, the module, the launch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/routing_daemons.h"

using namespace dynamic_test;

namespace {

// An interface entry is a name and nine values separated by ">". In the expected file they become
// the interval and validity time for Hello (2.0, 20.0), Tc, Mid and Hna (5.0, 300.0 each), and
// last the LinkQualityMult value (1.0).
const settings mesh = {{"wk_mode", "olsr"},
                       {"olsrd_interfaces", "wlan0>2.0>20.0>5.0>300.0>5.0>300.0>5.0>300.0>1.0"},
                       {"olsrd_hna", "10.9.0.0 255.255.0.0"}};

// The daemon's stand-in calls: it starts in the background.
std::vector<std::string> launched() {
    // The result of the wait is not checked: if no call turns up in time, the list returned is
    // empty and the caller's comparison fails.
    wait_for([] { return !calls_of("olsrd").empty(); }, 3000);
    return calls_of("olsrd");
}

TEST(Olsrd, WritesItsFileLoadsIpipAndStarts) {
    router_settings(mesh);
    start_olsrd();
    EXPECT_EQ(read_text("/tmp/olsrd.conf"),
              "DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\n"
              "Pollrate\t0.1\nTcRedundancy\t2\nMprCoverage\t7\n"
              "MainIp 192.168.1.1\n"
              "SmartGateway no\n"
              "LinkQualityFishEye\t1\nLinkQualityAging\t0.1\n"
              "LinkQualityAlgorithm    \"etx_ff\"\n"
              "UseHysteresis\tno\n"
              "LinkQualityLevel\t2\n"
              "LoadPlugin \"olsrd_dyn_gw.so\"\n{\n"
              "\tPlParam \"ping\"\t\"8.8.8.8\"\tPlParam \"ping\"\t\"8.8.4.4\"\tPlParam "
              "\"ping\"\t\"141.1.1.1\"}\n"
              "LoadPlugin \"olsrd_httpinfo.so\"\n{\n"
              "\tPlParam \"port\"\t\"8080\"\n\tPlParam \"Host\"\t\"127.0.0.1\"\n"
              "\tPlParam \"Net\"\t\"192.168.1.0 255.255.255.0\"\n}\n"
              "IpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n"
              "\tNet\t192.168.1.0 255.255.255.0\n}\n"
              "Interface \"wlan0\"\n{\n"
              "\tHelloInterval\t2.0\n\tHelloValidityTime\t20.0\n"
              "\tTcInterval\t5.0\n\tTcValidityTime\t300.0\n"
              "\tMidInterval\t5.0\n\tMidValidityTime\t300.0\n"
              "\tHnaInterval\t5.0\n\tHnaValidityTime\t300.0\n"
              "\tLinkQualityMult\tdefault\t1.0\n}\n"
              "Hna4{\n10.9.0.0 255.255.0.0\n}\n");
    EXPECT_EQ(calls_of("insmod"), std::vector<std::string>{"insmod ipip"});
    EXPECT_EQ(launched(), std::vector<std::string>{"olsrd"});
}

TEST(Olsrd, OnlyWhenOlsrIsTheOnlyMode) {
    router_settings(mesh);
    // Adding a second mode to the list is enough to stop everything: no file, no module and no
    // daemon, although the mesh settings are all still there.
    nvram_set("wk_mode", "olsr ospf");
    start_olsrd();
    EXPECT_FALSE(f_exists("/tmp/olsrd.conf"));
    EXPECT_TRUE(calls_of("olsrd").empty());
    EXPECT_TRUE(calls_of("insmod").empty());
}

TEST(Olsrd, StoredTextIsUsedVerbatim) {
    router_settings(mesh);
    // The mesh settings remain set, but none of them shows in the file: the stored text replaces
    // the generated one completely instead of being added to it.
    nvram_set("olsrd_conf", "DebugLevel 1\nInterface \"wlan1\" {}\n");
    start_olsrd();
    EXPECT_EQ(read_text("/tmp/olsrd.conf"), "DebugLevel 1\nInterface \"wlan1\" {}\n");
}

TEST(Olsrd, SmartGatewayTurnsIpv6On) {
    router_settings(mesh);
    nvram_set("olsrd_smartgw", "1");
    nvram_set("olsrd_hysteresis", "1");
    // Has to be in place before start_olsrd, which is what runs startservice; the call is checked
    // below.
    stand_in("startservice");
    start_olsrd();
    // The start changes a setting itself: turning the smart gateway on also stores ipv6_enable as
    // "1" and starts the ipv6 service.
    EXPECT_EQ(nvram_safe_get("ipv6_enable"), "1");
    EXPECT_EQ(calls_of("startservice"), std::vector<std::string>{"startservice ipv6 -f"});
    const std::string conf = read_text("/tmp/olsrd.conf");
    for (const char *line :
         {"SmartGateway yes", "SmartGatewayUplink \"both\"", "SmartGatewaySpeed 128 1024",
          "UseHysteresis\tyes", "LinkQualityLevel\t0"})
        EXPECT_TRUE(has_line(conf, line)) << line;
    EXPECT_FALSE(has_line(conf, "SmartGateway no"));
}

// Values that would add lines or blocks of their own are left out, by key.
TEST(Olsrd, SettingsNeverAddALine) {
    router_settings(mesh);
    // The first two values carry a line break and a closing brace. Of the three interface entries,
    // the first has a brace in its name, the second a line break in its third field, and only
    // wlan2 is well formed. The last value tries to close the Hna4 block and load a plugin.
    set_all({{"olsrd_pollsize", "0.1\nIpVersion\t6"},
             {"olsrd_lqaging", "0.1 }"},
             {"olsrd_interfaces", "wl}an0>1>2>3>4>5>6>7>8>9 wlan1>1>2\nLoadPlugin>3>4>5>6>7>8>9 "
                                  "wlan2>11>12>13>14>15>16>17>18>19"},
             {"olsrd_hna", "10.0.0.0 255.0.0.0\n}\nLoadPlugin \"evil.so\""}});
    start_olsrd();
    const std::string conf = read_text("/tmp/olsrd.conf");
    EXPECT_EQ(conf.find("IpVersion\t6"), std::string::npos);
    EXPECT_EQ(conf.find("evil"), std::string::npos);
    EXPECT_EQ(conf.find("wl}an0"), std::string::npos);
    // The only hna value is refused, so the block is left out as a whole and not written empty.
    EXPECT_EQ(conf.find("Hna4"), std::string::npos);
    // This looks for a line that is just "LoadPlugin", which the line break in the wlan1 entry
    // would produce. The file's regular LoadPlugin lines go on with a plugin name and do not
    // match.
    EXPECT_FALSE(has_line(conf, "LoadPlugin"));
    EXPECT_TRUE(has_line(conf, "Interface \"wlan2\""));
    // Both refused entries have a third field that starts with 2, while wlan2 has 12 there, so
    // this line could come only from a refused entry.
    EXPECT_FALSE(has_line(conf, "\tHelloValidityTime\t2"));
    for (const char *key : {"olsrd_pollsize left out", "olsrd_lqaging left out",
                            "olsrd_interfaces entry 1 left out", "olsrd_hna left out"})
        EXPECT_TRUE(wait_log_contains(key)) << key;
    // Refused values do not hold up the start: the daemon is launched with what remains.
    EXPECT_EQ(launched(), std::vector<std::string>{"olsrd"});
}

} // namespace
