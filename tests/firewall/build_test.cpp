// The firewall build: the whole rule file for a baseline router, loaded for
// real; the lock; bad settings; kernel tunings and the dependent steps.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "firewall/firewall.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/golden.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

class FirewallBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_settings();
        baseline_interfaces();
    }
};

} // namespace

TEST_F(FirewallBuild, BaselineGoldenLoadsForReal) {
    const std::string text = build_rules();
    expect_golden("firewall", "baseline.ipt", text);
    std::string errors;
    EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
    // The kernel holds the rules now.
    run_result saved = run_capture({"iptables-save"});
    EXPECT_NE(saved.out.find("-A INPUT -i br0 -m state --state NEW -j ACCEPT"), std::string::npos);
    EXPECT_NE(saved.out.find("-A POSTROUTING -s 192.168.1.0/24 -o eth1 -j SNAT --to-source "
                             "203.0.113.2"),
              std::string::npos)
        << saved.out;
    // The file as written holds TRIGGER, which this kernel lacks: the build's
    // own load fails, and says so.
    EXPECT_TRUE(wait_log_contains("iptables-restore /tmp/.ipt failed (status"));
}

TEST_F(FirewallBuild, LoggingGoldenLoadsForReal) {
    set_all({{"log_enable", "1"},
             {"log_level", "2"},
             {"log_accepted", "1"},
             {"log_dropped", "1"},
             {"log_rejected", "1"},
             {"filter_invalid", "1"}});
    const std::string text = build_rules();
    expect_golden("firewall", "baseline_logging.ipt", text);
    std::string errors;
    EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
}

TEST_F(FirewallBuild, LogLevelDecidesTargetsAndChains) {
    // Level 1: drops and rejects are logged, accepts are plain; the logaccept
    // chain is still declared and filled.
    set_all({{"log_enable", "1"}, {"log_level", "1"}});
    std::string text = build_rules();
    EXPECT_EQ(lines_with(text, ":logaccept - [0:0]").size(), 1u);
    EXPECT_EQ(lines_with(text, "-A logaccept -j ACCEPT").size(), 1u);
    EXPECT_EQ(lines_with(text, "-A INPUT -j logdrop").size(), 1u);
    EXPECT_EQ(lines_with(text, "-j logaccept").size(), 0u);
    EXPECT_EQ(load_for_real(text), 0);
    // Logging switched off (log_enable 0 whatever the level): plain targets
    // and no log chains.
    set_all({{"log_enable", "0"}, {"log_level", "2"}});
    text = build_rules();
    EXPECT_TRUE(lines_with(text, "logdrop").empty());
    EXPECT_TRUE(lines_with(text, "logaccept").empty());
    EXPECT_EQ(lines_with(text, "-A INPUT -j DROP").size(), 1u);
    // The restriction chains are always declared.
    EXPECT_EQ(lines_with(text, ":grp_20 - [0:0]").size(), 1u);
    EXPECT_EQ(lines_with(text, ":advgrp_1 - [0:0]").size(), 1u);
}

TEST_F(FirewallBuild, FilterOffLocksManagementPorts) {
    set_all({{"filter", "off"}});
    const std::string text = build_rules();
    for (const char *rule : {"-A INPUT -p tcp -i eth1 --dport 8080 -j DROP",
                             "-A INPUT -p tcp -i eth1 --dport 80 -j DROP",
                             "-A INPUT -p tcp -i eth1 --dport 443 -j DROP",
                             "-A INPUT -p tcp -i eth1 --dport 69 -j DROP",
                             "-A INPUT -i eth1 -p tcp --dport 22 -j DROP",
                             "-A INPUT -p tcp -i eth1 --dport 23 -j DROP"})
        EXPECT_EQ(lines_with(text, rule).size(), 1u) << rule;
    // No protected INPUT chain, but the FORWARD chain is built (without its final drop).
    EXPECT_TRUE(lines_with(text, "-A INPUT -j DROP").empty());
    EXPECT_EQ(lines_with(text, "-A FORWARD -j lan2wan").size(), 1u);
    EXPECT_TRUE(lines_with(text, "-A FORWARD -j DROP").empty());
    EXPECT_EQ(load_for_real(text), 0);
}

