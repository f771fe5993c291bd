// The PPPoE server: its options as pppd reads them, the secrets and RADIUS
// files, pppoe-server's command line, the session scripts and the three
// status mains with hostile peer names, sessions ending together, the stop.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "ppp/ppp_server_support.h"
#include "ppp/ppp_support.h"
#include "services/pppoe_server.h"
#include "support/sandbox.h"

using namespace ppp_server_test;

namespace {

constexpr char options_file[] = "/tmp/pppoeserver/pppoe-server-options";
constexpr char command_line[] = "pppoe-server -k -I br0 -L 192.168.1.1 -i -x 2 -N 64 -R "
                                "192.168.2.100 -X /var/run/pppoeserver.pid";

using settings = std::vector<std::pair<const char *, const char *>>;

// A launch with any other argument is not counted here, so 0 does not by itself mean that nothing
// was started.
long launches() {
    const std::vector<std::string> trace = sandbox_trace();
    return std::count(trace.begin(), trace.end(), std::string(command_line));
}

class PppoeServer : public ::testing::Test {
  protected:
    // The tests with rows call this again to get the base values back. It writes just the keys
    // listed, so a key that a row adds from outside the list stays set for the rows after it.
    void SetUp() override {
        for (auto [k, v] : settings{{"pppoeserver_enabled", "1"},
                                    {"pppoeserver_interface", "br0"},
                                    {"lan_ipaddr", "192.168.1.1"},
                                    {"pppoeserver_sessionlimit", "2"},
                                    {"pppoeserver_clcount", "64"},
                                    {"pppoeserver_pool", "192.168.2.100"},
                                    {"pppoeserver_mtu", "1492"},
                                    {"pppoeserver_mru", "1492"},
                                    {"pppoeserver_lcpechoint", "10"},
                                    {"pppoeserver_lcpechofail", "5"},
                                    {"pppoeserver_idle", "0"},
                                    {"wan_proto", "dhcp"},
                                    {"filter", "on"},
                                    {"wan_get_dns", "9.9.9.9 2001:db8::53"},
                                    {"pppoeserver_chaps", "bob:p\"w\\d#x:0.0.0.0:on "
                                                          "carol:pw:192.168.2.7:on "
                                                          "dave:pw:0.0.0.0:off eve:pw:0.0.0.0 "
                                                          "mallory:pw:10.0.0.1;x:on"}})
            nvram_set(k, v);
        stand_in("pppoe-server");
        clear_trace();
    }
};

} // namespace

