// The portal's rule scripts run for real, as the daemon runs them: the shell
// gets DEV, NET and MASK in its environment and the rules reach this
// sandbox's netfilter. What ip-up.sh inserts (once, however often it runs),
// ip-down.sh removes; hostile values run nothing and change no rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "portal_support.h"
#include "services/chilli.h"

using namespace portal_test;

namespace {

using environment = std::map<std::string, std::string>;

const environment client_net = {{"DEV", "tun0"}, {"NET", "10.1.0.0"}, {"MASK", "255.255.255.0"}};

// The daemon runs the scripts with /bin/sh; the device's shell is busybox's.
const std::vector<std::vector<std::string>> shells = {{"busybox", "sh"}, {"/bin/sh"}};

run_result run_script(const std::vector<std::string> &shell, const char *script,
                      const environment &env) {
    std::vector<std::string> argv = shell;
    argv.push_back(script);
    return run_capture(argv, env);
}

int count_of(const std::string &text, const std::string &line) {
    int n = 0;
    for (const std::string &l : split_words(text, '\n'))
        n += l == line;
    return n;
}

struct mode_case {
    const char *what;
    settings values;
    std::vector<std::string> filter, nat; // what ip-up.sh adds, as iptables -S shows it
    const char *rp_filter_if;
};

const mode_case modes[] = {
    {"plain mode, source NAT to the WAN address",
     {{"chilli_enable", "1"}, {"chilli_interface", "wlan0"}},
     {"-A INPUT ! -s 10.1.0.0/24 -i wlan0 -j DROP", "-A INPUT -i tun0 -j ACCEPT",
      "-A FORWARD -i tun0 -j ACCEPT", "-A FORWARD -o tun0 -j ACCEPT"},
     {"-A POSTROUTING -s 10.1.0.0/24 -o ixp0 -j SNAT --to-source 198.51.100.2"},
     "wlan0"},
    {"provider mode with logging, no WAN",
     {{"chilli_enable", "1"},
      {"hotss_enable", "1"},
      {"hotss_interface", "wlan0"},
      {"hotss_remotekey", "123456789012"},
      {"wan_proto", "disabled"},
      {"log_enable", "1"},
      {"log_level", "2"}},
     {"-A INPUT ! -s 10.1.0.0/24 -i wlan0 -j logdrop", "-A INPUT -i tun0 -j logaccept",
      "-A FORWARD -i tun0 -j logaccept", "-A FORWARD -o tun0 -j logaccept"},
     {"-A POSTROUTING -s 10.1.0.0/24 -j MASQUERADE"},
     "wlan0"},
};

void prepare(const mode_case &m) {
    router_settings(m.values);
    add_port("wlan0");
    // The firewall's logging chains, which the targets name.
    for (const char *chain : {"logdrop", "logaccept"})
        run_capture({"iptables", "-N", chain});
    writeprocsysnet("ipv4/conf/wlan0/rp_filter", "0");
    start_chilli();
}

TEST(ChilliScripts, UpInsertsOnceAndDownRemovesWhatUpInserted) {
    for (const mode_case &m : modes) {
        for (const auto &shell : shells) {
            SCOPED_TRACE(std::string(m.what) + " under " + shell[0]);
            prepare(m);
            const std::string filter = rules("filter"), nat = rules("nat");
            for (int run = 0; run < 2; ++run) {
                run_result up = run_script(shell, chilli_ipup, client_net);
                EXPECT_EQ(up.status, 0) << up.err;
            }
            for (const std::string &rule : m.filter)
                EXPECT_EQ(count_of(rules("filter"), rule), 1) << rule << "\n" << rules("filter");
            for (const std::string &rule : m.nat)
                EXPECT_EQ(count_of(rules("nat"), rule), 1) << rule << "\n" << rules("nat");
            EXPECT_EQ(
                read_text(std::string("/proc/sys/net/ipv4/conf/") + m.rp_filter_if + "/rp_filter"),
                "1\n");

            run_result down = run_script(shell, chilli_ipdown, client_net);
            EXPECT_EQ(down.status, 0) << down.err;
            EXPECT_EQ(rules("filter"), filter);
            EXPECT_EQ(rules("nat"), nat);
        }
    }
}

// Values the daemon's environment could carry: each would run a command,
// add a word to an iptables command, or match every interface or address.
TEST(ChilliScripts, HostileEnvironmentRunsNothingAndChangesNoRule) {
    const environment cases[] = {
        {{"DEV", "tun0;touch /tmp/pwned"}},
        {{"DEV", "$(touch /tmp/pwned)"}},
        {{"DEV", "`touch /tmp/pwned`"}},
        {{"DEV", "tun0 -j DROP"}},
        {{"DEV", "+"}},
        {{"DEV", "tun+"}},
        {{"DEV", "*"}},
        {{"DEV", ""}},
        {{"DEV", ".."}},
        {{"DEV", "abcdefghijklmnop"}},
        {{"DEV", "tun0\n-j ACCEPT"}},
        {{"NET", "10.1.0.0;touch /tmp/pwned"}},
        {{"NET", "$(touch /tmp/pwned)"}},
        {{"NET", "10.1.0.0/0"}},
        {{"NET", "010.1.0.0"}},
        {{"NET", "10.1.0"}},
        {{"NET", "10.1.0.0.5"}},
        {{"NET", "256.1.0.0"}},
        {{"NET", "10..1.0"}},
        {{"NET", "*"}},
        {{"NET", ""}},
        {{"MASK", "255.255.255.0 -j ACCEPT"}},
        {{"MASK", "`touch /tmp/pwned`"}},
        {{"MASK", "255.255.255.0.0"}},
    };
    prepare(modes[0]);
    const std::string filter = rules("filter"), nat = rules("nat");
    for (const environment &hostile : cases) {
        environment env = client_net;
        for (const auto &[key, value] : hostile)
            env[key] = value;
        for (const auto &shell : shells) {
            for (const char *script : {chilli_ipup, chilli_ipdown}) {
                SCOPED_TRACE(hostile.begin()->first + "=" + hostile.begin()->second + " " + script +
                             " under " + shell[0]);
                run_result r = run_script(shell, script, env);
                EXPECT_NE(r.status, 0);
                EXPECT_FALSE(f_exists("/tmp/pwned"));
                EXPECT_EQ(rules("filter"), filter);
                EXPECT_EQ(rules("nat"), nat);
            }
        }
    }
    // The control case: the same scripts do change the rules with sound values.
    EXPECT_EQ(run_script(shells[0], chilli_ipup, client_net).status, 0);
    EXPECT_NE(rules("filter"), filter);
}

} // namespace