TEST_F(FirewallBuild, InactiveWanKeepsWanPortOutOfLan) {
    // The WAN has no address: only DNS redirection in nat, untracked input
    // but on the WAN port, the own networks let in, the router closed to the
    // WAN port, and nothing forwarded from it.
    set_all({{"dns_redirect", "1"}});
    run_capture({"ip", "addr", "flush", "dev", "eth1"});
    run_capture({"ip", "link", "add", "br1", "type", "bridge"});
    const std::string text = build_rules();
    EXPECT_EQ(lines_with(text, "-A PREROUTING").size(), 2u) << text;
    EXPECT_EQ(
        lines_with(text, "-A PREROUTING -i br0 -p udp --dport 53 -j DNAT --to 192.168.1.1").size(),
        1u);
    EXPECT_TRUE(lines_with(text, "POSTROUTING -").empty());
    for (const char *rule :
         {"-A INPUT -i lo -j ACCEPT", "-A INPUT -i br0 -j ACCEPT", "-A INPUT -i br1 -j ACCEPT",
          "-A INPUT -i eth1 -p udp --sport 67 --dport 68 -j ACCEPT"})
        EXPECT_EQ(lines_with(text, rule).size(), 1u) << rule;
    const std::vector<std::string> input = lines_with(text, "-A INPUT");
    ASSERT_FALSE(input.empty());
    EXPECT_EQ(input.back(), "-A INPUT -j DROP");
    EXPECT_EQ(lines_with(text, "-A FORWARD").size(), 2u); // the mangle MSS clamp and the drop
    EXPECT_EQ(lines_with(text, "-A FORWARD -i eth1 -j DROP").size(), 1u);
    EXPECT_EQ(load_for_real(text), 0);
    run_result raw = run_capture({"iptables", "-t", "raw", "-S", "PREROUTING"});
    EXPECT_NE(raw.out.find("-A PREROUTING -i eth1 -j ACCEPT\n-A PREROUTING -j NOTRACK"),
              std::string::npos)
        << raw.out;
    // Once the WAN has its address again, the build takes both away.
    run_capture({"ip", "addr", "add", "203.0.113.2/24", "dev", "eth1"});
    build_rules();
    raw = run_capture({"iptables", "-t", "raw", "-S", "PREROUTING"});
    EXPECT_EQ(raw.out, "-P PREROUTING ACCEPT\n");
}

