// The authentication-server portal (wifidog) and the splash portal
// (nodogsplash): their configurations as golden files, the rule towards the
// authentication server loaded for real, and values that must not change a
// line or a command.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "portal_support.h"
#include "services/portals.h"
#include "support/golden.h"

using namespace portal_test;

namespace {

// Both files are looked at in each golden case, and written() skips the one that does not exist. A
// service that wrote the other's file would therefore show up in the text.
const std::vector<std::string> portal_files = {"/tmp/wifidog/wifidog.conf",
                                               "/tmp/nodogsplash.conf"};

// The smallest set the wifidog tests start from; they put their own values after it through
// with(). It has to stay above golden_cases, which copies it during static initialization, and
// that runs in order of definition within a file.
const settings wifidog = {
    {"wd_enable", "1"},
    {"wd_iface", "br0"},
    {"wd_hostname", "192.0.2.50"},
    {"wd_maclist", "00:11:22:33:44:55,00:11:22:33:44:66"},
};

// ---- Golden files --------------------------------------------------------------

struct golden_case {
    // Serves both as the test's suffix and in the golden file's name: "splash_full" is compared
    // with portal_splash_full.txt. It must be unique and made of letters, digits and underscores,
    // as googletest demands of parameter names.
    const char *name;
    void (*start)();
    settings values;
};

const golden_case golden_cases[] = {
    // The factory's values, the router's name as the gateway's, the WAN face
    // as the external interface, the default rule sets.
    {"wifidog_defaults", start_wifidog, wifidog},
    // No WAN: the configured external interface; the server's login; the
    // user's own rule sets replace the defaults.
    {"wifidog_custom", start_wifidog,
     with(wifidog, {{"wan_proto", "disabled"},
                    {"wd_extiface", "eth2"},
                    {"wd_gwid", "gw-7"},
                    {"wd_messagefile", "/jffs/www/message.html"},
                    {"wd_sslavailable", "1"},
                    {"wd_auth", "1"},
                    {"wd_realm", "Portal"},
                    {"wd_username", "gateway"},
                    {"wd_password", "s3cret"},
                    {"wd_path", "/wifidog/"},
                    {"wd_config", "FirewallRuleSet known-users {\nFirewallRule allow to "
                                  "0.0.0.0/0\n}\n"}})},
    // Every default, stored as it is read.
    {"splash_defaults", start_splashd, {{"ND_enable", "1"}}},
    {"splash_full",
     start_splashd,
     {{"ND_enable", "1"},
      {"ND_ifname", "wlan0"},
      {"ND_ExcludePorts", "8080 5000:5010"},
      {"ND_GatewayName", "Cafe"},
      {"ND_GatewayAddr", "192.168.1.1"},
      {"ND_GatewayIPRange", "192.168.1.0"},
      {"ND_GatewayIPRange_mask", "24"},
      {"ND_DocumentRoot", "/jffs/splash"},
      {"ND_HomePage", "https://cafe.example/"},
      {"ND_ForcedRedirect", "1"},
      {"ND_MaxClients", "40"},
      {"ND_dl", "2048"},
      {"ND_ul", "512"},
      {"ND_MACWhiteList", "00:11:22:33:44:55"}}},
};

// googletest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the raw bytes of the struct.
void PrintTo(const golden_case &c, std::ostream *os) {
    *os << c.name;
}

class PortalGolden : public testing::TestWithParam<golden_case> {};

TEST_P(PortalGolden, WritesAndLaunchesAsRecorded) {
    router_settings(GetParam().values);
    // Drops what the setup may have recorded, so that the golden text holds the calls of the start
    // function alone. It has to come after router_settings and before the start.
    clear_trace();
    GetParam().start();
    expect_golden("services", std::string("portal_") + GetParam().name + ".txt",
                  written(portal_files));
}

INSTANTIATE_TEST_SUITE_P(Portals, PortalGolden, testing::ValuesIn(golden_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Switches and launches -------------------------------------------------------------

TEST(Portals, OffMeansNothingWrittenOrLaunched) {
    // An empty switch has to count as off just like "0". Both services are started in each round,
    // so neither may leave a call or a file behind.
    for (const char *off : {"0", ""}) {
        router_settings({{"wd_enable", off}, {"ND_enable", off}, {"wd_iface", "br0"}});
        clear_trace();
        start_wifidog();
        start_splashd();
        EXPECT_TRUE(sandbox_trace().empty());
        EXPECT_FALSE(f_exists("/tmp/wifidog"));
        EXPECT_FALSE(f_exists("/tmp/nodogsplash.conf"));
    }
}

TEST(Portals, LaunchesAreLogged) {
    router_settings(with(wifidog, {{"ND_enable", "1"}}));
    start_wifidog();
    start_splashd();
    // Exactly one line is expected: 0 would mean that nothing was logged within the timeout, 2
    // that the launch was reported twice.
    EXPECT_EQ(logged("wifidog", "wifidog -c /tmp/wifidog/wifidog.conf"), 1);
    EXPECT_EQ(logged("nodogsplash", "nocatsplash daemon successfully started"), 1);
}

TEST(Portals, SplashLaunchedEvenWithoutItsFile) {
    router_settings({{"ND_enable", "1"}});
    ASSERT_EQ(mkdir("/tmp/nodogsplash.conf", 0755), 0); // cannot be replaced by a file
    clear_trace();
    start_splashd();
    // The configuration cannot be written here, yet the daemon has to be called with the usual
    // path and the launch logged as a success.
    EXPECT_EQ(calls_of("nodogsplash"),
              std::vector<std::string>{"nodogsplash -c /tmp/nodogsplash.conf"});
    EXPECT_EQ(logged("nodogsplash", "nocatsplash daemon successfully started"), 1);
}

TEST(Portals, SplashReadsTheUsersOwnFileOnFlash) {
    router_settings({{"ND_enable", "1"}});
    write_text("/jffs/etc/nodogsplash/nodogsplash.conf", "GatewayInterface\tbr0\n");
    clear_trace();
    start_splashd();
    // With a file on flash, that path has to be passed to the daemon instead of the generated one
    // in /tmp.
    EXPECT_EQ(calls_of("nodogsplash"),
              std::vector<std::string>{"nodogsplash -c /jffs/etc/nodogsplash/nodogsplash.conf"});
}

TEST(Portals, StopsEndTheirDaemons) {
    pid_t dog = start_named_process("fake-wifidog", "wifidog", "wifidog");
    pid_t splash = start_named_process("fake-nodogsplash", "nodogsplash", "nodogsplash");
    stop_wifidog();
    stop_splashd();
    // Comparing with SIGTERM rules out three other outcomes: a daemon that still runs (0), one
    // that exited by itself (-1) and one that was killed with SIGKILL.
    EXPECT_EQ(ended_by_signal(dog, 3000), SIGTERM);
    EXPECT_EQ(ended_by_signal(splash, 3000), SIGTERM);
    EXPECT_EQ(logged("nodogsplash", "nodogsplash daemon successfully stopped"), 1);
}

TEST(Portals, SplashStoresTheDefaultsOfUnsetKeys) {
    // The LAN is br1 here, not the usual br0, so the stored ND_ifname and the GatewayInterface
    // line can only be right if they follow lan_ifname.
    router_settings({{"ND_enable", "1"}, {"lan_ifname", "br1"}, {"ND_ForcedRedirect", "1"}});
    const char *const keys[] = {"ND_ifname", "ND_GatewayAddr", "ND_GatewayPort", "ND_MaxClients",
                                "ND_dl",     "ND_ul",          "ND_StatusPage",  "ND_LoginTimeout"};
    // Unset after router_settings, since the factory values may contain these keys. An absent key
    // is a different case from one that is stored empty.
    for (const char *key : keys)
        nvram_unset(key);
    start_splashd();
    const settings stored = {{"ND_ifname", "br1"},
                             {"ND_GatewayAddr", "0.0.0.0"},
                             {"ND_GatewayPort", "2050"},
                             {"ND_MaxClients", "250"},
                             {"ND_dl", "0"},
                             {"ND_ul", "0"},
                             {"ND_StatusPage", "status.html"},
                             {"ND_LoginTimeout", "120"}};
    // nvram_exists is asked first so that a key which was not stored reads "(unset)" in the
    // failure, rather than looking like an empty value.
    for (const auto &[key, value] : stored)
        EXPECT_EQ(nvram_exists(key) ? nvram_safe_get(key) : "(unset)", value) << key;
    const std::string conf = read_text("/tmp/nodogsplash.conf");
    EXPECT_NE(conf.find("GatewayInterface\tbr1\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("GatewayAddress"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("RedirectURL"), std::string::npos) << "no home page to redirect to";
}

TEST(Portals, WifidogFileIsReadableByRootAlone) {
    router_settings(with(wifidog, {{"wd_auth", "1"}, {"wd_password", "s3cret"}}));
    start_wifidog();
    struct stat st {};
    ASSERT_EQ(stat("/tmp/wifidog/wifidog.conf", &st), 0);
    // The file can hold the login password, hence 0600. The mask strips the file type bits from
    // st_mode. On the directory, 0744 lets others list names but not reach the files, as they have
    // no search permission.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat("/tmp/wifidog", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u);
}

// ---- The rule towards the authentication server ------------------------------------------

TEST(WifidogRule, OneAcceptAtTheHeadOfForwardHoweverOftenItStarts) {
    router_settings(wifidog);
    // A DROP that is already in the chain shows where the rule goes: appended behind it, the
    // accept would have no effect.
    run_capture({"iptables", "-A", "FORWARD", "-j", "DROP"});
    for (int i = 0; i < 3; ++i)
        start_wifidog();
    const std::string text = run_capture({"iptables", "-S", "FORWARD"}).out;
    const std::vector<std::string> forward = split_words(text, '\n');
    // iptables -S prints the policy first, so the three lines are the policy at [0], the accept at
    // [1] and the DROP at [2]. Three starts that each added a rule would give five. This check is
    // an ASSERT because the next line indexes the vector.
    ASSERT_GE(forward.size(), 3u);
    EXPECT_EQ(forward[1], "-A FORWARD -d 192.0.2.50/32 -i br0 -j ACCEPT") << text;
    EXPECT_EQ(forward.size(), 3u) << text;
}

TEST(WifidogRule, UnusableInterfaceOrHostAddsNoRule) {
    // Each row overrides one key of an otherwise working configuration, so the refusal can be put
    // down to that value. In iptables a trailing "+" matches any interface name that begins with
    // the text before it, so "+" alone matches all of them.
    const settings cases[] = {
        {{"wd_iface", "+"}},      // every interface
        {{"wd_iface", "br0 -j"}}, // a word more
        {{"wd_iface", ""}},       //
        {{"wd_hostname", "0/0"}}, // every destination
        {{"wd_hostname", "a b"}}, //
        {{"wd_hostname", ""}},    //
        {{"wd_iface", "br0\nx"}}, //
    };
    for (const settings &c : cases) {
        SCOPED_TRACE(c[0].first + "=" + c[0].second);
        router_settings(with(wifidog, c));
        const std::string before = rules();
        // The message is the same in each round; searching from this mark on keeps a line of an
        // earlier round from passing for this one's.
        const size_t mark = sandbox_log().size();
        start_wifidog();
        EXPECT_EQ(rules(), before);
        EXPECT_TRUE(wait_log_contains_after(mark, "wd_iface or wd_hostname unusable"));
    }
}

// ---- Values that must not change a line ---------------------------------------------------

TEST(PortalHostileSettings, LinesAreLeftOutAndTheSettingNamed) {
    struct hostile_case {
        void (*start)();
        // `absent` is text that must not occur in `file` after the start; `key` must open a log
        // message written since then.
        const char *key, *value, *absent, *file;
    };
    // Several rows look for the harmless beginning of the value, such as "Cafe" or "Path /": the
    // whole line has to go, not just the part after the line break. For ports, 0 and 65536 lie
    // directly outside the valid range of 1 to 65535.
    const hostile_case cases[] = {
        {start_wifidog, "wd_gwid", "gw\nAuthServer {", "GatewayID", "/tmp/wifidog/wifidog.conf"},
        {start_wifidog, "wd_path", "/\n}\nFirewallRuleSet known-users {", "Path /",
         "/tmp/wifidog/wifidog.conf"},
        {start_wifidog, "wd_password", "pw\rHTTPDUserName root", "root",
         "/tmp/wifidog/wifidog.conf"},
        {start_splashd, "ND_GatewayName", "Cafe\nFirewallRule allow all", "Cafe",
         "/tmp/nodogsplash.conf"},
        {start_splashd, "ND_ExcludePorts", "22;reboot", "reboot", "/tmp/nodogsplash.conf"},
        {start_splashd, "ND_ExcludePorts", "0", "port 0", "/tmp/nodogsplash.conf"},
        {start_splashd, "ND_ExcludePorts", "65536", "65536", "/tmp/nodogsplash.conf"},
        {start_splashd, "ND_MaxClients", "40\tTrafficControl no", "TrafficControl no",
         "/tmp/nodogsplash.conf"},
    };
    for (const hostile_case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // The row's own key comes last, so it wins over the values before it. Both portals are
        // enabled, which lets one set of settings serve either start function, and wd_auth is on
        // for the row with the password.
        router_settings(with(wifidog, {{"wd_auth", "1"}, {"ND_enable", "1"}, {c.key, c.value}}));
        const size_t mark = sandbox_log().size();
        c.start();
        const std::string text = read_text(c.file);
        // Without this, a file that was not written at all would pass the next check, as nothing
        // can be found in an empty text.
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find(c.absent), std::string::npos) << text;
        EXPECT_TRUE(wait_log_contains_after(mark, std::string("]: ") + c.key)) << sandbox_log();
    }
}

} // namespace
