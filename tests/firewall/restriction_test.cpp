// Access restrictions in the firewall build: the main rule shapes as golden
// files (the rules' chains, /tmp/.rule and /tmp/crontab), each rule file
// loaded for real; the timed rules and their cron lines, checked by Debian's
// cron; bad entries that cost only themselves.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/golden.h"

namespace {

// The restriction part of a rule file: the lan2wan jumps and the rules'
// chains, with the two files the step writes.
std::string restriction_part(const std::string &text) {
    std::string out = "# " + std::string(rule_state_path) + "\n" + read_text(rule_state_path) +
                      "\n# " + restriction_crontab_path + "\n" +
                      read_text(restriction_crontab_path) + "# rules\n";
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("-A lan2wan") || line.starts_with("-A grp_") ||
            line.starts_with("-A advgrp_"))
            out += line + "\n";
    return out;
}

class Restrictions : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline_settings();
        baseline_interfaces();
    }
    // Builds, compares the restriction part with the golden file and loads
    // the whole rule file for real.
    std::string golden(const std::string &name) {
        const std::string text = build_rules();
        expect_golden("firewall", name + ".txt", restriction_part(text));
        std::string errors;
        EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
        return text;
    }
};

} // namespace

TEST_F(Restrictions, DenyAllGroupsGolden) {
    set_all({
        // Addresses, a MAC group and two input interfaces, always on.
        {"filter_rule1", "$STAT:1$NAME:kids$DENY:1$IF:br0 eth2$$"},
        {"filter_tod1", "0:0 23:59 0-6"},
        {"filter_ip_grp1", "10 10-20 192.168.1.100-192.168.1.103 0 0-0"},
        {"filter_mac_grp1", "00:11:22:33:44:55 aa:bb:cc:dd:ee:ff"},
        // Port filters on all interfaces; no time: on, but recorded as off.
        {"filter_rule2", "$STAT:1$NAME:ports$IF:Any$$"},
        {"filter_dport_grp2", "tcp:6000:6010 udp:5000:5000 both:7000:7001 disable:1:2"},
        // A rule whose state is neither 1 nor 2 has an empty chain.
        {"filter_rule4", "$STAT:0$NAME:paused$$"},
        {"filter_ip_grp4", "44"},
    });
    const std::string text = golden("restrict_deny_all");
    // The kernel holds the loadable part (the destination-MAC match is not
    // in this kernel).
    const std::string saved = run_capture({"iptables", "-S"}).out;
    for (const char *rule : {"-A lan2wan -j grp_1", "-A grp_1 -s 192.168.1.16/30 -i br0 -j DROP",
                             "-A grp_1 -d 192.168.1.100/30 -i eth2 -j DROP",
                             "-A grp_1 -i br0 -m mac --mac-source 00:11:22:33:44:55 -j DROP",
                             "-A grp_2 -p udp -m udp --dport 7000:7001 -j DROP"})
        EXPECT_NE(saved.find(rule), std::string::npos) << rule << "\n" << saved;
    EXPECT_TRUE(lines_with(text, "-A grp_4 ").empty());
    const std::vector<std::string> trace = sandbox_trace();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "insmod xt_mac"), trace.end());
}

TEST_F(Restrictions, DenyListedServicesGolden) {
    set_all({
        {"filter_rule3", "$STAT:2$NAME:homework$IF:$$"},
        {"filter_tod3", "0:0 23:59 0-6"},
        {"filter_ip_grp3", "30"},
        {"filter_port_grp3",
         "HTTP<&nbsp;>DNS<&nbsp;>ICMP<&nbsp;>BitTorrent<&nbsp;>game<&nbsp;>Skype<&nbsp;>"},
        {"filter_services", "$NAME:004:game$PROT:003:udp$PORT:011:27000:27030<&nbsp;>"
                            "$NAME:005:Skype$PROT:002:l7$PORT:000:<&nbsp;>"},
        // Rule 14 works like every other: its group goes to its own chain.
        {"filter_rule14", "$STAT:2$NAME:p2p$$"},
        {"filter_tod14", "0:0 23:59 0-0"},
        {"filter_ip_grp14", "40"},
        {"filter_p2p_grp14", "1"},
    });
    const std::string text = golden("restrict_services");
    EXPECT_EQ(lines_with(text, "-A grp_14 -s 192.168.1.40/32 -j advgrp_14").size(), 1u);
    EXPECT_TRUE(lines_with(text, "-A grp_14 -s 192.168.1.40/32 -j DROP").empty());
    EXPECT_EQ(read_text(rule_state_path), "0,0,1,0,0,0,0,0,0,0,0,0,0,1,0,0,0,0,0,0,");
    const std::string saved = run_capture({"iptables", "-S", "advgrp_3"}).out;
    EXPECT_NE(saved.find("-A advgrp_3 -p udp -m udp --dport 27000:27030 -j DROP"),
              std::string::npos)
        << saved;
}

