// The real dnsmasq as the service commands run it: stop, restart_dns and
// dns_clear_resolv, a LAN client in a namespace of its own getting an address
// and names, and the lease script that keeps leases in the settings.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dnsmasq_support.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/dnsmasq.h"

using namespace dnsmasq_test;

namespace {

run_result service(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"/sbin/service"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
}

int wait_for_dnsmasq() {
    int pid = -1;
    wait_for([&] { return (pid = pidof("dnsmasq")) != -1; }, 3000);
    return pid;
}

void in_client(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"ip", "netns", "exec", "lanclient"});
    run_ok(argv);
}

// The LAN bridge with 192.168.1.1/24, and namespace "lanclient" with one
// interface per client, each the far end of a veth port of br0.
void lan_bridge() {
    run_ok({"ip", "link", "add", "br0", "type", "bridge"});
    run_ok({"ip", "addr", "add", "192.168.1.1/24", "dev", "br0"});
    run_ok({"ip", "link", "set", "br0", "up"});
    run_ok({"ip", "netns", "add", "lanclient"});
    in_client({"ip", "link", "set", "lo", "up"});
}

void lan_client(const std::string &ifname, const std::string &mac) {
    const std::string port = "p" + ifname;
    run_ok(
        {"ip", "link", "add", port, "type", "veth", "peer", "name", ifname, "netns", "lanclient"});
    run_ok({"ip", "link", "set", port, "master", "br0", "up"});
    if (!mac.empty()) in_client({"ip", "link", "set", ifname, "address", mac});
    in_client({"ip", "link", "set", ifname, "up"});
}

// udhcpc's hook: records the lease and puts the address on the interface.
const char client_script[] = "#!/bin/sh\n"
                             "[ \"$1\" = bound ] || exit 0\n"
                             "env > /tmp/lease.$interface\n"
                             "ip addr add \"$ip/$mask\" dev \"$interface\"\n";

std::map<std::string, std::string> get_lease(const std::string &ifname,
                                             const std::vector<std::string> &extra = {}) {
    write_text("/tmp/client.sh", client_script, 0755);
    std::vector<std::string> argv = {
        "ip", "netns", "exec", "lanclient", "busybox", "udhcpc", "-i", ifname,          "-n",
        "-q", "-f",    "-t",   "5",         "-T",      "1",      "-s", "/tmp/client.sh"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    run_result r = run_capture(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> env;
    std::istringstream in(read_text("/tmp/lease." + ifname));
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) env[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return env;
}

// The addresses busybox nslookup reports for `name`, asked at the router.
std::string lookup(const std::string &name) {
    run_result r = run_capture({"ip", "netns", "exec", "lanclient", "busybox", "nslookup",
                                "-type=a", name, "192.168.1.1"});
    std::string answer;
    std::istringstream in(r.out);
    bool in_answer = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Name:", 0) == 0) in_answer = true;
        if (in_answer && line.rfind("Address: ", 0) == 0) answer += line.substr(9) + " ";
    }
    return answer;
}

bool in_pool(const std::string &address) {
    if (address.rfind("192.168.1.", 0) != 0) return false;
    const int host = std::stoi(address.substr(10));
    return host >= 100 && host <= 149;
}

} // namespace

// ---- Service operations ------------------------------------------------------

TEST(DnsmasqService, StopEndsTheDaemonAndDropsTheUpstreamList) {
    factory_settings({{"wan_get_dns", "10.20.0.53"}});
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    ASSERT_NE(wait_for_dnsmasq(), -1);
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.20.0.53\n");
    EXPECT_EQ(service({"dnsmasq", "stop"}).status, 0);
    EXPECT_EQ(pidof("dnsmasq"), -1);
    EXPECT_FALSE(f_exists("/tmp/resolv.dnsmasq"));
    EXPECT_TRUE(wait_log_contains("daemon successfully stopped"));
    // A stop with nothing running leaves the list alone.
    write_text("/tmp/resolv.dnsmasq", "nameserver 10.20.0.53\n");
    EXPECT_EQ(service({"dnsmasq", "stop"}).status, 0);
    EXPECT_TRUE(f_exists("/tmp/resolv.dnsmasq"));
}

