// The PPTP server: its files as pppd and pptpd read them, the session
// scripts run with pppd's environment and hostile peer names, the statistics
// and their persistent copy, the main's words.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "ppp/ppp_server_support.h"
#include "ppp/ppp_support.h"
#include "services/pptpd.h"
#include "support/sandbox.h"

using namespace ppp_server_test;

namespace {

constexpr char options_file[] = "/tmp/pptpd/options.pptpd";

class Pptpd : public ::testing::Test {
  protected:
    // The address range holds 210 - 200 + 1 = 11 addresses, one for each of the 11 connections.
    // The secret has a space and a # inside its quotes, which must reach chap-secrets unchanged.
    // Table tests call this again for each row, so keys that are not listed here keep their value
    // from the row before.
    void SetUp() override {
        for (auto [k, v] : std::vector<std::pair<const char *, const char *>>{
                 {"pptpd_enable", "1"},
                 {"pptpd_lip", "192.168.1.1"},
                 {"pptpd_rip", "192.168.1.200-210"},
                 {"pptpd_conn", "11"},
                 {"pptpd_mtu", "1436"},
                 {"pptpd_mru", "1436"},
                 {"pptpd_forcemppe", "1"},
                 {"lan_ipaddr", "192.168.1.1"},
                 {"lan_netmask", "255.255.255.0"},
                 {"lan_ifname", "br0"},
                 {"dnsmasq_enable", "1"},
                 {"pptpd_auth", "bob * \"p#ss word\" *"}})
            nvram_set(k, v);
        stand_in("pptpd");
        clear_trace();
    }
};

} // namespace