TEST_F(Restrictions, WebHostsAndUrlsGolden) {
    const std::string long_piece(129, 'x');
    set_all({
        {"filter_rule5", "$STAT:2$NAME:web$$"},
        {"filter_ip_grp5", "50"},
        // Quotes and backslashes escaped, an https:// prefix dropped from the
        // string match, an empty piece skipped, the last piece (no separator
        // after it) in the webstr list only.
        {"filter_web_host5", "example.com<&nbsp;>https://secure.example.org<&nbsp;>we\"ird\\host"
                             "<&nbsp;><&nbsp;>last.example.net"},
        // Over 128 bytes and a control character: left out, the rest kept.
        {"filter_web_url5",
         "/ads/<&nbsp;>" + long_piece + "<&nbsp;>bad\x01piece<&nbsp;>tracker.js<&nbsp;>"},
    });
    const std::string text = golden("restrict_web");
    EXPECT_TRUE(lines_with(text, long_piece).empty());
    EXPECT_TRUE(wait_log_contains("filter_web_url5: entry \"bad?piece\" left out"));
    EXPECT_TRUE(wait_log_contains("filter_web_url5: entry \"xxxxxxxx"));
    // iptables-restore took the escaped piece as one word with its quote.
    const std::string saved = run_capture({"iptables", "-S", "advgrp_5"}).out;
    EXPECT_NE(saved.find("--string \"we\\\"ird\\\\host\""), std::string::npos) << saved;
}

TEST_F(Restrictions, LongWebListSplitIntoWebstrRules) {
    // Each webstr rule holds at most 255 bytes of the list; no piece is lost.
    std::string hosts;
    for (int i = 0; i < 40; ++i)
        hosts += strprintf("host%02d.example.com<&nbsp;>", i);
    set_all({{"filter_rule6", "$STAT:2$$"}, {"filter_ip_grp6", "60"}, {"filter_web_host6", hosts}});
    const std::string text = build_rules();
    const std::vector<std::string> webstr = lines_with(text, "-m webstr --host");
    EXPECT_GT(webstr.size(), 1u);
    std::string joined;
    for (const std::string &line : webstr) {
        const size_t a = line.find('"') + 1, b = line.rfind('"');
        EXPECT_LE(b - a, 255u) << line;
        joined += line.substr(a, b - a);
    }
    EXPECT_EQ(joined, hosts);
    EXPECT_EQ(lines_with(text, "-m string --string \"host").size(), 40u);
}

TEST_F(Restrictions, TelemetryListsAndDnsKeys) {
    set_all({{"filter_rule7", "$STAT:2$$"},
             {"filter_ip_grp7", "70"},
             {"filter_port_grp7", "windows-telemetry<&nbsp;>ubnt-telemetry<&nbsp;>"},
             {"dnsmasq_telemetry", "1"}});
    std::string text = build_rules();
    const std::vector<std::string> lines = lines_with(text, "-A advgrp_7 -d ");
    EXPECT_EQ(lines.size(), 167u);
    EXPECT_EQ(lines_with(text, "-A advgrp_7 -d 13.64.90.137/32 -j DROP").size(), 1u);
    EXPECT_TRUE(lines_with(text, "-A advgrp_7 -p ").empty()); // address lists only
    EXPECT_EQ(nvram_safe_get("dnsmasq_ms_telemetry"), "1");
    EXPECT_EQ(nvram_safe_get("dnsmasq_ubnt_telemetry"), "1");
    EXPECT_EQ(nvram_safe_get("dnsmasq_telemetry"), "0");
    EXPECT_EQ(load_for_real(text), 0);
    // No rule names them any more: both switches off again.
    nvram_set("filter_port_grp7", "HTTP<&nbsp;>");
    build_rules();
    EXPECT_EQ(nvram_safe_get("dnsmasq_ms_telemetry"), "0");
    EXPECT_EQ(nvram_safe_get("dnsmasq_ubnt_telemetry"), "0");
}