TEST(DnsmasqService, RestartDnsRunsANewDaemonWithTheNewSettings) {
    factory_settings();
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    const int first = wait_for_dnsmasq();
    ASSERT_NE(first, -1);
    nvram_set("dhcp_num", "20");
    EXPECT_EQ(service({"restart_dns", "main"}).status, 0);
    const int second = wait_for_dnsmasq();
    EXPECT_NE(second, -1);
    EXPECT_NE(second, first);
    EXPECT_TRUE(has_line("dhcp-range=br0,192.168.1.100,192.168.1.119,255.255.255.0,1440m"));
    EXPECT_TRUE(f_exists("/tmp/resolv.dnsmasq")) << "written again by the start";
}

// The WAN-up completion's restart replaces the daemon only when what it reads
// changed: each step changes something (or nothing) and says whether the
// daemon running afterwards is a new one. The files are written every time.
TEST(DnsmasqService, WanRestartReplacesTheDaemonOnlyWhenItsInputsChanged) {
    factory_settings({{"wan_get_dns", "10.20.0.53"}});
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    int pid = -1;
    struct step {
        const char *what;
        std::function<void()> change;
        bool replaced;
    } steps[] = {
        {"nothing", [] {}, false},
        {"new upstream servers (the daemon follows its server list)",
         [] { nvram_set("wan_get_dns", "10.20.0.99"); }, false},
        {"the pool's size", [] { nvram_set("dhcp_num", "20"); }, true},
        {"the hosts file", [] { write_text("/tmp/hosts", "192.168.1.1\tother\n"); }, true},
        {"a static lease (configuration and hosts)",
         [] {
             set_all({{"static_leasenum", "1"},
                      {"static_leases", "00:11:22:33:44:55=pc=192.168.1.60="}});
         },
         true},
        {"nothing, with the static lease", [] {}, false},
        {"the daemon died",
         [] {
             killall("dnsmasq", SIGKILL);
             wait_for([] { return pidof("dnsmasq") == -1; }, 3000);
         },
         true},
        {"servers handed out directly (dns_dnsmasq 0)", [] { nvram_set("dns_dnsmasq", "0"); },
         true},
        {"new upstream servers, now in the configuration",
         [] { nvram_set("wan_get_dns", "10.20.0.98"); }, true},
        {"the user's own configuration on flash",
         [] { write_text("/jffs/etc/dnsmasq/dnsmasq.conf", "port=5353\n"); }, true},
        {"nothing, with the user's configuration", [] {}, false},
        {"the user's configuration edited",
         [] { write_text("/jffs/etc/dnsmasq/dnsmasq.conf", "port=5354\n"); }, true},
    };
    // A daemon is counted once it has read its configuration and says so, and
    // known by its pid file (the process that started it may still be there).
    auto started = [] { return count_in_log("started, version"); };
    auto daemon_pid = [] {
        int found = -1;
        wait_for(
            [&] {
                found = atoi(read_text("/var/run/dnsmasq.pid").c_str());
                return found > 0 && pidof("dnsmasq") == found;
            },
            3000);
        return found;
    };
    int starts = 1;
    ASSERT_TRUE(wait_for([&] { return started() == starts; }, 3000));
    pid = daemon_pid();
    auto inode = [](const char *path) {
        struct stat st {};
        return stat(path, &st) == 0 ? st.st_ino : 0;
    };
    for (const step &s : steps) {
        s.change();
        const ino_t conf = inode("/tmp/dnsmasq.conf");
        restart_dnsmasq_on_change();
        if (s.replaced) starts++;
        EXPECT_TRUE(wait_for([&] { return started() >= starts; }, 3000)) << s.what;
        const int now = daemon_pid();
        ASSERT_GT(now, 0) << s.what;
        EXPECT_EQ(now != pid, s.replaced) << s.what;
        EXPECT_EQ(started(), starts) << s.what;
        EXPECT_NE(inode("/tmp/dnsmasq.conf"), conf) << s.what << ": written again";
        EXPECT_NE(read_text("/tmp/resolv.dnsmasq"), "") << s.what;
        pid = now;
    }
    EXPECT_EQ(read_text("/tmp/resolv.dnsmasq"), "nameserver 10.20.0.98\n");
    // Switched off, it is stopped.
    set_all({{"lan_proto", "static"}, {"dnsmasq_enable", "0"}});
    restart_dnsmasq_on_change();
    EXPECT_EQ(pidof("dnsmasq"), -1);
}