TEST_F(PppoeServer, FilesAndCommandLine) {
    start_pppoeserver();
    const std::string options = read_text(options_file);
    // The whole text is compared, so the order of the options and the second lcp-echo-adaptive
    // count too. Of the two servers in wan_get_dns, just the IPv4 one becomes an ms-dns line.
    EXPECT_EQ(options, "nobsdcomp\nnodeflate\nnolzs\nnomppc\nnomppe\nauth\nrefuse-eap\n"
                       "refuse-pap\nrefuse-chap\nrefuse-mschap\nrequire-mschap-v2\nnopcomp\n"
                       "default-mru\nmtu 1492\nmru 1492\ndefault-asyncmap\nnoipdefault\n"
                       "defaultroute\nnetmask 255.255.255.255\n"
                       "ip-up-script /tmp/pppoeserver/ip-up.sh\n"
                       "ip-down-script /tmp/pppoeserver/ip-down.sh\nlcp-echo-adaptive\n"
                       "lcp-echo-interval 10\nlcp-echo-failure 5\nlcp-echo-adaptive\nidle 0\n"
                       "proxyarp\nktune\nms-dns 9.9.9.9\n"
                       "chap-secrets /tmp/pppoeserver/chap-secrets\n");
    // Only enabled users with four fields and a valid address, quoted.
    EXPECT_EQ(read_text("/tmp/pppoeserver/chap-secrets"),
              "\"bob\" * \"p\\\"w\\\\d#x\" *\n\"carol\" * \"pw\" 192.168.2.7\n");
    std::vector<std::string> aside;
    std::string why;
    EXPECT_TRUE(server_options_parse(options, aside, why)) << why;
    // The lines come back in file order. "nomppe" is missing from them because device_only leaves
    // it for pppd to parse.
    EXPECT_EQ(aside, (std::vector<std::string>{"nolzs", "nomppc",
                                               "chap-secrets /tmp/pppoeserver/chap-secrets"}));
    // pppd reads bob's secret back as it was typed.
    EXPECT_NE(read_text("/etc/ppp/chap-secrets").find("p\\\"w\\\\d#x"), std::string::npos);

    for (auto [path, mode] : std::vector<std::pair<const char *, const char *>>{
             {"/tmp/pppoeserver", "0755"},
             {"/tmp/pppoeserver/chap-secrets", "0600"},
             {"/tmp/pppoeserver/ip-up.sh", "0700"},
             {"/tmp/pppoeserver/ip-down.sh", "0700"}})
        EXPECT_EQ(file_mode(path), mode) << path;
    // shellcheck exits with 0 when it has nothing to report on either script.
    run_result sc = run_capture(
        {"shellcheck", "-s", "sh", "/tmp/pppoeserver/ip-up.sh", "/tmp/pppoeserver/ip-down.sh"});
    EXPECT_EQ(sc.status, 0) << sc.out;
    // Counted before the second start below, so the figure speaks for the first one alone.
    EXPECT_EQ(launches(), 1);
    // Started twice without a stop: the forward rules are there once.
    start_pppoeserver();
    const std::string forward = run_capture({"iptables", "-S", "FORWARD"}).out;
    EXPECT_EQ(forward, "-P FORWARD ACCEPT\n-A FORWARD -o ppp+ -j ACCEPT\n"
                       "-A FORWARD -i ppp+ -j ACCEPT\n");
}

TEST_F(PppoeServer, OptionVariants) {
    // Each string in `present` must be a full line of the file; each in `absent` is an option name
    // that must not appear, with or without a value.
    struct row {
        const char *what;
        settings set;
        std::vector<std::string> present, absent;
    };
    // Every row starts from the SetUp values. In the third, idle 0300 must be written as 300,
    // because a number with a leading zero can be read as octal, which would make it 192. The line
    // break in the MTU would start a plugin line of its own, so the whole mtu option has to go.
    const row rows[] = {
        {"compression and encryption",
         {{"pppoeserver_bsdcomp", "1"},
          {"pppoeserver_deflate", "1"},
          {"pppoeserver_encryption", "1"},
          {"wan_wins", "10.1.1.1"}},
         {"bsdcomp 12", "deflate 12", "require-mppe-128", "ms-wins 10.1.1.1"},
         {"nomppe"}},
        {"empty link parameters",
         {{"pppoeserver_mtu", ""},
          {"pppoeserver_mru", ""},
          {"pppoeserver_lcpechoint", ""},
          {"pppoeserver_lcpechofail", ""},
          {"pppoeserver_idle", ""}},
         {},
         {"mtu", "mru", "lcp-echo-interval", "lcp-echo-failure", "idle"}},
        {"numbers as pppd reads them",
         {{"pppoeserver_idle", "0300"}, {"pppoeserver_mtu", "1492\nplugin x.so"}},
         {"idle 300"},
         {"mtu", "plugin"}},
        {"another interface",
         {{"pppoeserver_interface", "eth1"}, {"eth1_ipaddr", "10.9.0.1"}},
         {"noktune"},
         {"ktune", "proxyarp"}},
        {"RADIUS",
         {{"pppoeradius_enabled", "1"}, {"pppoeserver_authserverip", "10.0.0.5"}},
         {"login", "plugin radius.so", "plugin radattr.so"},
         {"chap-secrets"}},
    };
    for (const row &r : rows) {
        // Restores, for example, the link parameters that the second row empties; without it the
        // later rows would run with them blank.
        SetUp();
        for (auto [k, v] : r.set)
            nvram_set(k, v);
        start_pppoeserver();
        const std::string options = read_text(options_file);
        for (const std::string &p : r.present)
            EXPECT_TRUE(has_line(options, p)) << r.what << ": " << p << "\n" << options;
        for (const std::string &a : r.absent) {
            EXPECT_FALSE(has_line(options, a)) << r.what << ": " << a;
            // The blank finds the option with a value, as in "mtu 1492", which has_line misses. It
            // also keeps "ktune" from matching the "noktune" line, where a line break follows.
            EXPECT_EQ(options.find(a + " "), std::string::npos) << r.what << ": " << a;
        }
        std::vector<std::string> aside;
        std::string why;
        EXPECT_TRUE(server_options_parse(options, aside, why)) << r.what << why;
        // SetUp does not touch this key, so a row placed after the RADIUS one would otherwise
        // still run with RADIUS on.
        nvram_unset("pppoeradius_enabled");
    }
}