TEST_F(Restrictions, TimedRulesAndCronLines) {
    // Local time 12:00 today; rules whose windows hold it are active now.
    nvram_set("time_zone", zone_at(12, 0));
    const int today = read_tod_clock().today;
    const std::string d = std::to_string(today);
    const std::string other = std::to_string((today + 3) % 7);
    struct row {
        std::string tod;
        bool active;
        std::vector<std::string> cron; // the rule's lines; none for a bad time
    };
    const row rows[] = {
        {"11:30 12:30 " + d, true, {"30 11 * * D root", "30 12 * * D root"}},
        {"8:05 9:00 " + d, false, {"05  8 * * D root", "00  9 * * D root"}},
        {"11:30 12:30 " + other, false, {"30 11 * * O root", "30 12 * * O root"}},
        {"22:00 13:00 0-6", true, {"00 22 * * 0-6 root", "00 13 * * 0-6 root"}},
        {"0:0 23:59 0-6", true, {}},
        {"", false, {}},
        {"24:00 13:00 0-6", false, {}},
        {"11:60 13:00 0-6", false, {}},
        {"11:00 13:00 6-0", false, {}},
        {"11:00 13:00 1-8", false, {}},
        {"11:00 13:00 0-6 * * * * * root /bin/sh", false, {}},
        {"abc", false, {}},
    };
    int n = 0;
    for (const row &r : rows) {
        ++n;
        set_all({{strprintf("filter_rule%d", n), "$STAT:1$$"},
                 {strprintf("filter_tod%d", n), r.tod},
                 {strprintf("filter_ip_grp%d", n), std::to_string(100 + n)}});
    }
    const std::string text = build_rules();
    const std::string crontab = read_text(restriction_crontab_path);
    const std::string states = read_text(rule_state_path);
    std::string expected_cron;
    n = 0;
    for (const row &r : rows) {
        ++n;
        SCOPED_TRACE(r.tod);
        const bool jump = r.active || r.tod.empty();
        EXPECT_EQ(text.find(strprintf("\n-A lan2wan -j grp_%d\n", n)) != std::string::npos, jump);
        EXPECT_EQ(states[static_cast<size_t>(2 * (n - 1))], r.active ? '1' : '0');
        for (size_t i = 0; i < r.cron.size(); ++i) {
            std::string line = r.cron[i];
            for (const auto &[mark, day] : {std::pair{" D ", d}, std::pair{" O ", other}})
                if (const size_t at = line.find(mark); at != std::string::npos)
                    line.replace(at, 3, " " + day + " ");
            expected_cron += line + strprintf(" /sbin/filter %s %d\n", i == 0 ? "add" : "del", n);
        }
    }
    EXPECT_EQ(crontab, expected_cron);
    // The cron daemon's own copy of the same lines.
    EXPECT_EQ(read_text(restriction_cron_job_path), expected_cron);
    EXPECT_TRUE(wait_log_contains("filter_tod7: entry \"24:00 13:00 0-6\" left out"));
    EXPECT_EQ(load_for_real(text), 0);
}

TEST_F(Restrictions, CronReadsTheTable) {
    // Debian's cron parses the table as a system crontab; a bad line in a
    // copy shows that it would say so.
    set_all({{"filter_rule1", "$STAT:1$$"},
             {"filter_tod1", "8:05 17:30 1-5"},
             {"filter_rule2", "$STAT:1$$"},
             {"filter_tod2", "22:00 6:00 0,6"},
             {"filter_rule3", "$STAT:1$$"},
             {"filter_tod3", "7:00 7:59 0,2-4,6"}});
    build_rules();
    const std::string crontab = read_text(restriction_crontab_path);
    ASSERT_EQ(split_words(crontab, '\n').size(), 6u) << crontab;
    auto cron_errors = [](const std::string &table) {
        write_text("/etc/cron.d/filter", table, 0644);
        run_capture({"mkdir", "-p", "/var/spool/cron/crontabs"});
        pid_t pid = -1;
        _evalpid({"cron", "-f"}, ">/dev/null", 0, &pid);
        EXPECT_TRUE(wait_log_contains("@reboot jobs", 5000));
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        const std::vector<std::string> errors = lines_with(sandbox_log(), "rror");
        run_capture({"sh", "-c", ": >/qz/log"});
        return errors;
    };
    EXPECT_TRUE(cron_errors(crontab).empty());
    EXPECT_FALSE(cron_errors(crontab + "61 8 * * 1-5 root /sbin/filter add 4\n").empty());
}