TEST(DnsmasqService, ClearResolvStopsTheDaemonAndEmptiesTheResolver) {
    factory_settings();
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    ASSERT_NE(wait_for_dnsmasq(), -1);
    EXPECT_EQ(service({"dns_clear_resolv", "start"}).status, 0);
    EXPECT_EQ(pidof("dnsmasq"), -1);
    EXPECT_EQ(read_text("/tmp/resolv.conf"), " ");
    EXPECT_EQ(service({"dns_clear_resolv", "stop"}).status, 0);
    EXPECT_EQ(read_text("/tmp/resolv.conf"), " ");
}

TEST(DnsmasqService, UsersOwnConfigurationOnFlashIsUsed) {
    factory_settings();
    write_text("/jffs/etc/dnsmasq/dnsmasq.conf", "port=5353\n");
    start_dnsmasq();
    EXPECT_TRUE(wait_log_contains("dnsmasq -u root -g root -C /jffs/etc/dnsmasq/dnsmasq.conf"));
    EXPECT_TRUE(f_exists("/tmp/dnsmasq.conf")) << "generated all the same";
}

// ---- The LAN served for real ----------------------------------------------------

TEST(DnsmasqLan, ClientGetsAnAddressAndNames) {
    factory_settings({{"dhcp_domain", "lan"},
                      {"lan_domain", "home"},
                      {"static_leasenum", "1"},
                      {"static_leases", "02:00:00:00:00:06=printer=192.168.1.6="}});
    lan_bridge();
    lan_client("cl0", "");
    lan_client("cl1", "02:00:00:00:00:06");
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    ASSERT_NE(wait_for_dnsmasq(), -1);

    // A client without a lease of its own: an address from the pool, the
    // router as gateway and name server.
    std::map<std::string, std::string> lease = get_lease("cl0");
    EXPECT_TRUE(in_pool(lease["ip"])) << lease["ip"];
    EXPECT_EQ(lease["router"], "192.168.1.1");
    EXPECT_EQ(lease["dns"], "192.168.1.1");
    EXPECT_EQ(lease["subnet"], "255.255.255.0");
    EXPECT_EQ(lease["domain"], "home");
    EXPECT_EQ(lease["lease"], "86400");

    // The static lease's client: its fixed address for good, and its name.
    lease = get_lease("cl1");
    EXPECT_EQ(lease["ip"], "192.168.1.6");
    EXPECT_EQ(lease["router"], "192.168.1.1");
    EXPECT_EQ(lease["lease"], "4294967295");
    EXPECT_EQ(lookup("printer"), "192.168.1.6 ");
    EXPECT_EQ(lookup("printer.home"), "192.168.1.6 ");
}