TEST_F(PppoeServer, MissingCommandLineValuesLaunchNothing) {
    // Each row spoils one value of a working setup: empty, with an extra argument behind it, or
    // malformed, as "08" and the three-part address are. The eth1 row sets a good interface name
    // and relies on eth1_ipaddr having no value.
    const settings rows[] = {
        {{"pppoeserver_interface", ""}},
        {{"pppoeserver_interface", "br0 -x"}},
        {{"lan_ipaddr", ""}},
        {{"pppoeserver_interface", "eth1"}},
        {{"pppoeserver_sessionlimit", ""}},
        {{"pppoeserver_clcount", "08"}},
        {{"pppoeserver_pool", "192.168.2"}},
    };
    for (const settings &set : rows) {
        SetUp();
        for (auto [k, v] : set)
            nvram_set(k, v);
        // Taken before the start, so a message from an earlier row cannot pass for this one;
        // pppoeserver_interface is at fault in more than one row.
        const size_t from = sandbox_log().size();
        start_pppoeserver();
        const std::vector<std::string> trace = sandbox_trace();
        // Looks for the program name at the start of a line instead of using launches(), which
        // would miss a start with a wrong or empty argument.
        EXPECT_TRUE(std::none_of(trace.begin(), trace.end(), [](const std::string &l) {
            return l.rfind("pppoe-server", 0) == 0;
        })) << set[0].first;
        // The log must name the key that is at fault. For eth1 that is the missing address and not
        // the interface setting the row changed.
        const std::string key = std::string(set[0].first) == "pppoeserver_interface" &&
                                        std::string(set[0].second) == "eth1"
                                    ? "eth1_ipaddr"
                                    : set[0].first;
        EXPECT_TRUE(ppp_test::wait_log_since(from, key)) << key;
    }
}