TEST_F(Restrictions, BadEntriesCostOnlyThemselves) {
    struct row {
        setting_list settings;
        const char *absent;  // text no line may hold
        const char *logged;  // the left-out message names this
        const char *present; // a good entry beside the bad one
    };
    const row rows[] = {
        {{{"filter_mac_grp1", "00:11:22:33:44 00:11:22:33:44:66"}},
         "00:11:22:33:44 ",
         "filter_mac_grp1: entry \"00:11:22:33:44\"",
         "--mac-source 00:11:22:33:44:66"},
        {{{"filter_mac_grp1", "00:11:22:33:44:55;-j ACCEPT 00:11:22:33:44:66"}},
         ";-j",
         "filter_mac_grp1: entry \"00:11:22:33:44:55;-j\"",
         "--mac-source 00:11:22:33:44:66"},
        {{{"filter_ip_grp1", "300 12"}},
         "192.168.1.300",
         "filter_ip_grp1: entry \"300\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "010 12"}},
         "192.168.1.010",
         "filter_ip_grp1: entry \"010\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "192.168.1.50 12"}},
         "192.168.1.192",
         "filter_ip_grp1: entry \"192.168.1.50\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "20-10 12"}},
         "192.168.1.20",
         "filter_ip_grp1: entry \"20-10\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "10-300 12"}},
         "192.168.1.10",
         "filter_ip_grp1: entry \"10-300\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "10.0.0.9-10.0.0.1 12"}},
         "10.0.0.",
         "filter_ip_grp1: entry \"10.0.0.9-10.0.0.1\"",
         "-s 192.168.1.12/32"},
        {{{"filter_ip_grp1", "10.0.0.1-10.0.0.0300 12"}},
         "10.0.0.",
         "filter_ip_grp1: entry \"10.0.0.1-10.0.0.0300\"",
         "-s 192.168.1.12/32"},
        {{{"filter_dport_grp1", "tcp:0:80 tcp:90:80 xyz:1:2 udp:5000:5001"}},
         "--dport 0:80",
         "filter_dport_grp1: entry \"tcp:90:80\"",
         "--dport 5000:5001"},
        {{{"filter_rule1", "$STAT:1$IF:br0 eth1;x$$"}, {"filter_ip_grp1", "12"}},
         "eth1;x",
         "filter_rule1: entry \"eth1;x\"",
         "-i br0 -s 192.168.1.12/32"},
        {{{"filter_rule1", "$STAT:2$$"},
          {"filter_port_grp1", "bad<&nbsp;>we;ird<&nbsp;>ok<&nbsp;>"},
          {"filter_services", "$NAME:003:bad$PROT:003:tcp$PORT:005:80;ac<&nbsp;>"
                              "$NAME:006:we;ird$PROT:002:l7$PORT:000:<&nbsp;>"
                              "$NAME:002:ok$PROT:003:tcp$PORT:004:8080<&nbsp;>"
                              "$NAME:099:broken$PROT:003:tcp<&nbsp;>"},
          {"filter_ip_grp1", "12"}},
         "80;ac",
         "filter_services: entry \"bad\"",
         "-A advgrp_1 -p tcp --dport 8080 -j DROP"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.logged);
        for (const char *k : {"filter_rule1", "filter_ip_grp1", "filter_mac_grp1",
                              "filter_dport_grp1", "filter_port_grp1", "filter_services"})
            nvram_unset(k);
        nvram_set("filter_rule1", "$STAT:1$$");
        nvram_set("filter_ip_grp1", "12");
        set_all(r.settings);
        const std::string text = build_rules();
        EXPECT_TRUE(lines_with(text, r.absent).empty()) << r.absent;
        EXPECT_FALSE(lines_with(text, r.present).empty()) << r.present;
        EXPECT_TRUE(wait_log_contains(r.logged));
        std::string errors;
        EXPECT_EQ(load_for_real(text, &errors), 0) << errors;
    }
    EXPECT_TRUE(wait_log_contains("filter_services: entry \"we;ird\""));
}

TEST_F(Restrictions, StateFilesReplacedNotFollowed) {
    // Links planted at both paths are replaced; their targets stay as they were.
    write_text("/tmp/victim", "keep\n", 0644);
    ASSERT_EQ(symlink("/tmp/victim", rule_state_path), 0);
    ASSERT_EQ(symlink("/tmp/victim", restriction_crontab_path), 0);
    set_all({{"filter_rule1", "$STAT:1$$"}, {"filter_tod1", "1:00 2:00 0-6"}});
    build_rules();
    EXPECT_EQ(read_text("/tmp/victim"), "keep\n");
    struct stat st {};
    ASSERT_EQ(lstat(rule_state_path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(
        read_text(restriction_crontab_path).rfind("00  1 * * 0-6 root /sbin/filter add 1\n", 0),
        0u);
}

TEST_F(Restrictions, UnwritableStateAppliesNoRule) {
    // Without /tmp/.rule the run-time switches could not follow the rules:
    // none is applied, the rest of the rule set is.
    ASSERT_EQ(mkdir(rule_state_path, 0755), 0);
    write_text(std::string(rule_state_path) + "/x", "", 0644);
    set_all({{"filter_rule1", "$STAT:1$$"}, {"filter_ip_grp1", "12"}});
    const std::string text = build_rules();
    EXPECT_TRUE(lines_with(text, "-A grp_1 ").empty());
    EXPECT_TRUE(lines_with(text, "-A lan2wan -j grp_1").empty());
    EXPECT_EQ(lines_with(text, "-A FORWARD -j lan2wan").size(), 1u);
    EXPECT_TRUE(wait_log_contains("access restrictions not applied"));
    EXPECT_EQ(load_for_real(text), 0);
}