TEST_F(Pptpd, FilesAsPppdAndPptpdReadThem) {
    // This turns on the optional parts together, so that one exact comparison covers their lines
    // and their order. Only the accounting port is set: acctserver gets ":1813" below, while
    // authserver is written without a port.
    nvram_set("pptpd_radius", "1");
    nvram_set("pptpd_radserver", "10.0.0.5");
    nvram_set("pptpd_radpass", "s3cret");
    nvram_set("pptpd_acctport", "1813");
    nvram_set("pptpd_bcrelay", "1");
    nvram_set("pptpd_wins1", "192.168.1.3");
    nvram_set("ipv6_enable", "1");
    start_pptpd();

    const std::string options = read_text(options_file);
    // The ms-dns line is the router's own address because dnsmasq is enabled, and "+ipv6" comes
    // from ipv6_enable. The mppe line names both the requirement and the refused key lengths
    // because pptpd_forcemppe is 1.
    EXPECT_EQ(options, "plugin radius.so\nplugin radattr.so\n"
                       "radius-config-file /tmp/pptpd/radius/radiusclient.conf\n"
                       "lock\nname *\nnobsdcomp\nnodeflate\nauth\nrefuse-pap\nrefuse-eap\n"
                       "refuse-chap\nrefuse-mschap\nrequire-mschap-v2\n"
                       "mppe required,stateless,no40,no56\nmppc\ndebug\nlogfd 2\n"
                       "ms-ignore-domain\nchap-secrets /tmp/pptpd/chap-secrets\n"
                       "ip-up-script /tmp/pptpd/ip-up\nip-down-script /tmp/pptpd/ip-down\n"
                       "proxyarp\nipcp-accept-local\nipcp-accept-remote\nlcp-echo-failure 15\n"
                       "lcp-echo-interval 4\nlcp-echo-adaptive\nmtu 1436\nmru 1436\n"
                       "ms-wins 192.168.1.3\nms-dns 192.168.1.1\n+ipv6\n");
    // The parser hands back in aside the lines it does not put to pppd, and in why the reason for
    // a failure. Comparing aside exactly keeps a new line from slipping past pppd's check
    // unnoticed.
    std::vector<std::string> aside;
    std::string why;
    EXPECT_TRUE(server_options_parse(options, aside, why)) << why;
    EXPECT_EQ(aside, (std::vector<std::string>{"mppe required,stateless,no40,no56", "mppc",
                                               "ms-ignore-domain",
                                               "chap-secrets /tmp/pptpd/chap-secrets"}));

    EXPECT_EQ(read_text("/tmp/pptpd/pptpd.conf"),
              "bcrelay br0\nconnections 11\nlocalip 192.168.1.1\nremoteip 192.168.1.200-210\n");
    // The pptpd_auth setting is copied as it stands, quotes included, with a newline at its end.
    EXPECT_EQ(read_text("/tmp/pptpd/chap-secrets"), "bob * \"p#ss word\" *\n");
    EXPECT_EQ(read_text("/tmp/pptpd/radius/servers"), "10.0.0.5\ts3cret\n");
    const std::string radius = read_text("/tmp/pptpd/radius/radiusclient.conf");
    EXPECT_TRUE(has_line(radius, "authserver 10.0.0.5")) << radius;
    EXPECT_TRUE(has_line(radius, "acctserver 10.0.0.5:1813")) << radius;
    // The two files that hold secrets are readable by their owner only, and the session scripts
    // must be executable for pppd to run them.
    for (auto [path, mode] :
         std::vector<std::pair<const char *, const char *>>{{"/tmp/pptpd", "0744"},
                                                            {"/tmp/pptpd/chap-secrets", "0600"},
                                                            {"/tmp/pptpd/radius/servers", "0600"},
                                                            {"/tmp/pptpd/ip-up", "0744"},
                                                            {"/tmp/pptpd/ip-down", "0744"}})
        EXPECT_EQ(file_mode(path), mode) << path;

    run_result sc =
        run_capture({"shellcheck", "-s", "sh", "/tmp/pptpd/ip-up", "/tmp/pptpd/ip-down"});
    EXPECT_EQ(sc.status, 0) << sc.out;

    const std::vector<std::string> trace = sandbox_trace_all();
    // Gives the position of the first equal line, or trace.size() when there is none. A missing
    // line therefore sorts after every line found, which is why the pptpd call is also compared
    // with trace.size() below to show that it is there at all.
    auto at = [&](const std::string &line) {
        return std::find(trace.begin(), trace.end(), line) - trace.begin();
    };
    EXPECT_LT(at("insmod gre"), at("insmod pptp"));
    EXPECT_LT(at("step start_pppmodules"), at("pptpd -c /tmp/pptpd/pptpd.conf -o "
                                              "/tmp/pptpd/options.pptpd"));
    EXPECT_LT(at("pptpd -c /tmp/pptpd/pptpd.conf -o /tmp/pptpd/options.pptpd"),
              static_cast<long>(trace.size()));

    // pptpd itself: it listens with this file and refuses a bad one.
    run_capture({"ip", "netns", "add", "pptpd-check"});
    const std::string check = "ip link set lo up; ip link add br0 type bridge; "
                              "/usr/sbin/pptpd --fg -c \"$1\" -o /tmp/pptpd/options.pptpd & "
                              "sleep 1; ss -ltn; kill $!; wait $!";
    for (auto [conf, listens] : std::vector<std::pair<std::string, bool>>{
             {"/tmp/pptpd/pptpd.conf", true}, {"/tmp/pptpd-bad.conf", false}}) {
        write_text("/tmp/pptpd-bad.conf", "localip 192.168.1.1\nremoteip\n");
        // With sh -c the first word after the script becomes $0, so the second "check" only fills
        // that place and conf arrives as $1.
        run_result r =
            run_capture({"ip", "netns", "exec", "pptpd-check", "sh", "-c", check, "check", conf});
        // 1723 is the TCP port of PPTP's control connection. The good file must lead to a listener
        // there, and the one with an empty remoteip must not.
        EXPECT_EQ(r.out.find(":1723") != std::string::npos, listens) << conf << r.out << r.err;
    }
    run_capture({"ip", "netns", "del", "pptpd-check"});
}