TEST_F(PppoeServer, RadiusFiles) {
    struct row {
        const char *what;
        settings set;
        std::string auth, acct, servers;
    };
    const row rows[] = {
        {"backup 0.0.0.0",
         {{"pppoeserver_authserverip_backup", "0.0.0.0"}},
         "authserver 10.0.0.5:1812",
         "acctserver 10.0.0.5:1813",
         "10.0.0.5 key1\n"},
        {"backup",
         {{"pppoeserver_authserverip_backup", "10.0.0.6"},
          {"pppoeserver_authserverport_backup", "1645"},
          {"pppoeserver_acctserverport_backup", "1646"},
          {"pppoeserver_sharedkey_backup", "key2"}},
         "authserver 10.0.0.5:1812, 10.0.0.6:1645",
         "acctserver 10.0.0.5:1813, 10.0.0.6:1646",
         "10.0.0.5 key1\n10.0.0.6 key2\n"},
        {"no ports",
         {{"pppoeserver_authserverport", ""}, {"pppoeserver_acctserverport", ""}},
         "authserver 10.0.0.5",
         "acctserver 10.0.0.5",
         "10.0.0.5 key1\n"},
    };
    for (const row &r : rows) {
        SetUp();
        // The second row sets both keys and SetUp does not reset them, so the third row would
        // still list 10.0.0.6. The backup ports may stay, as the expected lines do not show them
        // without a backup address.
        for (const char *k : {"pppoeserver_authserverip_backup", "pppoeserver_sharedkey_backup"})
            nvram_unset(k);
        for (auto [k, v] : settings{{"pppoeradius_enabled", "1"},
                                    {"pppoeserver_authserverip", "10.0.0.5"},
                                    {"pppoeserver_authserverport", "1812"},
                                    {"pppoeserver_acctserverport", "1813"},
                                    {"pppoeserver_sharedkey", "key1"}})
            nvram_set(k, v);
        // Applied after the common values, so that a row can override them, as the last one does
        // when it empties the ports.
        for (auto [k, v] : r.set)
            nvram_set(k, v);
        start_pppoeserver();
        const std::string conf = read_text("/tmp/pppoeserver/radius/radiusclient.conf");
        EXPECT_TRUE(has_line(conf, r.auth)) << r.what << "\n" << conf;
        EXPECT_TRUE(has_line(conf, r.acct)) << r.what << "\n" << conf;
        EXPECT_EQ(read_text("/tmp/pppoeserver/radius/servers"), r.servers) << r.what;
        EXPECT_EQ(file_mode("/tmp/pppoeserver/radius/servers"), "0600");
    }
}

namespace {

// The order matches hook_args in the PPP support code: interface, device, speed, local address,
// remote address and an empty last argument.
std::vector<std::string> script_args() {
    return {"ppp0", "eth0", "0", "192.168.1.1", "192.168.2.100", ""};
}

} // namespace

TEST_F(PppoeServer, SessionScriptsKeepOtherPeersWhateverTheName) {
    start_pppoeserver();
    // The fields are process id, interface, address and name, parted by single tabs. The process
    // id 123 begins with the 12 of the session under test, so a match on a prefix would take
    // alice's line away.
    const std::string connected = "123\tppp1\t192.168.2.101\talice\n";
    const std::string uptime = "bobby\t300\nalice\t100\n";
    // Three totals and then the name, parted by double tabs. Alice and bobby must survive every
    // name, including ".*", which matches them as a pattern, and "bob", which is the start of
    // bobby.
    const std::string db = "100\t\t10\t\t20\t\talice\n5\t\t5\t\t5\t\tbobby\n";
    for (const std::string &name : hostile_names) {
        // All three files are written afresh for each name, so damage done by one name is not
        // blamed on the next.
        write_text("/tmp/pppoe_connected", connected);
        write_text("/tmp/pppoe_uptime", uptime);
        write_text("/tmp/pppoe_peer.db", db);
        run_result up = ppp_test::run_with_env("/tmp/pppoeserver/ip-up.sh", script_args(),
                                               session_env("12", name));
        // A tab or line break would split the record and an empty name identifies nobody, so such
        // sessions are expected to leave no trace. Names with blanks, quotes or slashes are
        // recorded as they stand.
        const bool recorded = !name.empty() && name.find_first_of("\t\n") == std::string::npos;
        EXPECT_EQ(lines_of(read_text("/tmp/pppoe_connected")).size(), recorded ? 2u : 1u)
            << name << up.err;
        run_result down = ppp_test::run_with_env("/tmp/pppoeserver/ip-down.sh", script_args(),
                                                 session_env("12", name));
        EXPECT_FALSE(pwned()) << name;
        // The end of the session must remove the line that ip-up added and nothing else, which
        // brings the file back to its starting text.
        EXPECT_EQ(read_text("/tmp/pppoe_connected"), connected) << name;
        EXPECT_EQ(read_text("/tmp/pppoe_uptime"), uptime) << name;
        const std::string now = read_text("/tmp/pppoe_peer.db");
        // The old records must still come first, byte for byte. What follows them is the new
        // user's line with session_env's default figures: 60 seconds, 4096 sent and 10240
        // received.
        EXPECT_EQ(now.substr(0, db.size()), db) << name;
        EXPECT_EQ(now.substr(db.size()), recorded ? "60\t\t4096\t\t10240\t\t" + name + "\n" : "")
            << name << down.err;
    }
    // Checked once after all the names: a rule for ppp0 left behind by any of the sessions would
    // still be in the chain.
    EXPECT_EQ(run_capture({"iptables", "-S", "INPUT"}).out.find("ppp0"), std::string::npos);
}

