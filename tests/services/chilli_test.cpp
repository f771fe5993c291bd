// The hotspot portal: what each mode writes and launches (golden files), the
// switch-off cases, the provider mode's first start and registration, reload
// and stop, and values from the settings that must not change a line.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "portal_support.h"
#include "services/chilli.h"
#include "support/golden.h"

using namespace portal_test;

namespace {

// The golden test hands this one list to written() for every case, so it names the files of both
// modes and the user's scripts under /jffs. A file that turns up in the wrong mode is then looked
// at too, not just the files a case is expected to produce. A new file written by the portal has
// to be added here before the golden files can cover it.
const std::vector<std::string> chilli_files = {
    "/tmp/chilli/ip-up.sh",         "/tmp/chilli/ip-down.sh",     "/tmp/chilli/chilli.conf",
    "/tmp/chilli/hotss.conf",       "/tmp/chilli/fonusers.local", "/jffs/etc/chilli/con-up.sh",
    "/jffs/etc/chilli/con-down.sh",
};

// The settings of a plain-mode portal on wlan0.
const settings plain = {
    {"chilli_enable", "1"},         {"chilli_interface", "wlan0"},
    {"chilli_radius", "192.0.2.5"}, {"chilli_backup", "192.0.2.6"},
    {"chilli_pass", "radius-pw"},   {"chilli_url", "https://portal.example/login"},
    {"chilli_net", "10.1.0.0/24"},
};

// The settings of a provider-mode portal whose router is registered already.
const settings provider = {
    {"hotss_enable", "1"},
    {"hotss_interface", "wlan0"},
    {"hotss_operatorid", "op7"},
    {"hotss_locationid", "loc3"},
    {"hotss_remotekey", "123456789012"},
    {"hotss_secret", "abcdef123"},
    {"hotss_net", "10.2.0.0/24"},
};

// ---- Golden files --------------------------------------------------------------

struct golden_case {
    // Used twice: as the last part of the test's name and inside the golden file's name, so
    // plain_full is compared with chilli_plain_full.txt. GoogleTest accepts only letters, digits
    // and underscores here, and each name must be unique. Renaming a case means renaming its
    // recorded file.
    const char *name;
    settings values;
};

// Each row lays its own settings over plain or provider, and a key given in both takes the row's
// value: provider_later_start empties the hotss_secret that provider sets.
const golden_case golden_cases[] = {
    // Every option of the plain mode, the logging targets, a user list with
    // entries that are skipped, free text with CR LF line ends.
    {"plain_full", with(plain, {{"chilli_dns1", "9.9.9.9"},
                                {"sv_localdns", "192.168.1.1"},
                                {"chilli_uamsecret", "uam-pw"},
                                {"chilli_uamallowed", "192.0.2.0/24,portal.example"},
                                {"chilli_uamdomain", ".example.org .example.net"},
                                {"chilli_macauth", "1"},
                                {"chilli_macpasswd", "mac-pw"},
                                {"chilli_802.1Xauth", "1"},
                                {"chilli_radiusnasid", "nas1"},
                                {"fon_userlist", "alice=pw1 bob=pw=2 nopass =x carol="},
                                {"chilli_additional", "coaport 3799\r\nswapoctets\r\n"},
                                {"log_enable", "1"},
                                {"log_level", "2"}})},
    // On the LAN bridge, without a WAN, with the user's scripts on /jffs,
    // the default MAC password, and uamanydns switched off.
    {"plain_bridge_no_wan",
     with(plain, {{"chilli_interface", "br0"},
                  {"wan_proto", "disabled"},
                  {"jffs_mounted", "1"},
                  {"chilli_uamanydns", "0"},
                  {"chilli_macauth", "1"},
                  {"chilli_macpasswd_default", "default-mac-pw"},
                  {"wan_get_dns", "2001:db8::53 10.20.0.53 10.20.0.54 10.20.0.55"},
                  {"log_enable", "1"},
                  {"log_level", "1"}})},
    // First start: the mode switches the portal on after the scripts are
    // written, so they have no interface lines yet.
    {"provider_first_start", with(provider, {{"chilli_enable", "0"},
                                             {"hotss_uamenable", "1"},
                                             {"hotss_uamallowed", "192.0.2.80"},
                                             {"hotss_uamdomain", ".shop.example .news.example"},
                                             {"wan_get_dns", "10.20.0.53 10.20.0.54 10.20.0.55"}})},
    // A later start: interface lines, the user's portal host over http, the
    // splash forward, no secret set (its lines are left out).
    {"provider_later_start", with(provider, {{"chilli_enable", "1"},
                                             {"chilli_def_enable", "0"},
                                             {"hotss_preconfig", "1"},
                                             {"hotss_secret", ""},
                                             {"hotss_customuam", "login.portal.example"},
                                             {"hotss_customuamproto", "http"},
                                             {"hotss_customsplash", "1"},
                                             {"sv_localdns", "192.168.1.1"},
                                             {"altdns1", "0.0.0.0"},
                                             {"jffs_mounted", "1"}})},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// golden_case. Without it a failing case is printed as the raw bytes of the struct, pointers
// included.
void PrintTo(const golden_case &c, std::ostream *os) {
    *os << c.name;
}

class ChilliGolden : public testing::TestWithParam<golden_case> {};

TEST_P(ChilliGolden, WritesAndLaunchesAsRecorded) {
    router_settings(GetParam().values);
    // Clearing comes after the settings are made and just before the start, so that the trace
    // holds what this start launches and nothing from the preparation.
    clear_trace();
    start_chilli();
    expect_golden("services", std::string("chilli_") + GetParam().name + ".txt",
                  written(chilli_files));
    // The scripts are valid for the shell that runs them.
    for (const char *script : {chilli_ipup, chilli_ipdown}) {
        // With -n the shell parses the script without running any command, so a quoting or syntax
        // error shows up here while no firewall rule is touched.
        run_result r = run_capture({"busybox", "sh", "-n", script});
        EXPECT_EQ(r.status, 0) << script << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ChilliGolden, testing::ValuesIn(golden_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- Switching on and off ---------------------------------------------------------

struct switch_case {
    const char *what;
    settings values;
    // The dash keeps an unset chilli_def_enable apart from one that is set but empty, which
    // nvram_safe_get alone might not show.
    const char *chilli_enable, *def_enable; // afterwards ("-" for unset)
    bool started;
};

// chilli_def_enable=0 marks a portal that the provider mode switched on by itself. With
// chilli_enable=0 and the provider on, a start gives chilli_enable=1 and the mark 0. Once the
// provider is off, the next start finds the mark, sets chilli_enable back to 0, drops the mark and
// launches nothing. If the portal was already on, no mark is made, so switching the provider off
// leaves the user's own portal running. A mark of 1 does not switch the portal off and is just
// removed.
TEST(ChilliSwitch, ModesAndTheirMarks) {
    const switch_case cases[] = {
        {"both off",
         {{"chilli_enable", "0"}, {"hotss_enable", "0"}, {"chilli_def_enable", "0"}},
         "0",
         "-",
         false},
        {"provider off after switching the portal on",
         {{"chilli_enable", "1"}, {"hotss_enable", "0"}, {"chilli_def_enable", "0"}},
         "0",
         "-",
         false},
        {"provider off, portal switched on by the user",
         {{"chilli_enable", "1"}, {"hotss_enable", "0"}},
         "1",
         "-",
         true},
        {"provider on with the portal off", with(provider, {{"chilli_enable", "0"}}), "1", "0",
         true},
        {"provider on with the portal on", with(provider, {{"chilli_enable", "1"}}), "1", "-",
         true},
        {"provider on keeps its mark",
         with(provider, {{"chilli_enable", "1"}, {"chilli_def_enable", "0"}}), "1", "0", true},
        {"plain mode clears another mark",
         {{"chilli_enable", "1"}, {"hotss_enable", "0"}, {"chilli_def_enable", "1"}},
         "1",
         "-",
         true},
    };
    for (const switch_case &c : cases) {
        SCOPED_TRACE(c.what);
        router_settings(c.values);
        // The cases share one sandbox, and a case that started the portal leaves this directory
        // behind. The last check of the loop would then fail for a following case that must write
        // nothing.
        run_capture({"rm", "-rf", "/tmp/chilli"});
        clear_trace();
        start_chilli();
        EXPECT_EQ(nvram_safe_get("chilli_enable"), c.chilli_enable);
        EXPECT_EQ(nvram_exists("chilli_def_enable") ? nvram_safe_get("chilli_def_enable") : "-",
                  c.def_enable);
        EXPECT_EQ(!calls_of("chilli").empty(), c.started);
        EXPECT_EQ(f_exists("/tmp/chilli"), c.started) << "nothing is written when off";
    }
}

TEST(ChilliSwitch, StopWhenSwitchedOffEndsTheDaemon) {
    router_settings({{"chilli_enable", "0"}});
    // A real process carrying the daemon's name is needed here, since the signal that ended it is
    // what the test reads. With chilli_enable=0 the start call itself has to act as a stop.
    pid_t daemon = start_named_process("fake-chilli", "chilli", "chilli");
    start_chilli();
    EXPECT_EQ(ended_by_signal(daemon, 3000), SIGTERM);
}

// ---- The provider mode's first start ------------------------------------------------

TEST(ChilliProvider, FirstStartNamesTheNetworkOnceAndLaterStartsKeepTheUsersName) {
    router_settings(with(provider, {{"chilli_enable", "0"}}));
    start_chilli();
    // The name is put together from the provider's prefix and the two ids in the settings, op7 and
    // loc3. hotss_preconfig=1 then records that this has been done.
    EXPECT_EQ(nvram_safe_get("wl0_ssid"), "hotspot.example-op7_loc3");
    EXPECT_EQ(nvram_safe_get("hotss_preconfig"), "1");
    const std::string first = read_text(chilli_ipup);
    EXPECT_EQ(first.find("wlan0"), std::string::npos) << first;

    // The user renames the network between the two starts. Because hotss_preconfig is 1 by now,
    // the second start must leave the name alone, while it does write the interface lines that the
    // first one could not.
    nvram_set("wl0_ssid", "my network");
    start_chilli();
    EXPECT_EQ(nvram_safe_get("wl0_ssid"), "my network");
    EXPECT_NE(read_text(chilli_ipup).find("INPUT -i wlan0 ! -s \"$NET/$MASK\" -j DROP"),
              std::string::npos);
    // iptables -D finds a rule by its full specification, so ip-down.sh has to repeat the match of
    // ip-up.sh, here -i wlan0 with the negated source, or the rule would stay in place.
    EXPECT_NE(read_text(chilli_ipdown).find("-D INPUT -i wlan0 ! -s"), std::string::npos);
}

// cron's start writes the provider mode's check job, so it is restarted
// around the mode's set-up; the plain mode leaves cron alone.
TEST(ChilliProvider, CronIsStoppedBeforeTheSetUpAndStartedBeforeTheLaunch) {
    stand_in_at("/usr/bin/wget");
    // The empty key makes the set-up register the router, and that wget call serves as the visible
    // sign of the set-up between the two cron steps.
    router_settings(with(provider, {{"hotss_remotekey", ""}}));
    clear_trace();
    start_chilli();
    // These two are assertions and not expectations because the next statement takes element 0 of
    // both lists, which would be undefined if either were empty.
    ASSERT_EQ(calls_of("wget").size(), 1u);
    ASSERT_EQ(calls_of("chilli").size(), 1u);
    expect_trace_order(
        {"step stop_cron", calls_of("wget")[0], "step start_cron", calls_of("chilli")[0]});

    dnsmasq_test::set_all({{"hotss_enable", "0"}});
    // A mark of 0 left by the provider's start would make the next start switch the portal off
    // along with the provider. Nothing would be launched then, and the check for one chilli call
    // would fail.
    nvram_unset("chilli_def_enable");
    clear_trace();
    start_chilli();
    ASSERT_EQ(calls_of("chilli").size(), 1u);
    for (const std::string &line : sandbox_trace_all())
        EXPECT_EQ(line.find("cron"), std::string::npos) << line;
}

// ---- Registration ---------------------------------------------------------------------

struct registration_case {
    const char *what;
    settings values;
    const char *key; // hotss_remotekey afterwards
    bool called;
    bool no_port_mac; // no MAC to fall back on but the stored text
};

TEST(ChilliRegistration, KeyFromTheLanMacAndOneCallUntilAKeyIsStored) {
    // The mac parameter is wl0_hwaddr with its colons turned into dashes, while the key is worked
    // out from et0macaddr_safe. The loop gives the two addresses different last bytes, 66 and 55,
    // so taking the wrong one shows in the result. The key is left off the end here and added for
    // each case.
    const std::string wget_line =
        "wget -q -O /dev/null "
        "http://register.hotspot.example/up.php?mac=00-11-22-33-44-66&operator=op7&location=loc3"
        "&remotekey=";
    // Only the length decides whether a stored key counts: abcdefghijkl has twelve characters, so
    // it stays and no call is made, while 12345 is replaced. The first two rows end with the same
    // key because it is derived from the MAC and not drawn at random, so a router that registers
    // again sends the same key.
    const registration_case cases[] = {
        {"no key yet", {{"hotss_remotekey", ""}}, "862820460627", true, false},
        {"a key of another length", {{"hotss_remotekey", "12345"}}, "862820460627", true, false},
        {"any twelve characters",
         {{"hotss_remotekey", "abcdefghijkl"}},
         "abcdefghijkl",
         false,
         false},
        {"the LAN MAC with the ports swapped",
         {{"hotss_remotekey", ""}, {"et0macaddr_safe", "02:AA:BB:CC:DD:0D"}, {"port_swap", "1"}},
         "923341782738",
         true,
         false},
        {"no LAN MAC: the stored text as it is",
         {{"hotss_remotekey", ""}, {"et0macaddr_safe", "lan-mac-unknown"}},
         "855444880308",
         true,
         true},
    };
    stand_in_at("/usr/bin/wget");
    for (const registration_case &c : cases) {
        SCOPED_TRACE(c.what);
        router_settings(with(provider, {{"et0macaddr_safe", "00:11:22:33:44:55"},
                                        {"wl0_hwaddr", "00:11:22:33:44:66"}}));
        // The row's values go on last so that they replace the provider's stored key and, where
        // given, the LAN MAC set just above.
        dnsmasq_test::set_all(c.values);
        // Only the last row asks for this, so no later row of the table runs without the
        // interface.
        if (c.no_port_mac) run_capture({"ip", "link", "del", "ixp0"});
        clear_trace();
        start_chilli();
        EXPECT_EQ(nvram_safe_get("hotss_remotekey"), c.key);
        const std::vector<std::string> calls = calls_of("wget");
        if (c.called)
            EXPECT_EQ(calls, std::vector<std::string>{wget_line + c.key});
        else
            EXPECT_TRUE(calls.empty());
    }
}

TEST(ChilliRegistration, ValuesCannotChangeTheCall) {
    stand_in_at("/usr/bin/wget");
    router_settings(with(provider, {{"hotss_remotekey", ""},
                                    {"wl0_hwaddr", "00:11 -O /etc/passwd"},
                                    {"hotss_operatorid", "op 1&x=$(touch /tmp/pwned)"},
                                    {"hotss_locationid", "l'oc\";reboot"}}));
    clear_trace();
    start_chilli();
    const std::vector<std::string> calls = calls_of("wget");
    ASSERT_EQ(calls.size(), 1u);
    // Colons become dashes first and the rest is percent-encoded: a space gives %20, a slash %2F
    // and an ampersand %26. The operator id "op 1&x=" thus arrives as op%201%26x%3D, one value
    // instead of a second parameter, and the blanks in the MAC cannot split the URL into further
    // wget options.
    EXPECT_NE(calls[0].find("?mac=00-11%20-O%20%2Fetc%2Fpasswd&operator=op%201%26x%3D%24%28touch"
                            "%20%2Ftmp%2Fpwned%29&location=l%27oc%22%3Breboot&remotekey="),
              std::string::npos)
        << calls[0];
    EXPECT_FALSE(f_exists("/tmp/pwned"));
}

// The call as a real web server receives it, from the host's wget and from
// busybox's (the device's /usr/bin/wget); nothing lands in the working directory.
TEST(ChilliRegistration, ProviderReceivesTheQueryAsSent) {
    // The order matters: the first pass uses the wget that is already installed, and the second
    // replaces /usr/bin/wget, which the loop does not undo. Passing "$@" in quotes keeps each
    // argument whole on its way to busybox.
    const char *const clients[] = {"", "exec busybox wget \"$@\""};
    const std::string query = "mac=00-11-22-33-44-66&operator=op%201%26x&location=loc3&remotekey=";
    write_text("/tmp/www/up.php", "");
    // The server runs this script for every .php request. CGI hands over QUERY_STRING undecoded,
    // so the file shows the encoding as it was sent. Because the script appends, a repeated
    // request would appear as a second line and break the comparison of the whole file.
    write_text("/tmp/record",
               "#!/bin/sh\necho \"$QUERY_STRING\" >> /tmp/queries\n"
               "printf 'Content-Type: text/plain\\r\\n\\r\\nok\\n'\n",
               0755);
    write_text("/tmp/httpd.conf", "*.php:/tmp/record\n");
    // The registration URL names no port, so the server has to listen on 80, the default for http.
    // It puts itself in the background, which lets run_capture return.
    ASSERT_EQ(run_capture({"busybox", "httpd", "-p", "127.0.0.1:80", "-h", "/tmp/www", "-c",
                           "/tmp/httpd.conf"})
                  .status,
              0);
    write_text("/etc/hosts", read_text("/etc/hosts") + "127.0.0.1 register.hotspot.example\n");
    ASSERT_EQ(mkdir("/tmp/work", 0755), 0);
    // Commands started from here inherit this empty directory. Should wget save the reply under
    // its default name instead of sending it to /dev/null, the listing at the end of each pass
    // would show the file.
    ASSERT_EQ(chdir("/tmp/work"), 0);
    for (const char *client : clients) {
        SCOPED_TRACE(*client ? "busybox wget" : "the host's wget");
        if (*client) stand_in_at("/usr/bin/wget", client);
        router_settings(with(provider, {{"hotss_remotekey", ""},
                                        {"et0macaddr_safe", "00:11:22:33:44:55"},
                                        {"wl0_hwaddr", "00:11:22:33:44:66"},
                                        {"hotss_operatorid", "op 1&x"}}));
        // Removes the line that the previous client's request left, as the comparison below
        // expects exactly one.
        unlink("/tmp/queries");
        start_chilli();
        EXPECT_EQ(read_text("/tmp/queries"), query + nvram_safe_get("hotss_remotekey") + "\n");
        EXPECT_EQ(run_capture({"ls", "-A", "/tmp/work"}).out, "");
    }
}

// The firewall build restarts the portal while it holds its lock: a
// registration that never answers is cut short well before other builds
// would take the lock over.
TEST(ChilliRegistration, SilentServerDoesNotHoldTheFirewallLock) {
    // The sleep plays a server that accepts the call and never answers. With exec it takes over
    // the shell's own process, so ending that process leaves no sleeping child behind.
    stand_in_at("/usr/bin/wget", "exec sleep 60");
    router_settings(with(provider, {{"hotss_remotekey", ""}}));
    clear_trace();
    // The steady clock is not moved by changes to the system time, so the measured span is real.
    // The limit of 11 seconds covers the whole firewall build, the abandoned registration
    // included, and lies far below the 60 seconds of the sleep.
    const auto began = std::chrono::steady_clock::now();
    run_result r = run_capture({"/sbin/service", "firewall", "start"});
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_LT(took, std::chrono::seconds(11));
    EXPECT_FALSE(f_exists("/tmp/.fw_lock"));
    EXPECT_EQ(calls_of("wget").size(), 1u);
    EXPECT_EQ(calls_of("chilli").size(), 1u) << "the portal starts all the same";
}

// ---- Launch, reload and stop ------------------------------------------------------------

TEST(ChilliLaunch, StateDirectoryAndEnvironment) {
    // This fake daemon writes down its environment as well as its arguments, because the state
    // directory is passed both ways, as CHILLISTATEDIR and as --statedir. Its directory goes to
    // the front of PATH before the start, so it is found ahead of any other chilli.
    write_text("/tmp/bin/chilli", "#!/bin/sh\necho \"$CHILLISTATEDIR $*\" > /tmp/chilli-run\n",
               0755);
    setenv("PATH", ("/tmp/bin:" + std::string(getenv("PATH"))).c_str(), 1);
    router_settings(plain);
    start_chilli();
    EXPECT_EQ(read_text("/tmp/chilli-run"),
              "/var/run/chilli1 --statedir=/var/run/chilli1 "
              "--pidfile=/var/run/chilli1/chilli.pid -c /tmp/chilli/chilli.conf\n");
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link to a directory would not pass the next
    // check.
    ASSERT_EQ(lstat("/var/run/chilli1", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(logged("chillispot", "successfully started"), 1);
}

// The file follows the mode, not what an earlier run left behind.
TEST(ChilliLaunch, ConfigurationOfTheModeEvenWithTheOtherModesFileLeft) {
    router_settings(plain);
    write_text("/tmp/chilli/hotss.conf", "radiusserver1 left.over\n");
    clear_trace();
    start_chilli();
    EXPECT_EQ(calls_of("chilli"),
              std::vector<std::string>{"chilli --statedir=/var/run/chilli1 "
                                       "--pidfile=/var/run/chilli1/chilli.pid -c "
                                       "/tmp/chilli/chilli.conf"});
    EXPECT_FALSE(f_exists("/tmp/chilli/hotss.conf"));
    EXPECT_EQ(logged("hotspot-provider", "successfully started", 0), 0);

    // The provider's settings are laid over the plain ones, which all stay in place.
    // hotss_enable=1 alone therefore has to be enough to select the provider's file.
    dnsmasq_test::set_all(provider);
    clear_trace();
    start_chilli();
    ASSERT_EQ(calls_of("chilli").size(), 1u);
    EXPECT_NE(calls_of("chilli")[0].find("-c /tmp/chilli/hotss.conf"), std::string::npos);
    // The provider's own start line comes with the provider's file only.
    EXPECT_EQ(logged("hotspot-provider", "successfully started"), 1);
}

TEST(ChilliLaunch, RunningDaemonIsReloadedNotStartedTwice) {
    router_settings(plain);
    pid_t daemon = start_named_process("fake-chilli", "chilli", "chilli");
    clear_trace();
    start_chilli();
    // SIGHUP ends a process that does not handle it, so the way the fake daemon dies tells which
    // signal it was sent. The configuration must also have been written anew, as a reload would
    // otherwise bring nothing.
    EXPECT_EQ(ended_by_signal(daemon, 3000), SIGHUP);
    EXPECT_TRUE(calls_of("chilli").empty());
    EXPECT_EQ(logged("chilli", "config reloaded"), 1);
    EXPECT_NE(read_text(chilli_plain_conf).find("dhcpif wlan0\n"), std::string::npos);
}

TEST(ChilliLaunch, DaemonOfTheOtherModeIsReplaced) {
    router_settings(provider);
    start_chilli();
    // The start above leaves the provider's files in place, and this process then plays the daemon
    // that belongs to them. The configuration file is chosen on the command line with -c, so a
    // change of mode calls for SIGTERM and a fresh launch where the same mode gets by with SIGHUP.
    pid_t daemon = start_named_process("fake-chilli", "chilli", "chilli");
    nvram_seti("hotss_enable", 0);
    nvram_unset("chilli_def_enable"); // as if the user had switched the portal on
    clear_trace();
    start_chilli();
    EXPECT_EQ(ended_by_signal(daemon, 3000), SIGTERM);
    ASSERT_EQ(calls_of("chilli").size(), 1u);
    EXPECT_NE(calls_of("chilli")[0].find("-c /tmp/chilli/chilli.conf"), std::string::npos);
}

TEST(ChilliStop, RemovesTheFilesOnlyWhenADaemonRan) {
    router_settings(plain);
    start_chilli();
    stop_chilli(); // the stand-in has exited: nothing to stop
    for (const char *f : {chilli_ipup, chilli_ipdown, chilli_plain_conf})
        EXPECT_TRUE(f_exists(f)) << f;

    pid_t daemon = start_named_process("fake-chilli", "chilli", "chilli");
    // The file gives the state directory some content, so it cannot be removed as an empty one. It
    // also names process 1 and not the fake daemon, which must receive the SIGTERM nevertheless.
    write_text("/var/run/chilli1/chilli.pid", "1\n");
    stop_chilli();
    EXPECT_EQ(ended_by_signal(daemon, 3000), SIGTERM);
    for (const char *f : {chilli_ipup, chilli_ipdown, chilli_plain_conf, "/var/run/chilli1"})
        EXPECT_FALSE(f_exists(f)) << f;
    EXPECT_TRUE(f_exists(chilli_users)) << "only the daemon's files go";
}

// ---- Files -------------------------------------------------------------------------------

TEST(ChilliFiles, SecretsAreReadableByRootAloneAndScriptsExecutable) {
    struct file_mode {
        const char *path;
        unsigned mode;
    };
    const file_mode common[] = {{"/tmp/chilli", 0700}, {chilli_ipup, 0700}, {chilli_ipdown, 0700}};
    // The provider mode has no separate user list to check, so its row names the configuration
    // file twice to fill both places. The plain row sets a user so that the list has a password in
    // it.
    const struct {
        settings values;
        file_mode conf, users;
    } modes[] = {
        {with(plain, {{"fon_userlist", "alice=pw1"}}),
         {chilli_plain_conf, 0600},
         {chilli_users, 0600}},
        {provider, {chilli_provider_conf, 0600}, {chilli_provider_conf, 0600}},
    };
    for (const auto &m : modes) {
        router_settings(m.values);
        // The mode given when opening a file applies only if the file is created, so an existing
        // file keeps its old one unless it is replaced or changed explicitly. The 0666 here brings
        // out that case.
        write_text("/tmp/chilli/ip-up.sh", "", 0666); // an old file's mode does not stay
        start_chilli();
        std::vector<file_mode> files(std::begin(common), std::end(common));
        files.push_back(m.conf);
        files.push_back(m.users);
        for (const file_mode &f : files) {
            struct stat st {};
            ASSERT_EQ(lstat(f.path, &st), 0) << f.path;
            // The mask 07777 takes in the setuid, setgid and sticky bits, so an extra special bit
            // fails the test as well as a wrong permission.
            EXPECT_EQ(st.st_mode & 07777, f.mode) << f.path;
        }
    }
}

TEST(ChilliFiles, PlantedLinksAreNotFollowed) {
    router_settings(plain);
    write_text("/tmp/elsewhere/keep", "x");
    // The link stands where the portal's directory belongs. The start has to put a real directory
    // in its place; writing through the link would create chilli.conf in /tmp/elsewhere.
    ASSERT_EQ(symlink("/tmp/elsewhere", "/tmp/chilli"), 0);
    start_chilli();
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/chilli", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(f_exists("/tmp/elsewhere/chilli.conf"));
    EXPECT_TRUE(f_exists(chilli_plain_conf));
}

TEST(ChilliFiles, UsersConnectionScriptsAreCreatedOnceAndThenLeftAlone) {
    router_settings(with(plain, {{"jffs_mounted", "1"}}));
    write_text("/jffs/etc/chilli/con-up.sh", "#!/bin/sh\nlogger up\n", 0755);
    start_chilli();
    EXPECT_EQ(read_text("/jffs/etc/chilli/con-up.sh"), "#!/bin/sh\nlogger up\n");
    EXPECT_EQ(read_text("/jffs/etc/chilli/con-down.sh"), "#!/bin/sh\n");
    struct stat st {};
    ASSERT_EQ(stat("/jffs/etc/chilli/con-up.sh", &st), 0);
    // The user's text survives, but the mode does not: the script was written with 0755 and has to
    // come out as 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ChilliFiles, FreeTextIsStoredBackWithoutCarriageReturns) {
    router_settings(with(plain, {{"chilli_additional", "a 1\r\nb 2\r\n"}}));
    start_chilli();
    EXPECT_EQ(nvram_safe_get("chilli_additional"), "a 1\nb 2\n");
    const std::string conf = read_text(chilli_plain_conf);
    // The free text ends the configuration file. Each of its two lines shrinks from five
    // characters to four when the carriage return goes, so the last 8 characters are the whole
    // text.
    EXPECT_EQ(conf.substr(conf.size() - 8), "a 1\nb 2\n");
}

// ---- Values that must not change a line -----------------------------------------------------

struct hostile_case {
    const char *key, *value;
    const char *absent; // a text that must appear in no file
};

// Each value would add a line, a word of a command or a rule for another
// interface; its line is left out and the setting named in the log, the
// rest is written.
TEST(ChilliHostileSettings, LinesAreLeftOutAndTheSettingNamed) {
    const hostile_case cases[] = {
        {"chilli_radius", "192.0.2.5\nradiusserver2 evil.example", "evil.example"},
        {"chilli_url", "https://portal.example\rdhcpif eth9", "eth9"},
        {"chilli_uamdomain", ".a.example\nuamallowed 0.0.0.0/0", "0.0.0.0/0"},
        {"chilli_radiusnasid", "nas-id\nlocalusers /etc/shadow", "/etc/shadow"},
        {"chilli_macpasswd", "pw\nuamanydns", "macpasswd"},
        {"chilli_interface", "wlan0 -j ACCEPT", "-i wlan0 -j"},
        {"chilli_interface", "+", "-i +"},
        {"chilli_interface", "wlan0;reboot", "reboot"},
        {"chilli_interface", "../../../../etc", "/etc/rp_filter"},
        {"wan_ifname", "ixp0 -j ACCEPT", "-o ixp0"},
        {"fon_userlist", "alice=pw1\nmallory:x", "mallory"},
        {"chilli_dns1", "9.9.9.9 -j", "9.9.9.9 -j"},
        {"chilli_dns1", "010.0.0.1", "010.0.0.1"},
    };
    for (const hostile_case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // MAC login is switched on in every row so that the chilli_macpasswd row has a line to
        // lose. The row's own setting replaces the value that plain gives for the same key.
        router_settings(with(plain, {{"chilli_macauth", "1"}, {c.key, c.value}}));
        run_capture({"rm", "-rf", "/tmp/chilli"});
        // The log grows over all rows, so both log checks start at this position. Otherwise an
        // earlier row with the same key, such as chilli_interface, could satisfy the check for the
        // name.
        const size_t mark = sandbox_log().size();
        start_chilli();
        for (const char *f : {chilli_ipup, chilli_ipdown, chilli_plain_conf, chilli_users})
            EXPECT_EQ(read_text(f).find(c.absent), std::string::npos) << f << "\n" << read_text(f);
        // An empty or missing file would pass the search for the absent text, so this makes sure
        // the configuration was still written with its other lines.
        EXPECT_NE(read_text(chilli_plain_conf).find("ipup /tmp/chilli/ip-up.sh\n"),
                  std::string::npos);
        // Calling rfind with position 0 tests for a prefix. The WAN's interface name is reported
        // under the word WAN, all other settings under their own key.
        const std::string named = std::string(c.key).rfind("wan_", 0) == 0 ? "WAN" : c.key;
        EXPECT_TRUE(wait_log_contains_after(mark, "]: " + named)) << sandbox_log();
        const std::string first_line =
            std::string(c.value).substr(0, std::string(c.value).find_first_of("\r\n"));
        EXPECT_EQ(sandbox_log().find(first_line, mark), std::string::npos)
            << "values are not logged";
    }
}

} // namespace
