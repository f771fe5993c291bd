// Access restrictions with real packets: two LAN hosts behind the baseline
// router and a server on the WAN side. A restricted host cannot reach a
// blocked port while the other host can, and `filter` switches rules at run
// time without a rebuild.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

namespace {

// A second LAN host, 192.168.1.11, in the namespace "lanhost2"; its MAC.
std::string second_lan_host() {
    run_ok({"ip", "netns", "add", "lanhost2"});
    run_ok({"ip", "link", "add", "lan1", "type", "veth", "peer", "name", "lanpeer2"});
    run_ok({"ip", "link", "set", "lanpeer2", "netns", "lanhost2"});
    run_ok({"ip", "link", "set", "lan1", "master", "br0"});
    run_ok({"ip", "link", "set", "lan1", "up"});
    run_ok({"ip", "-n", "lanhost2", "addr", "add", "192.168.1.11/24", "dev", "lanpeer2"});
    run_ok({"ip", "-n", "lanhost2", "link", "set", "lanpeer2", "up"});
    run_ok({"ip", "-n", "lanhost2", "route", "add", "default", "via", "192.168.1.1"});
    const std::string out = run_capture({"ip", "-n", "lanhost2", "-o", "link", "show"}).out;
    const size_t at = out.find("link/ether ", out.find("lanpeer2"));
    return at == std::string::npos ? "" : out.substr(at + 11, 17);
}

// Listeners on the WAN side's 203.0.113.1 that accept and close at once.
std::vector<pid_t> wan_servers(const std::vector<int> &ports) {
    std::vector<pid_t> pids;
    for (int port : ports) {
        pid_t pid = -1;
        _evalpid({"ip", "netns", "exec", "wanside", "busybox", "nc", "-ll", "-p",
                  std::to_string(port), "-e", "/bin/true"},
                 ">/dev/null", 0, &pid);
        pids.push_back(pid);
    }
    for (int i = 0; i < 100; ++i) {
        const std::string out = run_capture({"ip", "netns", "exec", "wanside", "ss", "-Hltn"}).out;
        bool all = true;
        for (int port : ports)
            all = all && out.find(":" + std::to_string(port) + " ") != std::string::npos;
        if (all) break;
        usleep(20000);
    }
    return pids;
}

// Whether a TCP connection from the LAN host's namespace comes about.
bool reaches(const char *ns, int port) {
    return run_capture({"ip", "netns", "exec", ns, "busybox", "nc", "-w", "1", "203.0.113.1",
                        std::to_string(port)})
               .status == 0;
}

ino_t inode(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

} // namespace

TEST(RestrictionPackets, BlockedPortAndRunTimeSwitch) {
    baseline_settings();
    baseline_interfaces();
    const std::string mac2 = second_lan_host();
    ASSERT_EQ(mac2.size(), 17u);
    nvram_set("time_zone", zone_at(12, 0));
    const std::string other_day = std::to_string((read_tod_clock().today + 3) % 7);
    set_all({
        // Rule 1, always on: 192.168.1.10 may not use the service on port 8000.
        {"filter_rule1", "$STAT:2$NAME:no-game$$"},
        {"filter_tod1", "0:0 23:59 0-6"},
        {"filter_ip_grp1", "10"},
        {"filter_port_grp1", "game<&nbsp;>"},
        {"filter_services", "$NAME:004:game$PROT:003:tcp$PORT:004:8000<&nbsp;>"},
        // Rule 2, timed and off now: no WAN access at all for the second
        // host, by its MAC.
        {"filter_rule2", "$STAT:1$NAME:bedtime$$"},
        {"filter_tod2", "21:00 21:30 " + other_day},
        {"filter_mac_grp2", mac2},
    });
    const std::string text = build_rules();
    std::string errors;
    ASSERT_EQ(load_for_real(text, &errors), 0) << errors;
    const std::vector<pid_t> servers = wan_servers({8000, 8001});

    EXPECT_FALSE(reaches("lanhost", 8000));
    EXPECT_TRUE(reaches("lanhost", 8001));
    EXPECT_TRUE(reaches("lanhost2", 8000));

    // At run time, as the cron lines do: no rebuild, only the jumps move.
    const ino_t rules_file = inode(ipt_path);
    EXPECT_EQ(run_capture({"/sbin/filter", "del", "1"}).status, 0);
    EXPECT_TRUE(reaches("lanhost", 8000));
    EXPECT_EQ(run_capture({"/sbin/filter", "add", "2"}).status, 0);
    EXPECT_FALSE(reaches("lanhost2", 8001));
    EXPECT_TRUE(reaches("lanhost", 8001));
    EXPECT_EQ(run_capture({"/sbin/filter", "add", "1"}).status, 0);
    EXPECT_FALSE(reaches("lanhost", 8000));
    EXPECT_EQ(run_capture({"/sbin/filter", "del", "2"}).status, 0);
    EXPECT_TRUE(reaches("lanhost2", 8001));
    EXPECT_EQ(inode(ipt_path), rules_file);
    EXPECT_EQ(read_text(rule_state_path), "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,");

    for (pid_t pid : servers) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}