TEST_F(PppoeServer, RecordsMatchExactFields) {
    // Both the ids, 12 and 123, and the names, bob and bobby, start alike, so a comparison that is
    // not exact would delete two lines.
    write_text("/tmp/pppoe_connected", "12\tppp0\t192.168.2.100\tbob\n"
                                       "123\tppp1\t192.168.2.101\tbobby\n");
    write_text("/tmp/pppoe_uptime", "bob\t10\nbobby\t300\n");
    // The last line lacks its newline: the next record still starts a line.
    write_text("/tmp/pppoe_peer.db", "7\t\t7\t\t7\t\tbobby\n1\t\t2\t\t3\t\tbob");
    // One call clears the user from the connected list and from the uptime file.
    EXPECT_EQ(run_capture({"delpppoeconnected", "12", "bob"}).status, 0);
    EXPECT_EQ(read_text("/tmp/pppoe_connected"), "123\tppp1\t192.168.2.101\tbobby\n");
    EXPECT_EQ(read_text("/tmp/pppoe_uptime"), "bobby\t300\n");
    // The figures given replace the stored ones: 7 becomes 8 and not 15. Bobby's old line goes and
    // the new one is put at the end, after bob's, which has its line break by then.
    EXPECT_EQ(run_capture({"addpppoetime", "bobby", "8", "8", "8"}).status, 0);
    EXPECT_EQ(read_text("/tmp/pppoe_peer.db"), "1\t\t2\t\t3\t\tbob\n8\t\t8\t\t8\t\tbobby\n");

    // A first session counts from its own values; a second adds to them.
    remove("/tmp/pppoe_peer.db");
    start_pppoeserver();
    // Here the sessions do add up through ip-down.sh: 30 and 30 seconds give 60, and 5 and 5 bytes
    // received give 10. The "x" for bytes sent is not a number and counts as 0.
    for (int i = 0; i < 2; i++)
        ppp_test::run_with_env("/tmp/pppoeserver/ip-down.sh", script_args(),
                               session_env("12", "carol", "30", "x", "5"));
    EXPECT_EQ(read_text("/tmp/pppoe_peer.db"), "60\t\t0\t\t10\t\tcarol\n");
}

TEST_F(PppoeServer, MainsWithMissingOrBadArgumentsChangeNothing) {
    const std::string connected = "12\tppp0\t192.168.2.100\tbob\n";
    const std::string db = "1\t\t2\t\t3\t\tbob\n";
    // The rows are of two kinds: too few arguments, and the right number with a bad value, such as
    // an interface with ";x", a name with a line break, or a count that is negative or written as
    // 1e3.
    const std::vector<std::vector<std::string>> rows = {
        {"addpppoeconnected", "13", "ppp1", "192.168.2.101"},
        {"addpppoeconnected", "13", "ppp1;x", "192.168.2.101", "carol"},
        {"addpppoeconnected", "13", "ppp1", "192.168.2.101", "ca\nrol"},
        {"delpppoeconnected", "12"},
        {"delpppoeconnected", "1.2", "x"},
        {"addpppoetime", "bob", "1", "2"},
        {"addpppoetime", "bob", "1", "2", "-3"},
        {"addpppoetime", "bob", "1e3", "2", "3"},
    };
    for (const std::vector<std::string> &argv : rows) {
        write_text("/tmp/pppoe_connected", connected);
        write_text("/tmp/pppoe_peer.db", db);
        run_result r = run_capture(argv);
        EXPECT_NE(r.status, 0) << argv.back();
        EXPECT_EQ(read_text("/tmp/pppoe_connected"), connected) << argv.back();
        EXPECT_EQ(read_text("/tmp/pppoe_peer.db"), db) << argv.back();
        // The count includes the program name. "delpppoeconnected 12" has 2 of 3 words and must
        // print the usage; "delpppoeconnected 1.2 x" has all 3 and must fail without it.
        const size_t needed = argv[0] == "delpppoeconnected" ? 3 : 5;
        EXPECT_EQ(r.out.find("usage: ") != std::string::npos, argv.size() < needed) << argv.back();
    }
}

