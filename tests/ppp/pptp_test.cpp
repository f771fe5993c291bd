// The PPTP link's options file: its text, pppd's own reading of it, the pty
// line as pppd's shell runs it, refused values, planted links, the stop.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "network/lan_wan_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "ppp/ppp_support.h"
#include "support/sandbox.h"

using namespace ppp_test;

namespace {

constexpr char options_pptp[] = "/tmp/ppp/options.pptp";

const char plain_file[] = "defaultroute\n"
                          "usepeerdns\n"
                          "pty 'pptp 10.40.0.9 --localbind 10.30.0.2 --nolaunchpppd --nobuffer'\n"
                          "user 'bob'\n"
                          "nomppe\n"
                          "noccp\n"
                          "default-asyncmap\n"
                          "nopcomp\n"
                          "noaccomp\n"
                          "novj\n"
                          "nobsdcomp\n"
                          "nodeflate\n"
                          "lcp-echo-failure 20\n"
                          "lcp-echo-interval 3\n"
                          "lcp-echo-adaptive\n"
                          "noipdefault\n"
                          "lock\n"
                          "noauth\n";

class Pptp : public ::testing::Test {
  protected:
    // The table loop calls this again by hand before each row, so it must put back the switches a
    // row may turn on. It does not touch wan_mtu, which has no effect while mtu_enable is 0, nor
    // pptp_extraoptions, which the loop clears itself.
    void SetUp() override {
        nvram_set("wan_proto", "pptp");
        nvram_set("wan_ipaddr", "10.30.0.2");
        nvram_set("pptp_reorder", "0");
        nvram_set("pptp_synchronous", "0");
        nvram_set("pptp_encrypt", "0");
        nvram_set("ppp_demand", "0");
        nvram_set("mtu_enable", "0");
        nvram_set("ppp_idletime", "5");
        nvram_set("ppp_redialperiod", "30");
        clear_trace();
    }
};

} // namespace

TEST_F(Pptp, OptionsFileAsPppdReadsIt) {
    // ASSERT rather than EXPECT: after a refusal there would be no options file, and the checks
    // below would only repeat that failure.
    ASSERT_TRUE(write_pptp_options("10.40.0.9", "bob"));
    EXPECT_EQ(read_text(options_pptp), plain_file);
    EXPECT_EQ(file_mode(options_pptp), "0600");
    EXPECT_EQ(file_mode("/tmp/ppp"), "0755");
    EXPECT_TRUE(pppd_accepts(plain_file)) << pppd_dryrun(plain_file).err;
    // Without dial on demand the redial daemon keeps the link up.
    EXPECT_EQ(launched("redial"), std::vector<std::string>{"redial 30"});
    for (const char *link : {"/tmp/ppp/ip-up", "/tmp/ppp/ip-down"}) {
        // readlink does not end the string itself. The zeroed buffer and the one byte held back
        // keep target a proper C string for EXPECT_STREQ.
        char target[64] = {};
        EXPECT_GT(readlink(link, target, sizeof target - 1), 0);
        EXPECT_STREQ(target, "/sbin/rc");
    }

    // The settings go on top of SetUp's. Both present and absent are plain substrings of the file,
    // so an entry that must be a whole line carries its own newlines, as "\nmtu 1400\n" does.
    struct row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        std::vector<std::string> present, absent;
    };
    // The idle time is set in minutes and written in seconds: 7 becomes "idle 420". Reordering
    // takes --nobuffer away, and synchronous adds both --sync for the client and a sync line for
    // pppd. An MTU with a newline in it would bring in a plugin line of its own if copied as it
    // stands, so the whole mtu line must be missing, not just the tail.
    const row rows[] = {
        {"dial on demand",
         {{"ppp_demand", "1"}, {"ppp_idletime", "7"}},
         {"idle 420\ndemand\npersist\n10.64.64.64:10.112.112.112\nipcp-accept-remote\n"
          "ipcp-accept-local\nconnect true\nnoipdefault\nktune\n"},
         {}},
        {"synchronous, reordering",
         {{"pptp_synchronous", "1"}, {"pptp_reorder", "1"}},
         {"pty 'pptp 10.40.0.9 --localbind 10.30.0.2 --nolaunchpppd --sync'\nsync\n"},
         {"--nobuffer"}},
        {"encrypted", {{"pptp_encrypt", "1"}}, {"\nmppe required,stateless\n"}, {"nomppe"}},
        {"MTU", {{"mtu_enable", "1"}, {"wan_mtu", "1400"}}, {"\nmtu 1400\n"}, {}},
        {"MTU that is no number",
         {{"mtu_enable", "1"}, {"wan_mtu", "1400\nplugin x"}},
         {},
         {"mtu", "plugin"}},
        {"extra options",
         {{"pptp_extraoptions", "debug\nmaxfail 3\n"}},
         {"noauth\ndebug\nmaxfail 3\n"},
         {}},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        SetUp();
        for (const auto &[key, value] : c.settings)
            nvram_set(key, value);
        // A refusal ends the whole test here, not just this row, because ASSERT returns from the
        // test body.
        ASSERT_TRUE(write_pptp_options("10.40.0.9", "bob"));
        const std::string file = read_text(options_pptp);
        for (const std::string &p : c.present)
            EXPECT_NE(file.find(p), std::string::npos) << file;
        for (const std::string &a : c.absent)
            EXPECT_EQ(file.find(a), std::string::npos) << file;
        // Debian's pppd negotiates IPv6 unless told not to, and a demand link
        // then wants IPv6 addresses too.
        EXPECT_TRUE(pppd_accepts(file, {"noipv6"})) << pppd_dryrun(file, {"noipv6"}).err;
        // The redial daemon and dial on demand exclude each other: redial must be launched exactly
        // when ppp_demand is not 1.
        EXPECT_EQ(calls_of("redial").empty(), nvram_matchi("ppp_demand", 1));
        // SetUp leaves this key alone, so without the reset a row added after "extra options"
        // would inherit its lines.
        nvram_set("pptp_extraoptions", "");
    }
}