TEST_F(Pptpd, SettingsThatLeaveLinesOut) {
    // Entries in present are compared as whole lines of the options file. Those in absent are
    // searched for anywhere in its text, followed by a space.
    struct row {
        const char *what;
        std::vector<std::pair<const char *, const char *>> settings;
        std::vector<std::string> present, absent;
    };
    const row rows[] = {
        {"wan_wins unset", {{"pptpd_forcemppe", "0"}}, {"mppe stateless"}, {"ms-wins"}},
        {"wan_wins 0.0.0.0", {{"wan_wins", "0.0.0.0"}}, {}, {"ms-wins"}},
        {"wan_wins set",
         {{"wan_wins", "10.1.1.1"}, {"pptpd_wins2", "x"}},
         {"ms-wins 10.1.1.1"},
         {"ms-wins x"}},
        {"router DNS without an address",
         {{"lan_ipaddr", ""}, {"wan_get_dns", "9.9.9.9"}},
         {},
         {"ms-dns"}},
        {"upstream DNS, IPv4 only",
         {{"dnsmasq_enable", "0"},
          {"wan_get_dns", "9.9.9.9 2001:db8::53"},
          {"pptpd_dns1", "8.8.8.8"}},
         {"ms-dns 9.9.9.9", "ms-dns 8.8.8.8"},
         {"ms-dns 2001:db8::53"}},
        {"empty MTU and MRU", {{"pptpd_mtu", ""}, {"pptpd_mru", ""}}, {}, {"mtu", "mru"}},
        {"numbers as pppd reads them",
         {{"pptpd_mtu", "01400"}, {"pptpd_mru", "14x"}},
         {"mtu 1400"},
         {"mru"}},
    };
    for (const row &r : rows) {
        SetUp();
        // These are keys the rows set but SetUp does not restore. Left in place, the wan_wins of
        // one row would still give the later rows a WINS line.
        for (const char *k : {"wan_wins", "pptpd_wins2", "pptpd_dns1", "wan_get_dns"})
            nvram_unset(k);
        for (auto [k, v] : r.settings)
            nvram_set(k, v);
        start_pptpd();
        const std::string options = read_text(options_file);
        for (const std::string &p : r.present)
            EXPECT_TRUE(has_line(options, p)) << r.what << ": " << p << "\n" << options;
        for (const std::string &a : r.absent)
            EXPECT_EQ(options.find(a + " "), std::string::npos) << r.what << ": " << a;
        std::vector<std::string> aside;
        std::string why;
        // Whatever is left out, the remaining file must still parse; which lines were set aside
        // does not matter here.
        EXPECT_TRUE(server_options_parse(options, aside, why)) << r.what << why;
    }
}

TEST_F(Pptpd, RadiusFilesOnlyWithServerAndSecret) {
    nvram_set("pptpd_radius", "1");
    // The switch alone already brings the plugin line, but with neither server nor secret set the
    // radius directory is not made.
    start_pptpd();
    EXPECT_TRUE(has_line(read_text(options_file), "plugin radius.so"));
    EXPECT_EQ(file_mode("/tmp/pptpd/radius"), "missing");
    // A secret the servers file cannot hold as one word.
    nvram_set("pptpd_radserver", "radius.example");
    // The servers file separates its fields by white space, so this secret would be read as two
    // fields. The file is not written, and the secret must not show up in the log either.
    nvram_set("pptpd_radpass", "two words");
    start_pptpd();
    EXPECT_EQ(file_mode("/tmp/pptpd/radius/servers"), "missing");
    EXPECT_EQ(sandbox_log().find("two words"), std::string::npos);
    nvram_set("pptpd_radpass", "one");
    // The mirror of the first test: here the authentication port is set and the accounting port is
    // not, so only authserver carries a port.
    nvram_set("pptpd_radport", "1645");
    start_pptpd();
    const std::string radius = read_text("/tmp/pptpd/radius/radiusclient.conf");
    EXPECT_TRUE(has_line(radius, "authserver radius.example:1645")) << radius;
    EXPECT_TRUE(has_line(radius, "acctserver radius.example")) << radius;
}

TEST_F(Pptpd, DisabledTouchesNothing) {
    nvram_set("pptpd_enable", "0");
    // A process that goes by the daemon's name, so that a start which ended old daemons before
    // looking at pptpd_enable would be caught.
    pid_t running = start_named_process("pptpd-daemon", "pptpd", "pptpd");
    start_pptpd();
    EXPECT_EQ(file_mode("/tmp/pptpd"), "missing");
    EXPECT_TRUE(process_is(running, "pptpd"));
    end_process(running);
}