TEST(DnsmasqLan, HostsFileNamesResolveAndABadFieldCostsOnlyItsLine) {
    // A static lease whose name holds a comma (it used to make "ignore" a
    // keyword: that client got no lease at all), and a WINS server that is no
    // address (dnsmasq used not to start).
    factory_settings({{"router_name", "gw"},
                      {"dhcp_domain", "lan"},
                      {"lan_domain", "home"},
                      {"wan_wins", "notanip"},
                      {"static_leasenum", "2"},
                      {"static_leases", "02:00:00:00:00:06=x,ignore=192.168.1.6= "
                                        "02:00:00:00:00:05=nas=192.168.1.5="}});
    lan_bridge();
    lan_client("cl1", "02:00:00:00:00:06");
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    ASSERT_NE(wait_for_dnsmasq(), -1);
    std::map<std::string, std::string> lease = get_lease("cl1");
    EXPECT_TRUE(in_pool(lease["ip"])) << lease["ip"];
    // The router's names and a static lease's (its client never asked) come
    // from /tmp/hosts.
    EXPECT_EQ(lookup("gw"), "192.168.1.1 ");
    EXPECT_EQ(lookup("gw.home"), "192.168.1.1 ");
    EXPECT_EQ(lookup("nas.home"), "192.168.1.5 ");
}

TEST(DnsmasqLan, LeasesKeptInTheSettings) {
    factory_settings(
        {{"dhcpd_usenvram", "1"},
         {"dhcp_domain", "lan"},
         {"lan_domain", "home"},
         // A lease stored before: dnsmasq gets it from the script.
         {"dnsmasq_lease_192.168.1.120", "4000000000 02:00:00:00:00:99 192.168.1.120 ghost *"}});
    lan_bridge();
    lan_client("cl0", "02:00:00:00:00:01");
    ASSERT_EQ(service({"dnsmasq", "start"}).status, 0);
    ASSERT_NE(wait_for_dnsmasq(), -1);

    // A client naming itself with shell text: the name is not taken, nothing runs.
    std::map<std::string, std::string> lease =
        get_lease("cl0", {"-x", "hostname:x$(touch${IFS}/tmp/pwned)"});
    ASSERT_TRUE(in_pool(lease["ip"])) << lease["ip"];
    EXPECT_EQ(lookup("ghost"), "192.168.1.120 ");
    const std::string key = "dnsmasq_lease_" + lease["ip"];
    EXPECT_TRUE(wait_for([&] { return nvram_exists(key); }, 5000));
    const std::string stored = nvram_safe_get(key);
    EXPECT_NE(stored.find(" 02:00:00:00:00:01 " + lease["ip"] + " "), std::string::npos) << stored;
    EXPECT_EQ(stored.find("touch"), std::string::npos) << stored;
    EXPECT_FALSE(f_exists("/tmp/pwned"));

    // A restart reads the leases back and keeps them stored.
    restart_dnsmasq();
    ASSERT_NE(wait_for_dnsmasq(), -1);
    EXPECT_EQ(lookup("ghost"), "192.168.1.120 ");
    EXPECT_EQ(nvram_safe_get(key), stored);
}

// ---- The lease script ---------------------------------------------------------