// pppd hands its pty option to /bin/sh: run as pppd would run it, the
// client gets exactly the words meant, whatever the user name holds.
TEST_F(Pptp, PtyLineRunsThePptpClient) {
    nvram_set("pptp_synchronous", "1");
    // The user name mixes a single quote, a backslash, double quotes and a command substitution,
    // which pppd's option parser or a shell would each treat specially. The server is a host name
    // with a digit and an inner hyphen, which must be accepted.
    ASSERT_TRUE(write_pptp_options("vpn.isp-1.example", "o'neil \\ \"x\" $(reboot)"));
    const std::string file = read_text(options_pptp);
    const std::string pty = pppd_reads(file, "pty");
    EXPECT_EQ(pty, "pptp vpn.isp-1.example --localbind 10.30.0.2 --nolaunchpppd --nobuffer --sync");
    // Clearing the trace first means the pptp call found below can only come from this shell run.
    // The recorded call is the words joined by single spaces, so equality with pty shows that the
    // shell neither split nor expanded anything.
    clear_trace();
    run_capture({"/bin/sh", "-c", pty});
    EXPECT_EQ(calls_of("pptp"), std::vector<std::string>{pty});
    // The user is one word to pppd, quotes and all (its dump escapes \ and ").
    EXPECT_EQ(pppd_reads(file, "user"), R"(o'neil \\ \"x\" $(reboot))");
    EXPECT_TRUE(calls_of("reboot").empty());
}

// The server and the local address reach the shell: anything else than a
// host name or dotted quad leaves no options file, and pppd is not started.
TEST_F(Pptp, RefusedValuesStartNothing) {
    // Each row spoils just one of the three values and keeps the other two good, so a refusal can
    // be put down to that value.
    struct row {
        const char *server, *local, *user;
    };
    // A leading dash would make the server an option of the client, and a label may not end in a
    // hyphen. Octets with leading zeros are ambiguous, since some parsers read 010 as octal 8. A
    // newline would end the option's line and start a plugin line, and in the user name even a tab
    // is refused.
    const row rows[] = {
        {"10.40.0.9; reboot", "10.30.0.2", "bob"},
        {"$(reboot)", "10.30.0.2", "bob"},
        {"vpn.example' ; reboot ; '", "10.30.0.2", "bob"},
        {"-oProxyCommand=reboot", "10.30.0.2", "bob"},
        {"vpn-.example", "10.30.0.2", "bob"},
        {"010.040.000.011", "10.30.0.2", "bob"},
        {"vpn.example\nplugin /tmp/evil.so", "10.30.0.2", "bob"},
        {"", "10.30.0.2", "bob"},
        {"10.40.0.9", "10.30.0.2 --sync", "bob"},
        {"10.40.0.9", "10.30.0.2;reboot", "bob"},
        {"10.40.0.9", "10.30.0.2", "bob\nplugin /tmp/evil.so"},
        {"10.40.0.9", "10.30.0.2", "bob\tx"},
    };
    for (const row &c : rows) {
        SCOPED_TRACE(std::string(c.server) + " | " + c.local + " | " + c.user);
        // A good file from an earlier start is put in place first. Finding it "missing" afterwards
        // shows that a refusal also removes the old file, which pppd could otherwise still be
        // started with.
        write_text(options_pptp, plain_file, 0600);
        nvram_set("wan_ipaddr", c.local);
        EXPECT_FALSE(write_pptp_options(c.server, c.user));
        EXPECT_EQ(file_mode(options_pptp), "missing");
        EXPECT_TRUE(wait_log_contains("not dialling"));
    }
    // The refused text must not be copied into the log along with the "not dialling" message.
    EXPECT_EQ(sandbox_log().find("evil"), std::string::npos);

    // Through the WAN start: pppd never runs.
    stand_in("pppd");
    nvram_set("wan_ifname", "ixp0");
    // The loop left its last local address behind. With a good one set again, the server name is
    // the only value left to refuse.
    nvram_set("wan_ipaddr", "10.30.0.2");
    nvram_set("pptp_use_dhcp", "0");
    nvram_set("pptp_server_name", "$(reboot)");
    add_veth("ixp0");
    clear_trace();
    run_capture({"/sbin/service", "wan_boot", "start"});
    EXPECT_TRUE(calls_of("pppd").empty());
    EXPECT_TRUE(calls_of("reboot").empty());
}

