// Supervision of the legacy radios' daemons (checkhostapd, restarthostapd,
// restarthostapd_ifneeded) against real processes behind the pid files: the
// daemon itself, a program whose pid was planted in the file, a look-alike,
// a zombie. Only the daemon is ever signalled.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"
#include "wireless/wl_support.h"

namespace {

using wl_test::apply;

// Compared whole with trace entries, so a changed flag, path or argument order in the daemon's
// command line has to be changed here too, or hostapd_launched() stops seeing launches.
constexpr char launch[] = "hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf";

// What was logged since `from` (a size of the log), once a line of our own
// shows everything before it arrived.
std::string log_since(size_t from) {
    // The counter lives across calls, so each call waits for text that is not yet in the log. With
    // a fixed text, the mark of an earlier call would end the wait at once.
    static int mark = 0;
    const std::string text = "supervision mark " + std::to_string(++mark);
    run_capture({"logger", "-t", "test", text});
    EXPECT_TRUE(wait_log_contains(text));
    // substr throws when `from` lies past the end, so the offset must come from the same log,
    // which may only have grown since.
    return sandbox_log().substr(from);
}

// A line of `log` logged under `tag` that holds `text`.
bool logged(const std::string &log, const std::string &tag, const std::string &text) {
    // Tag and text must sit on the same line. The blank before the tag and the "[" after it make
    // the match exact: "hostapd" does not match a line tagged "hostapd_cli[".
    for (const std::string &line : lines_of(log))
        if (line.find(" " + tag + "[") != std::string::npos && line.find(text) != std::string::npos)
            return true;
    return false;
}

// Signal 0 delivers nothing and merely asks whether the pid exists, which is also true of a
// zombie. waitpid with WNOHANG returns 0 just for a child that is still running, so `pid` must be
// a child of the test. A child that has exited is reaped by this call, so a second call no longer
// finds it.
bool alive(pid_t pid) {
    return kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

bool hostapd_launched() {
    for (const std::string &l : sandbox_trace())
        if (l == launch) return true;
    return false;
}

// What plant() puts behind the pid file. `nothing` writes no file at all, while `garbage` and
// `one` write a file without starting a process.
enum class behind {
    nothing,
    daemon,
    daemon_by_path,
    other_program,
    look_alike,
    zombie,
    garbage,
    one
};

struct supervision_case {
    const char *name;
    const char *service;
    behind pid;
    const char *message; // "" when nothing is to be done
    // Checked just for rows whose process was alive beforehand. In the zombie, no-file, garbage
    // and pid 1 rows the value has no effect.
    bool killed;         // the process behind the pid gets SIGKILL
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// supervision_case. Without it a failing row would be printed as raw bytes.
void PrintTo(const supervision_case &c, std::ostream *os) {
    *os << c.name;
}

class Supervision : public testing::TestWithParam<supervision_case> {
  protected:
    void SetUp() override {
        wl_test::use_radios("radio legacy=1 mac=02:00:00:00:20:00\n");
        stand_in("hostapd");
        apply({{"wlan0_net_mode", "mixed"}, {"wlan0_mode", "ap"}});
    }
    // Runs after a failed ASSERT as well, so a planted process does not outlive its test.
    // `process` is still -1 in rows that started none.
    void TearDown() override { end_process(process); }

    // The process the pid file names, and the file.
    void plant(behind what) {
        // Left empty by the cases that start a process; the pid is then filled in after the
        // switch.
        std::string text;
        switch (what) {
        case behind::nothing:
            return;
        case behind::daemon:
            process = start_named_process("hostapd", "hostapd");
            break;
        case behind::daemon_by_path:
            process = start_named_process("hostapd", "/usr/sbin/hostapd");
            break;
        case behind::other_program:
            process = start_named_process("victim");
            break;
        case behind::look_alike:
            process = start_named_process("hostapd_cli", "hostapd_cli");
            break;
        case behind::zombie:
            process = start_named_process("hostapd", "hostapd");
            // The killed child is not waited for, so it stays in the process table as a zombie
            // under its old name and pid.
            kill(process, SIGKILL);
            // In /proc/<pid>/stat the state letter follows the command name in parentheses, hence
            // ") Z ". The wait is bounded at 300 rounds of 10 ms, about 3 seconds.
            for (int i = 0;
                 i < 300 && read_text("/proc/" + std::to_string(process) + "/stat").find(") Z ") ==
                                std::string::npos;
                 ++i)
                usleep(10000);
            break;
        case behind::garbage:
            // Starts with digits but is not a number. A parser that stopped at the first letter
            // would read pid 12, whereas the test expects 0 to be logged.
            text = "12abc\n";
            break;
        case behind::one:
            text = "1\n";
            break;
        }
        if (text.empty()) text = std::to_string(process) + "\n";
        write_text("/var/run/wlan0_hostapd.pid", text);
    }
    pid_t process = -1;
};

// Each row plants a pid file, runs one service and checks three things: the log line, the launch
// of a new hostapd, and whether the planted process survived.
TEST_P(Supervision, OnlyTheDaemonIsSignalled) {
    const supervision_case &c = GetParam();
    plant(c.pid);
    // A zombie is not waited for: it must stay one.
    const bool live_before = process > 0 && c.pid != behind::zombie && alive(process);
    // The trace is cleared and the log position taken after planting, so that just the effects of
    // the service are judged.
    clear_trace();
    const size_t from = sandbox_log().size();
    const run_result r = run_capture({"/sbin/service", c.service, "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = log_since(from);
    // The pid the message should show. A missing file and an unreadable number both count as 0, so
    // the forced garbage row expects "daemon on wlan0 with pid 0 is forced to be restarted....".
    const std::string pid = c.pid == behind::nothing   ? "0"
                            : c.pid == behind::garbage ? "0"
                            : c.pid == behind::one     ? "1"
                                                       : std::to_string(process);
    if (*c.message) {
        EXPECT_TRUE(logged(log, "hostapd", "daemon on wlan0 with pid " + pid + " " + c.message))
            << log;
        EXPECT_TRUE(hostapd_launched());
    } else {
        // An empty message means the service must stay silent and also start nothing.
        EXPECT_EQ(log.find("daemon on wlan0"), std::string::npos) << log;
        EXPECT_FALSE(hostapd_launched());
    }
    if (live_before) {
        // Survival is separate from restarting: with force_planted_other_program a new hostapd is
        // launched while the planted program must still be running.
        EXPECT_EQ(alive(process), !c.killed);
    }
}

// The three services differ in what they do without a usable pid. checkhostapd does nothing for a
// missing file or one without a number, restarthostapd restarts even then, and
// restarthostapd_ifneeded takes a missing file as a reason to start. The row names become test
// names, so they must be unique and consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    PidFiles, Supervision,
    testing::Values(
        supervision_case{"check_live_daemon", "checkhostapd", behind::daemon, "", false},
        supervision_case{"check_daemon_by_path", "checkhostapd", behind::daemon_by_path, "", false},
        supervision_case{"check_planted_other_program", "checkhostapd", behind::other_program,
                         "died, restarting....", false},
        supervision_case{"check_look_alike", "checkhostapd", behind::look_alike,
                         "died, restarting....", false},
        supervision_case{"check_zombie", "checkhostapd", behind::zombie, "died, restarting....",
                         false},
        supervision_case{"check_no_pid_file", "checkhostapd", behind::nothing, "", false},
        supervision_case{"check_no_number", "checkhostapd", behind::garbage, "", false},
        supervision_case{"check_early_process", "checkhostapd", behind::one, "died, restarting....",
                         false},
        supervision_case{"force_live_daemon", "restarthostapd", behind::daemon,
                         "is forced to be restarted....", true},
        supervision_case{"force_planted_other_program", "restarthostapd", behind::other_program,
                         "is forced to be restarted....", false},
        supervision_case{"force_no_number", "restarthostapd", behind::garbage,
                         "is forced to be restarted....", false},
        supervision_case{"if_needed_no_pid_file", "restarthostapd_ifneeded", behind::nothing,
                         "is forced to be restarted....", false},
        supervision_case{"if_needed_live_daemon", "restarthostapd_ifneeded", behind::daemon, "",
                         false},
        supervision_case{"if_needed_planted_other_program", "restarthostapd_ifneeded",
                         behind::other_program, "died, restarting....", false}),
    [](const auto &row) { return std::string(row.param.name); });

class SupervisionWalk : public testing::Test {
  protected:
    void SetUp() override {
        wl_test::use_radios("radio legacy=1 mac=02:00:00:00:20:00\n");
        stand_in("hostapd");
        stand_in("wpa_supplicant");
        stand_in("startservice");
        stand_in("ifconfig");
        apply({{"wlan0_net_mode", "mixed"}, {"lan_ifname", "br0"}});
        // Comes after the setup calls, so anything they leave in the trace or log is not counted
        // against the service.
        clear_trace();
        from = sandbox_log().size();
    }
    size_t from = 0;
    // Keeps the order of the trace. The blank after the program name keeps "hostapd" from also
    // collecting "hostapd_cli" calls.
    std::vector<std::string> calls(const std::string &program) {
        std::vector<std::string> out;
        for (const std::string &l : sandbox_trace())
            if (l.rfind(program + " ", 0) == 0) out.push_back(l);
        return out;
    }
};

// A restarted access point that is not bridged gets its own address again,
// and so does each unbridged virtual interface; a disabled one is not
// looked at.
TEST_F(SupervisionWalk, AccessPointsAndTheirAddresses) {
    apply({{"wlan0_mode", "ap"},
           {"wlan0_vifs", "wlan0.1 wlan0.2 wlan0.3"},
           {"wlan0_bridged", "0"},
           {"wlan0_ipaddr", "10.9.8.1"},
           {"wlan0_netmask", "255.255.255.0"},
           {"wlan0.1_net_mode", "disabled"},
           {"wlan0.2_bridged", "0"},
           {"wlan0.2_ipaddr", "10.9.9.1"},
           {"wlan0.2_netmask", "255.255.255.0"},
           {"wlan0.3_bridged", "1"}});
    ASSERT_EQ(run_capture({"/sbin/service", "restarthostapd_ifneeded", "start"}).status, 0);
    // No pid files are planted, so each enabled interface needs a start. The whole list is
    // compared: the radio comes first, then its virtual interfaces in the order of wlan0_vifs,
    // without the disabled wlan0.1.
    const std::vector<std::string> expected = {
        "hostapd -B -P /var/run/wlan0_hostapd.pid /tmp/wlan0_hostap.conf",
        "hostapd -B -P /var/run/wlan0.2_hostapd.pid /tmp/wlan0.2_hostap.conf",
        "hostapd -B -P /var/run/wlan0.3_hostapd.pid /tmp/wlan0.3_hostap.conf",
    };
    EXPECT_EQ(calls("hostapd"), expected);
    // Checked for presence alone; other ifconfig calls and their order are left open, except that
    // none may name the bridged wlan0.3.
    const std::vector<std::string> addresses = calls("ifconfig");
    for (const char *line : {"ifconfig wlan0 10.9.8.1 netmask 255.255.255.0 up",
                             "ifconfig wlan0.2 10.9.9.1 netmask 255.255.255.0 up",
                             "ifconfig wlan0 mtu 1500", "ifconfig wlan0 txqueuelen 1000"})
        EXPECT_NE(std::find(addresses.begin(), addresses.end(), line), addresses.end()) << line;
    for (const std::string &l : addresses)
        EXPECT_EQ(l.find("wlan0.3"), std::string::npos) << l;
    EXPECT_EQ(log_since(from).find("wlan0.1"), std::string::npos);
}

// A station's supplicant that died takes all of wireless and the WAN with it,
// and that ends the walk: the access point after it is left for the next run.
TEST_F(SupervisionWalk, DeadSupplicantReconfiguresEverything) {
    apply({{"wlan0_mode", "sta"}, {"wlan0_vifs", "wlan0.1"}, {"wlan0.1_mode", "ap"}});
    // The test relies on no process having this pid, so that the file names a supplicant that is
    // gone.
    write_text("/var/run/wlan0_wpa_supplicant.pid", "4194000\n");
    ASSERT_EQ(run_capture({"/sbin/service", "checkhostapd", "start"}).status, 0);
    expect_trace_order({"step start_checkhostapd", "step start_deconfigurewifi",
                        "step start_configurewifi", "startservice wan_boot -f"});
    const std::string log = log_since(from);
    EXPECT_TRUE(
        logged(log, "wpa_supplicant", "daemon on wlan0 with pid 4194000 died, restarting...."))
        << log;
    EXPECT_EQ(log.find("daemon on wlan0.1"), std::string::npos);
}

// mac80211 radios have one shared hostapd, which is not watched here.
TEST_F(SupervisionWalk, Mac80211RadiosAreLeftAlone) {
    // Replaces the legacy radio that SetUp configured.
    wl_test::use_radios(wl_test::radio_line(0));
    apply({{"wlan0_mode", "ap"}});
    // On a legacy radio a stale pid like this would be reported as died and lead to a restart, so
    // silence here shows that the radio type decides.
    write_text("/var/run/wlan0_hostapd.pid", "4194000\n");
    for (const char *service : {"checkhostapd", "restarthostapd", "restarthostapd_ifneeded"})
        ASSERT_EQ(run_capture({"/sbin/service", service, "start"}).status, 0);
    EXPECT_TRUE(sandbox_trace().empty());
    EXPECT_EQ(log_since(from).find("daemon on"), std::string::npos);
}

} // namespace