TEST(LeaseScript, InstalledByTheStart) {
    factory_settings();
    start_dnsmasq();
    struct stat st {};
    ASSERT_EQ(stat("/etc/lease_update.sh", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(read_text("/etc/lease_update.sh"), "#!/bin/sh\nexec /sbin/lease_update \"$@\"\n");
    // Made 0700 again on every start.
    chmod("/etc/lease_update.sh", 0755);
    start_dnsmasq();
    ASSERT_EQ(stat("/etc/lease_update.sh", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

TEST(LeaseScript, StoresPrintsAndDropsLeases) {
    factory_settings();
    start_dnsmasq();
    auto script = [](std::vector<std::string> args,
                     const std::map<std::string, std::string> &env = {}) {
        args.insert(args.begin(), "/etc/lease_update.sh");
        return run_capture(args, env);
    };
    const std::map<std::string, std::string> v4 = {{"DNSMASQ_LEASE_EXPIRES", "1700000000"},
                                                   {"DNSMASQ_CLIENT_ID", "01:02:00:00:00:00:01"}};
    EXPECT_EQ(script({"add", "02:00:00:00:00:01", "192.168.1.101", "laptop"}, v4).status, 0);
    EXPECT_EQ(nvram_safe_get("dnsmasq_lease_192.168.1.101"),
              "1700000000 02:00:00:00:00:01 192.168.1.101 laptop 01:02:00:00:00:00:01");

    // Names that are no host names are stored as unknown; nothing is evaluated.
    struct hostile {
        std::vector<std::string> args;
        std::string stored; // "" when nothing may be stored
    } rows[] = {
        {{"add", "02:00:00:00:00:02", "192.168.1.102", "$(touch /tmp/pwned)"},
         "0 02:00:00:00:00:02 192.168.1.102 * *"},
        {{"old", "02:00:00:00:00:03", "192.168.1.103", "a b\nc"},
         "0 02:00:00:00:00:03 192.168.1.103 * *"},
        {{"add", "02:00:00:00:00:04", "192.168.1.104", "`reboot`;x"},
         "0 02:00:00:00:00:04 192.168.1.104 * *"},
        {{"add", "02:00:00:00:00:05", "192.168.1.105"}, "0 02:00:00:00:00:05 192.168.1.105 * *"},
        // A bad MAC or address stores nothing.
        {{"add", "$(reboot)", "192.168.1.106", "pc"}, ""},
        {{"add", "02:00:00:00:00:07", "192.168.1.107\nx", "pc"}, ""},
        {{"add", "02:00:00:00:00:08", "../../etc", "pc"}, ""},
    };
    for (const hostile &h : rows) {
        EXPECT_EQ(script(h.args).status, 0);
        const std::string key = "dnsmasq_lease_" + h.args[2];
        if (h.stored.empty())
            EXPECT_FALSE(nvram_exists(key)) << key;
        else
            EXPECT_EQ(nvram_safe_get(key), h.stored);
    }
    EXPECT_FALSE(f_exists("/tmp/pwned"));
    for (const std::string &line : sandbox_trace())
        EXPECT_EQ(line.rfind("reboot", 0), std::string::npos) << line;

    // DHCPv6: the identity is the IAID, the client id its DUID.
    EXPECT_EQ(script({"add", "00:01:00:01:aa:bb", "2001:db8::10", "phone"},
                     {{"DNSMASQ_IAID", "12345"}, {"DNSMASQ_LEASE_EXPIRES", "1700000100"}})
                  .status,
              0);
    EXPECT_EQ(nvram_safe_get("dnsmasq_lease_2001:db8::10"),
              "1700000100 12345 2001:db8::10 phone 00:01:00:01:aa:bb");

    // init prints every stored lease, one per line.
    run_result init = script({"init"});
    EXPECT_EQ(init.status, 0);
    std::istringstream lines(init.out);
    int count = 0;
    for (std::string line; std::getline(lines, line); count++)
        EXPECT_EQ(split_words(line).size(), 5u) << line;
    EXPECT_EQ(count, 6);
    EXPECT_NE(init.out.find("1700000000 02:00:00:00:00:01 192.168.1.101 laptop "
                            "01:02:00:00:00:00:01\n"),
              std::string::npos);

    EXPECT_EQ(script({"del", "02:00:00:00:00:01", "192.168.1.101", "laptop"}).status, 0);
    EXPECT_FALSE(nvram_exists("dnsmasq_lease_192.168.1.101"));
    // Actions it does not know are ignored.
    EXPECT_EQ(script({"tftp", "1234", "192.168.1.5", "/tmp/file"}).status, 0);
    EXPECT_EQ(script({"arp-add", "02:00:00:00:00:09", "192.168.1.109"}).status, 0);
    EXPECT_FALSE(nvram_exists("dnsmasq_lease_192.168.1.109"));
}