TEST_F(FirewallBuild, RuleFileReplacesWhateverIsThere) {
    // What another process planted at the rule file's path neither stops the
    // build nor is written through: a link is replaced (its target
    // untouched), a directory moved aside.
    struct row {
        const char *what;
        void (*plant)();
    };
    const row rows[] = {
        {"link",
         [] {
             write_text("/tmp/victim", "keep\n", 0644);
             ASSERT_EQ(symlink("/tmp/victim", ipt_path), 0);
         }},
        {"directory",
         [] {
             ASSERT_EQ(mkdir(ipt_path, 0755), 0);
             write_text(std::string(ipt_path) + "/inside", "x");
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        run_capture({"rm", "-rf", ipt_path, "/tmp/victim"});
        r.plant();
        run_capture({"iptables", "-t", "mangle", "-F"});
        build_rules();
        struct stat st {};
        ASSERT_EQ(lstat(ipt_path, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(read_text(ipt_path).rfind("*mangle\n", 0), 0u);
        if (f_exists("/tmp/victim")) {
            EXPECT_EQ(read_text("/tmp/victim"), "keep\n");
        }
        // It was loaded, as far as this kernel goes: the mangle table before
        // the first rule it lacks.
        EXPECT_NE(run_capture({"iptables", "-t", "mangle", "-S", "FORWARD"}).out.find("TCPMSS"),
                  std::string::npos);
    }
    EXPECT_TRUE(wait_log_contains("a directory was in the way of /tmp/.ipt, moved to /tmp/.ipt."));
}

TEST_F(FirewallBuild, BuildWaitsForHeldLock) {
    write_text(fw_lock_path, "L", 0600);
    auto t0 = std::chrono::steady_clock::now();
    pid_t build = -1;
    ASSERT_EQ(_evalpid({"/sbin/service", "firewall", "start"}, ">/dev/null", 0, &build), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(f_exists(ipt_path)); // still waiting
    unlink(fw_lock_path);
    int status = 0;
    waitpid(build, &status, 0);
    double took = seconds_since(t0);
    EXPECT_GT(took, 2.4);
    EXPECT_LT(took, 6.0);
    EXPECT_TRUE(f_exists(ipt_path));
    EXPECT_FALSE(f_exists(fw_lock_path)); // released at the end
}

TEST(FirewallLock, TakesAndReleases) {
    lock_firewall();
    EXPECT_EQ(read_text(fw_lock_path), "L");
    unlock_firewall();
    EXPECT_FALSE(f_exists(fw_lock_path));
}

TEST(FirewallLock, TakesOverAfterElevenTries) {
    // A stale lock, planted as a link: after 11 tries a second apart the lock
    // is taken over, as a plain file; the link's target is untouched.
    write_text("/tmp/victim", "keep", 0644);
    ASSERT_EQ(symlink("/tmp/victim", fw_lock_path), 0);
    auto t0 = std::chrono::steady_clock::now();
    lock_firewall();
    double took = seconds_since(t0);
    EXPECT_GT(took, 9.5);
    EXPECT_LT(took, 13.0);
    struct stat st {};
    ASSERT_EQ(lstat(fw_lock_path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(read_text(fw_lock_path), "L");
    EXPECT_EQ(read_text("/tmp/victim"), "keep");
}

TEST_F(FirewallBuild, ConcurrentBuildsWriteOneIntactFile) {
    const std::string single = build_rules();
    ASSERT_FALSE(single.empty());
    unlink(ipt_path);
    pid_t pids[2];
    for (pid_t &p : pids)
        ASSERT_EQ(_evalpid({"/sbin/service", "firewall", "start"}, ">/dev/null", 0, &p), 0);
    for (pid_t p : pids) {
        int status = 0;
        waitpid(p, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
    }
    EXPECT_EQ(read_text(ipt_path), single);
    EXPECT_FALSE(f_exists(fw_lock_path));
}

TEST_F(FirewallBuild, BadSettingsCostOnlyTheirEntry) {
    struct row {
        setting_list settings;
        const char *absent;       // text no line may hold
        const char *logged;       // the left-out message names this
        const char *present = ""; // a good entry beside the bad one
    };
    const std::string inject = "\n-A INPUT -j ACCEPT";
    const row rows[] = {
        {{{"forward_spec", "web:on:tcp::192.168.1.5:80 ok:on:tcp:2222>192.168.1.6:22"}},
         "192.168.1.5",
         "forward_spec: entry \"web:on:tcp::192.168.1.5:80\"",
         "192.168.1.6"},
        {{{"forward_spec", "web:on:tcp:8o>192.168.1.5:80 ok:on:tcp:2222>192.168.1.6:22"}},
         "192.168.1.5",
         "forward_spec: entry \"web:on:tcp:8o>192.168.1.5:80\"",
         "192.168.1.6"},
        {{{"forward_spec",
           "web:on:tcp:80>192.168.1.5:80" + inject + " ok:on:tcp:2222>192.168.1.6:22"}},
         "192.168.1.5",
         "forward_spec: entry \"web:on:tcp:80>192.168.1.5:80?-A\"",
         "192.168.1.6"},
        {{{"forward_port", "r:on:tcp:2000:1000>7 ok:on:udp:3000:3001>192.168.1.6"}},
         "2000:1000",
         "forward_port: entry \"r:on:tcp:2000:1000>7\"",
         "192.168.1.6"},
        {{{"lan_netmask", "255.0.255.0"}}, "-s 192.168.1.1/", "lan_ipaddr/lan_netmask"},
        {{{"static_route", "10.9.0.0:255.0.255.0:192.168.1.2:1:0:1 ok"}},
         "10.9.0.0",
         "static_route: entry"},
        {{{"remote_management", "1"}, {"http_wanport", "8080" + inject}},
         "--dport 8080",
         "http_wanport: entry \"8080?-A INPUT -j ACCEPT\""},
        {{{"remote_management", "1"}, {"remote_ip_any", "0"}, {"remote_ip", "192.0.2.10 abc"}},
         "DNAT --to-destination 192.168.1.1:80",
         "remote_ip: entry \"192.0.2.10 abc\""},
        {{{"no_firewall_if", "eth9" + inject}}, "eth9", "no_firewall_if: entry \"eth9?-A\""},
        {{{"dtag_vlan8", "1"},
          {"wan_vdsl", "1"},
          {"tvnicfrom", "eth2" + inject},
          {"tvnicaddr", "10.1.1.1"}},
         "eth2",
         "tvnicfrom"},
        {{{"openvpn_enable", "1"}, {"openvpn_proto", "udp"}, {"openvpn_port", "abc"}},
         "--dport abc",
         "openvpn_port: entry \"abc\""},
        {{{"filter_port", "tcp:0:80 udp:5000:5001"}},
         "--dport 0:80",
         "filter_port: entry \"tcp:0:80\"",
         "--dport 5000:5001"},
        {{{"port_trigger", "g:on:tcp:6000:60x0:7000:7010"}}, "60x0", "port_trigger: entry"},
        {{{"dmz_enable", "1"}, {"dmz_ipaddr", "300"}},
         "192.168.1.300",
         "dmz_ipaddr: entry \"300\""},
        {{{"forward_ip", "a:on:203.0.113.300:192.168.1.9"}}, "192.168.1.9", "forward_ip: entry"},
        {{{"upnp_enable", "1"}, {"forward_port0", "80x>192.168.1.20:80:tcp:on:web"}},
         "192.168.1.20",
         "forward_port0: entry"},
        {{{"lan_ipaddr", "192.168.1"}}, "xxx.xxx.xxx", "lan_ipaddr: entry \"192.168.1\""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.logged);
        baseline_settings();
        for (const char *k : {"forward_spec", "forward_port", "static_route", "no_firewall_if",
                              "dtag_vlan8", "openvpn_enable", "filter_port", "port_trigger",
                              "dmz_enable", "forward_ip", "forward_port0"})
            nvram_set(k, "");
        set_all(r.settings);
        const std::string text = build_rules();
        EXPECT_TRUE(lines_with(text, r.absent).empty()) << r.absent;
        EXPECT_EQ(lines_with(text, "-A INPUT -j ACCEPT").size(), 0u);
        std::string errors;
        EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
        EXPECT_TRUE(wait_log_contains(r.logged));
        // The rest is written: the good entries and the closing rules.
        EXPECT_EQ(lines_with(text, "-A INPUT -j DROP").size(), 1u);
        EXPECT_EQ(lines_with(text, "COMMIT").size(), 3u);
        if (*r.present) {
            EXPECT_FALSE(lines_with(text, r.present).empty()) << r.present;
        }
    }
}

TEST_F(FirewallBuild, KernelTuningsAndForwarding) {
    nvram_set("net.ipv4.tcp_fin_timeout", "33");
    writeprocsysnet("ipv4/ip_forward", "0");
    build_rules();
    struct row {
        const char *path, *value;
    };
    const row rows[] = {
        {"ipv4/tcp_fin_timeout", "33"},
        {"ipv4/tcp_keepalive_intvl", "30"},
        {"ipv4/tcp_keepalive_probes", "5"},
        {"ipv4/tcp_keepalive_time", "120"},
        {"ipv4/tcp_syn_retries", "3"},
        {"ipv4/tcp_rfc1337", "1"},
        {"ipv4/icmp_echo_ignore_broadcasts", "1"},
        {"ipv4/conf/all/arp_ignore", "1"},
        {"ipv4/conf/default/arp_ignore", "1"},
        {"ipv4/ip_forward", "1"},
        {"ipv4/conf/br0/loop", ""},
    };
    for (const row &r : rows) {
        const std::string path = std::string("/proc/sys/net/") + r.path;
        if (!*r.value) continue;
        EXPECT_EQ(trim(read_text(path)), r.value) << path;
    }
    // The defaults are stored, so later readers see them.
    EXPECT_EQ(nvram_safe_get("net.ipv4.tcp_keepalive_time"), "120");
    EXPECT_EQ(nvram_safe_get("net.ipv4.tcp_fin_timeout"), "33");
}

namespace {

// The names in `steps` appear in the order of `order` (each at most once).
void expect_in_order(const std::vector<std::string> &steps, const std::vector<std::string> &order) {
    size_t at = 0;
    for (const std::string &s : steps) {
        while (at < order.size() && order[at] != s)
            ++at;
        EXPECT_LT(at, order.size()) << s << " out of order";
        ++at;
    }
}

} // namespace

TEST_F(FirewallBuild, ScriptsAndRestartsInOrder) {
    // Every step that can be seen appends its name to one file.
    const std::string mark = "/tmp/steps";
    auto marker = [&](const char *name) {
        return "#!/bin/sh\necho " + std::string(name) + " >> " + mark + "\n";
    };
    write_text("/tmp/etc/config/a.prewall", marker("prewall"), 0755);
    write_text("/tmp/etc/config/a.firewall", marker("firewall"), 0755);
    write_text("/tmp/etc/config/a.wanup", marker("wanup"), 0755);
    write_text("/tmp/openvpncl_fw.sh", marker("openvpncl"), 0755);
    write_text("/tmp/openvpnsrv_fw.sh", marker("openvpnsrv"), 0755);
    write_text("/tmp/fwbin/wrtbwmon", marker("wrtbwmon"), 0755);
    setenv("PATH", ("/tmp/fwbin:" + std::string(getenv("PATH"))).c_str(), 1);
    set_all({{"openvpncl_enable", "1"},
             {"openvpn_enable", "1"},
             {"wd_enable", "1"},
             {"chilli_enable", "1"},
             {"pppoeserver_enabled", "1"}});
    build_rules();
    // The user-script runner's scripts appear once it is built; the rest always.
    std::vector<std::string> steps = split_words(read_text(mark), '\n');
    expect_in_order(steps, {"prewall", "firewall", "wanup", "openvpncl", "openvpnsrv", "wrtbwmon"});
    for (const char *s : {"openvpncl", "openvpnsrv", "wrtbwmon"})
        EXPECT_NE(std::find(steps.begin(), steps.end(), s), steps.end()) << s;
    // The user scripts' step and the dependent services, in their order;
    // QoS, with shaping off, starts the fast path.
    expect_trace_order({"step start_wanup", "step stop_wifidog", "step start_wifidog",
                        "step stop_chilli", "step start_chilli", "step stop_pppoeserver",
                        "step start_pppoeserver", "step start_sfe", "step stop_splashd",
                        "step start_splashd", "step start_sysctl_config", "step start_qos",
                        "step start_sfe"});
    EXPECT_FALSE(f_exists(fw_lock_path));

    // The stored script runs after the ".firewall" scripts and before the
    // ".wanup" ones, with PATH reset for it (and for what follows).
    unlink(mark.c_str());
    nvram_set("rc_firewall", "echo rc_firewall >> " + mark);
    build_rules();
    steps = split_words(read_text(mark), '\n');
    expect_in_order(steps,
                    {"prewall", "firewall", "rc_firewall", "wanup", "openvpncl", "openvpnsrv"});
    EXPECT_NE(std::find(steps.begin(), steps.end(), "rc_firewall"), steps.end());
    EXPECT_STREQ(getenv("PATH"), "/sbin:/bin:/usr/sbin:/usr/bin");
}

TEST_F(FirewallBuild, StopEmptiesTablesAndClearsAliases) {
    set_all({{"forward_ip", "srv:on:203.0.113.50:192.168.1.50"}});
    const std::string text = build_rules();
    ASSERT_EQ(load_for_real(text), 0);
    run_result addr = run_capture({"ip", "-4", "addr", "show", "dev", "eth1"});
    EXPECT_NE(addr.out.find("203.0.113.50/32"), std::string::npos) << addr.out;
    stop_firewall();
    EXPECT_EQ(run_capture({"iptables", "-S", "INPUT"}).out, "-P INPUT ACCEPT\n");
    EXPECT_EQ(run_capture({"iptables", "-t", "nat", "-S", "PREROUTING"}).out,
              "-P PREROUTING ACCEPT\n");
    addr = run_capture({"ip", "-4", "addr", "show", "dev", "eth1"});
    EXPECT_EQ(addr.out.find("203.0.113.50"), std::string::npos) << addr.out;
    EXPECT_NE(addr.out.find("203.0.113.2/24"), std::string::npos) << addr.out;
    EXPECT_FALSE(f_exists(fw_lock_path));
}

TEST_F(FirewallBuild, MangleTosAndMobileTtl) {
    set_all({{"filter_tos", "1"}, {"ipv6_enable", "1"}, {"wan_proto", "3g"}});
    const std::string text = build_rules();
    const std::string mangle = text.substr(0, text.find("*nat"));
    EXPECT_EQ(lines_with(mangle, "-A PREROUTING -i eth1 -j MARK --set-mark 0x100000").size(), 1u);
    EXPECT_EQ(lines_with(mangle, "-A POSTROUTING -o eth1 -j MARK --set-mark 0x100000").size(), 1u);
    EXPECT_EQ(
        lines_with(mangle, "-A POSTROUTING -m mark --mark 0x100000 -j TOS --set-tos 0x00").size(),
        1u);
    EXPECT_EQ(lines_with(mangle, "-I POSTROUTING -o eth1 -j TTL --ttl-set 65").size(), 1u);
    EXPECT_EQ(load_for_real(text), 0);
    // The IPv6 mirror of the TOS rule, once however often the build runs.
    build_rules();
    run_result r = run_capture({"ip6tables", "-t", "mangle", "-S", "POSTROUTING"});
    EXPECT_EQ(lines_with(r.out, "-j TOS").size(), 1u) << r.out;
}

TEST_F(FirewallBuild, VpnModulesFollowPptpPass) {
    clear_trace();
    build_rules();
    std::vector<std::string> trace = sandbox_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "insmod nf_conntrack_proto_gre"), trace.end());
    nvram_set("pptp_pass", "0");
    clear_trace();
    const std::string text = build_rules();
    trace = sandbox_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "rmmod nf_nat_pptp"), trace.end());
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "insmod nf_conntrack_proto_gre"), trace.end());
    EXPECT_EQ(lines_with(text, "-A FORWARD -o eth1 -p tcp --dport 1723 -j DROP").size(), 1u);
}

TEST_F(FirewallBuild, VpnModulesReloadOnlyWhenPptpPassChanges) {
    auto loads = [] {
        int n = 0;
        for (const std::string &line : sandbox_trace())
            n += line == "insmod nf_conntrack_pptp";
        return n;
    };
    nvram_set("pptp_pass", "1");
    clear_trace();
    build_rules();
    EXPECT_EQ(loads(), 1);
    clear_trace();
    build_rules();
    EXPECT_EQ(loads(), 0); // unchanged
    nvram_set("pptp_pass", "0");
    build_rules();
    nvram_set("pptp_pass", "1");
    clear_trace();
    build_rules();
    EXPECT_EQ(loads(), 1);
}

TEST_F(FirewallBuild, ModulesAlreadyLoadedRunNoLoader) {
    // A device whose modules stay loaded: the first build loads the set and
    // the modules its rules ask for, a later one runs no loader at all.
    ASSERT_EQ(run_capture({"/qz/lib/modules"}).status, 0);
    set_all({{"filter_tos", "1"}, {"block_loopback", "0"}});
    auto loads = [] {
        std::vector<std::string> out;
        for (const std::string &line : sandbox_trace())
            if (line.rfind("insmod ", 0) == 0) out.push_back(line);
        return out;
    };
    clear_trace();
    const std::string first = build_rules();
    const std::vector<std::string> loaded = loads();
    for (const char *m :
         {"insmod iptable_raw", "insmod ipt_ah", "insmod xt_DSCP", "insmod xt_pkttype"})
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), m), loaded.end()) << m;
    clear_trace();
    EXPECT_EQ(build_rules(), first);
    EXPECT_EQ(loads(), std::vector<std::string>{});
}