TEST_F(PppoeServer, SessionsEndingTogetherLoseNothing) {
    // Forty users' totals written at once: each rewrite starts from the last.
    std::vector<pid_t> children;
    for (int i = 0; i < 40; i++) {
        const std::string user = "user" + std::to_string(i);
        pid_t pid = fork();
        if (pid == 0) {
            // The children run side by side, each writing its own user, so an update that
            // overwrote another would leave fewer than 40 lines.
            execlp("addpppoetime", "addpppoetime", user.c_str(), "1", "2", "3", nullptr);
            // Reached when the program cannot be run. _exit ends the child at once; otherwise it
            // would go on with the loop and the rest of the test as a second copy.
            _exit(127);
        }
        children.push_back(pid);
    }
    // Every child must have ended before the file is read, or lines still to be written would look
    // lost.
    for (pid_t pid : children)
        waitpid(pid, nullptr, 0);
    EXPECT_EQ(lines_of(read_text("/tmp/pppoe_peer.db")).size(), 40u);
}

TEST_F(PppoeServer, StopOnlyWhenRunning) {
    start_pppoeserver();
    // No server runs (the stand-in has exited): files and rules stay.
    wait_for([] { return pidof("pppoe-server") <= 0; });
    stop_pppoeserver();
    // The options file still being there with its mode shows that the stop did nothing.
    EXPECT_EQ(file_mode(options_file), "0644");
    EXPECT_NE(run_capture({"iptables", "-S", "FORWARD"}).out.find("ppp+"), std::string::npos);

    // With these keys and the mount point set, the stop is expected to save the totals under
    // /jffs.
    for (const char *k : {"usb_enable", "usb_storage", "usb_automnt"})
        nvram_set(k, "1");
    nvram_set("usb_mntpoint", "jffs");
    write_text("/tmp/pppoe_peer.db", "60\t\t1000\t\t2000\t\tcarol\n");
    // A process with the server's name makes it count as running, so this stop does its full work,
    // unlike the first.
    pid_t running = start_named_process("pppoe-server");
    stop_pppoeserver();
    end_process(running);
    EXPECT_EQ(file_mode(options_file), "missing");
    EXPECT_EQ(file_mode("/tmp/pppoeserver/ip-up.sh"), "missing");
    EXPECT_EQ(run_capture({"iptables", "-S", "FORWARD"}).out.find("ppp+"), std::string::npos);
    EXPECT_EQ(read_text("/jffs/etc/pppoeserver/pppoe_peer.db"), "60\t\t1000\t\t2000\t\tcarol\n");
    // The next start brings the saved totals back.
    remove("/tmp/pppoe_peer.db");
    // The copy in /tmp has just been removed, so the totals can come back from the saved file
    // alone.
    start_pppoeserver();
    EXPECT_EQ(read_text("/tmp/pppoe_peer.db"), "60\t\t1000\t\t2000\t\tcarol\n");
}

TEST_F(PppoeServer, DisabledWritesNothing) {
    nvram_unset("pppoeserver_enabled");
    start_pppoeserver();
    // The directory itself must not exist, so this needs a /tmp without the one that the other
    // tests' starts create.
    EXPECT_EQ(file_mode("/tmp/pppoeserver"), "missing");
    EXPECT_EQ(launches(), 0);
}