TEST_F(Pptpd, MainWords) {
    struct row {
        std::vector<std::string> args;
        int status;
        bool started, usage;
    };
    // No word and an unknown word both give 22 (EINVAL) and the usage text. "stopped" is accepted
    // with status 0 and starts nothing. "ip-up" without its arguments also gives 22, but no usage,
    // since the word itself is known.
    const row rows[] = {
        {{}, 22, false, true},          {{"reload"}, 22, false, true},
        {{"start"}, 0, true, false},    {{"restart"}, 0, true, false},
        {{"stopped"}, 0, false, false}, {{"ip-up"}, 22, false, false},
    };
    for (const row &r : rows) {
        clear_trace();
        std::vector<std::string> argv = {"service", "pptpd", "main"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        run_result res = run_capture(argv);
        EXPECT_EQ(res.status, r.status) << argv.back();
        EXPECT_EQ(res.err.find("usage: poptop [start|stop|restart]\n") != std::string::npos,
                  r.usage)
            << argv.back() << res.err;
        const std::vector<std::string> trace = sandbox_trace();
        // The exact command line is counted, not just looked for, so a restart that launched the
        // daemon twice would fail.
        EXPECT_EQ(std::count(trace.begin(), trace.end(),
                             "pptpd -c /tmp/pptpd/pptpd.conf -o /tmp/pptpd/options.pptpd"),
                  r.started ? 1 : 0)
            << argv.back();
    }
}

namespace {

// The six arguments pppd passes to its ip-up and ip-down scripts: interface, tty, speed, local
// address, remote address and ipparam. The last one holds the client's outside address here, which
// the connected list shows as its fourth field.
std::vector<std::string> script_args() {
    return {"ppp0", "/dev/pts/1", "115200", "192.168.1.1", "192.168.1.200", "10.0.0.9"};
}

} // namespace

TEST_F(Pptpd, SessionScriptsKeepOtherPeersWhateverTheName) {
    start_pptpd();
    // "bobby" begins with "bob", so a script that matched names by their beginning instead of as a
    // whole would change the wrong peer's line.
    const std::string others_db = "alice 100 10 20\nbobby 5 5 5\n";
    for (const std::string &name : hostile_names) {
        // Both files are written afresh for each name, so what one hostile name leaves behind
        // cannot hide or cause a failure for the next.
        write_text("/tmp/pptp_peer.db", others_db);
        write_text("/tmp/pptp_connected", "123 ppp1 192.168.1.201 10.0.0.8 alice\n");
        run_result up =
            ppp_test::run_with_env("/tmp/pptpd/ip-up", script_args(), session_env("12", name));
        const std::vector<std::string> connected = lines_of(read_text("/tmp/pptp_connected"));
        // The connected list has one line per session with the name last, so a name with spaces
        // still fits. A tab or a newline does not, and such a session is left out altogether.
        const bool recorded = name.find_first_of("\t\n") == std::string::npos;
        EXPECT_EQ(connected.size(), recorded ? 2u : 1u) << name << up.err;
        if (recorded && connected.size() == 2) {
            // An empty name ends the line right after the address, with no space left hanging.
            EXPECT_EQ(connected[1],
                      "12 ppp0 192.168.1.200 10.0.0.9" + (name.empty() ? "" : " " + name));
        }
        run_result down =
            ppp_test::run_with_env("/tmp/pptpd/ip-down", script_args(), session_env("12", name));
        EXPECT_FALSE(pwned()) << name;
        // ip-down must take out just its own session, numbered 12, and leave the line of session
        // 123, whose number starts with the same digits.
        EXPECT_EQ(lines_of(read_text("/tmp/pptp_connected")),
                  std::vector<std::string>{"123 ppp1 192.168.1.201 10.0.0.8 alice"})
            << name;
        const std::vector<std::string> db = lines_of(read_text("/tmp/pptp_peer.db"));
        // ASSERT guards the indexing below: a script that emptied the database would otherwise
        // have the test read past the end of db.
        ASSERT_GE(db.size(), 2u) << name;
        EXPECT_EQ(db[0], "alice 100 10 20") << name;
        EXPECT_EQ(db[1], "bobby 5 5 5") << name;
        // This is stricter than the connected list: the name comes first in the database and the
        // fields are split at spaces, so a name that is empty or holds white space gets no line
        // there.
        const bool word = !name.empty() && name.find_first_of(" \t\n") == std::string::npos;
        EXPECT_EQ(db.size(), word ? 3u : 2u) << name << down.err;
        if (word && db.size() == 3) {
            EXPECT_EQ(db[2], name + " 60 4 10");
        }
    }
    // The rules of ip-up are gone with ip-down.
    EXPECT_EQ(run_capture({"iptables", "-S", "INPUT"}).out.find("ppp0"), std::string::npos);
}

TEST_F(Pptpd, StatisticsGrowAndSurviveAStopOfItsOwn) {
    // USB storage mounted on "jffs" counts as the persistent storage.
    for (const char *k : {"usb_enable", "usb_storage", "usb_automnt"})
        nvram_set(k, "1");
    nvram_set("usb_mntpoint", "jffs");
    start_pptpd();
    // Two equal sessions, so the second has to add to the line the first one wrote rather than
    // replace it or append another.
    for (int i = 0; i < 2; i++) {
        ppp_test::run_with_env("/tmp/pptpd/ip-up", script_args(), session_env("12", "carol"));
        ppp_test::run_with_env("/tmp/pptpd/ip-down", script_args(),
                               session_env("12", "carol", "30", "2048", "18446744073709551615"));
    }
    // Time adds up to 30 + 30 = 60. Bytes become whole kilobytes for each session before they are
    // added: 2048 / 1024 = 2, twice makes 4. The largest 64-bit count gives 18014398509481983,
    // twice 36028797018963966. Adding the bytes first would overflow 64 bits.
    EXPECT_EQ(read_text("/tmp/pptp_peer.db"), "carol 60 4 36028797018963966\n");
    // A stop of its own, as the web interface runs it, saves the totals.
    run_result stop = run_capture({"service", "pptpd", "stop"});
    EXPECT_EQ(read_text("/jffs/etc/pptpd/pptp_peer.db"), "carol 60 4 36028797018963966\n")
        << stop.err;
    EXPECT_EQ(file_mode("/tmp/pptp_connected"), "missing");
    // A fresh, smaller database (the storage came up after the start) is not
    // saved over it; the next start brings the saved totals back.
    write_text("/tmp/pptp_peer.db", "dave 1 1 1\n");
    stop_pptpd();
    // The saved copy holds more than the one in /tmp, so the stop keeps it: a late mount must not
    // cost the totals gathered before.
    EXPECT_EQ(read_text("/jffs/etc/pptpd/pptp_peer.db"), "carol 60 4 36028797018963966\n");
    start_pptpd();
    // The saved totals replace the database in /tmp as a whole, and the line for dave is gone.
    EXPECT_EQ(read_text("/tmp/pptp_peer.db"), "carol 60 4 36028797018963966\n");
}

TEST_F(Pptpd, SessionMainsRefuseMissingArguments) {
    write_text("/tmp/pptp_connected", "123 ppp1 192.168.1.201 10.0.0.8 alice\n");
    struct row {
        std::vector<std::string> args, env;
    };
    // In turn: too few arguments, an interface name with a shell character, a number that is not
    // plain decimal, no interface, and an empty number. The fourth row uses the number and name of
    // the recorded session, so an ip-down that went by those alone would wrongly remove its line.
    const row rows[] = {
        {{"ip-up", "ppp0"}, session_env("12", "bob")},
        {{"ip-up", "ppp0;x", "192.168.1.200", "p"}, session_env("12", "bob")},
        {{"ip-up", "ppp0", "192.168.1.200", "p"}, session_env("0x1", "bob")},
        {{"ip-down"}, session_env("123", "alice")},
        {{"ip-down", "ppp1"}, session_env("", "alice")},
    };
    for (const row &r : rows) {
        std::vector<std::string> argv = {"service", "pptpd", "main"};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        // env puts the session's variables in front of the command, as pppd would have them in the
        // script's environment, without changing the test's own.
        std::vector<std::string> cmd = {"env"};
        cmd.insert(cmd.end(), r.env.begin(), r.env.end());
        cmd.insert(cmd.end(), argv.begin(), argv.end());
        run_result res = run_capture(cmd);
        EXPECT_NE(res.status, 0) << r.args.back();
        // A refused call must leave the list exactly as it was: no line added by ip-up and none
        // removed by ip-down.
        EXPECT_EQ(read_text("/tmp/pptp_connected"), "123 ppp1 192.168.1.201 10.0.0.8 alice\n")
            << r.args.back();
    }
}