TEST_F(Pptp, PlantedLinksAndUnwritableFile) {
    // A link planted in /tmp/ppp, and /tmp/ppp itself as a link elsewhere.
    write_text("/tmp/victim", "keep\n");
    // The result is ignored because the directory may already be there; only the link planted in
    // it matters.
    mkdir("/tmp/ppp", 0755);
    symlink("/tmp/victim", options_pptp);
    ASSERT_TRUE(write_pptp_options("10.40.0.9", "bob"));
    // Writing through the link would have overwritten the victim. Its unchanged text, with mode
    // 0600 on the options path, shows that the link was replaced by a file of its own.
    EXPECT_EQ(read_text("/tmp/victim"), "keep\n");
    EXPECT_EQ(file_mode(options_pptp), "0600");
    run_capture({"rm", "-rf", "/tmp/ppp"});
    mkdir("/tmp/elsewhere", 0777);
    symlink("/tmp/elsewhere", "/tmp/ppp");
    ASSERT_TRUE(write_pptp_options("10.40.0.9", "bob"));
    // The linked directory must have been replaced by a real one with mode 0755, and nothing may
    // have been written where the link pointed.
    EXPECT_EQ(file_mode("/tmp/ppp"), "0755");
    EXPECT_EQ(file_mode("/tmp/elsewhere/options.pptp"), "missing");

    // A file that cannot be replaced is reported; the start goes on.
    unlink(options_pptp);
    // A directory at the file's path can be neither unlinked nor replaced by renaming a file over
    // it, so the write fails even for root.
    mkdir(options_pptp, 0700);
    clear_trace();
    testing::internal::CaptureStderr();
    // Unlike a refused value, a failed write still returns true: the path is named on stderr and
    // the redial daemon is launched as usual.
    EXPECT_TRUE(write_pptp_options("10.40.0.9", "bob"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(options_pptp), std::string::npos);
    EXPECT_EQ(launched("redial"), std::vector<std::string>{"redial 30"});
}

TEST_F(Pptp, StopRemovesTheServerRouteAndTheClients) {
    add_veth("ixp0");
    run_capture({"ip", "link", "set", "ixp0", "up"});
    run_capture({"ip", "addr", "add", "10.30.0.2/24", "dev", "ixp0"});
    // A host route to the server by way of the WAN gateway, to be found again through
    // pptp_server_ip at the stop.
    run_capture({"ip", "route", "add", "10.40.0.9/32", "via", "10.30.0.1", "dev", "ixp0"});
    nvram_set("wan_ifname", "ixp0");
    nvram_set("pptp_server_ip", "10.40.0.9");
    write_text("/tmp/ppp/link", "ppp0");
    std::vector<pid_t> pids;
    // One running process for each name the stop has to end, so that the pidof checks below have
    // something to lose.
    for (const char *name : {"pppd", "pptp", "listen"})
        pids.push_back(start_named_process(name));
    run_result r = run_capture({"/sbin/service", "pptp", "stop"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(routes().find("10.40.0.9"), std::string::npos) << routes();
    EXPECT_FALSE(f_exists("/tmp/ppp/link"));
    for (const char *name : {"pppd", "pptp", "listen"})
        EXPECT_EQ(pidof(name), -1) << name;
    // The processes are children of this test, so they are cleaned up here however the stop went.
    for (pid_t pid : pids)
        end_process(pid);
}
