// The dynamic-DNS client's start and stop, its success hook and checkwanip,
// and the real inadyn updating a provider served in the sandbox.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/ddns.h"
#include "services/ddns_config.h"

using namespace dynamic_test;

namespace {

// Provider 2, so its keys carry _2. The tests change single keys of it to see what start and stop
// make of that.
const settings account = {{"ddns_enable", "2"},
                          {"ddns_username_2", "bob"},
                          {"ddns_passwd_2", "pw"},
                          {"ddns_hostname_2", "h.example.org"}};
// These three must match the names that write_ddns_config derives from `account`: identifier and
// host name for the first and the last, the host name alone for the second.
const char *const cache4 = "/tmp/ddns/default@freedns.afraid.org-h.example.org.cache";
const char *const cache4_daemon = "/tmp/ddns/h.example.org.cache";
const char *const cache6 = "/tmp/ddns/ipv6@freedns.afraid.org-h.example.org.cache";

// The settings as a success hook left them for `account`.
void after_success() {
    // First the account, then the hook: ddns_success_main copies the account's values into the
    // _buf keys, and start_ddns tells a changed account by them.
    router_settings(account);
    // ddns_once is set, so the start that follows is not taken for the first after boot.
    set_all({{"ddns_cache", "198.51.100.7"}, {"ddns_once", "1"}});
    EXPECT_EQ(ddns_success_main(0, nullptr), 0);
}

// The stand-in's calls, once `count` of them are in: the daemon starts in
// the background.
std::vector<std::string> inadyn_calls(size_t count) {
    // The result of the wait is not looked at: if the time runs out, the calls so far are returned
    // and the caller's comparison fails with them in view.
    wait_for([&] { return calls_of("inadyn").size() >= count; }, 3000);
    return calls_of("inadyn");
}

// The command line of an ordinary start up to the log level. It must end in "notice", since the
// first test cuts that word off to put another in.
const std::string command = "inadyn --cache-dir=/tmp/ddns -e ddns_success --exec-mode=compat "
                            "-f /tmp/ddns/inadyn.conf -P /var/run/inadyn.pid -l notice";

TEST(DdnsStart, FirstStartAfterBootWaitsThenLaterOnesDoNot) {
    stand_in("inadyn");
    router_settings(account);
    start_ddns();
    // The mark that separates the two starts: absent before the first, which gets "-t 30", and set
    // by it, so the second goes without.
    EXPECT_EQ(nvram_safe_get("ddns_once"), "1");
    nvram_set("ddns_loglevel", "debug");
    start_ddns();
    // Taking 6 characters off removes "notice", and "debug" goes in its place.
    EXPECT_EQ(inadyn_calls(2),
              (std::vector<std::string>{command + " -t 30 -C",
                                        command.substr(0, command.size() - 6) + "debug -C"}));
    EXPECT_TRUE(wait_log_contains("successfully started"));
}

TEST(DdnsStart, ConfigurationHoldsThePeriodsAndIsPrivate) {
    stand_in("inadyn");
    // ddns_force counts days: 3 times 86400 seconds is the 259200 of the forced-update line.
    router_settings({{"ddns_enable", "7"},
                     {"ddns_username_7", "u"},
                     {"ddns_passwd_7", "secret"},
                     {"ddns_hostname_7", "h.example.org"},
                     {"ddns_force", "3"}});
    start_ddns();
    const std::string conf = read_text(ddns_conf_file);
    // rfind with position 0 tests the start of the text only, so these lines must come first and
    // in this order.
    EXPECT_EQ(conf.rfind("period = 900\nforced-update = 259200\nuser-agent = ", 0), 0u) << conf;
    EXPECT_TRUE(conf.ends_with("}\n\n")) << conf;
    struct stat st {};
    ASSERT_EQ(stat(ddns_conf_file, &st), 0);
    // The file holds the password in clear, so nobody but its owner may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(inadyn_complaints(conf), "");
}

TEST(DdnsStart, OffOrWithoutHostNameStartsNothing) {
    stand_in("inadyn");
    router_settings({{"ddns_enable", "0"}});
    start_ddns();
    // The word is refused for its slash, which leaves no host name at all: there is nothing to
    // update, although the provider is on.
    router_settings({{"ddns_enable", "2"}, {"ddns_hostname_2", "../x"}});
    start_ddns();
    EXPECT_TRUE(inadyn_calls(0).empty());
    EXPECT_FALSE(f_exists(ddns_conf_file));
}

// The daemon learns after a reboot what it registered last...
TEST(DdnsStart, HandsTheCachedAddressesBack) {
    stand_in("inadyn");
    after_success();
    // Set after after_success, so the hook has no part in it; start_ddns must hand back both
    // families.
    nvram_set("ddns_cache_ipv6", "2001:db8::7");
    start_ddns();
    // The IPv4 address goes into both files, the one named by provider and host and the one named
    // by host alone, without a line break.
    EXPECT_EQ(read_text(cache4), "198.51.100.7");
    EXPECT_EQ(read_text(cache4_daemon), "198.51.100.7");
    EXPECT_EQ(read_text(cache6), "2001:db8::7");
}

// ...unless the account changed: then it is of no use.
TEST(DdnsStart, ChangedAccountDropsTheCache) {
    stand_in("inadyn");
    after_success();
    mkdir("/tmp/ddns", 0744);
    // Files of an earlier run. Left in place, they would tell the daemon that the old account's
    // address is already registered.
    for (const char *f : {cache4, cache4_daemon, cache6, ddns_log_file})
        write_text(f, "198.51.100.7");
    // Now differs from the "pw" that the hook kept in ddns_passwd_buf, and this one difference is
    // enough to drop the cache.
    nvram_set("ddns_passwd_2", "new");
    start_ddns();
    EXPECT_FALSE(nvram_exists("ddns_cache"));
    EXPECT_FALSE(nvram_exists("ddns_cache_ipv6"));
    for (const char *f : {cache4, cache4_daemon, cache6, ddns_log_file})
        EXPECT_FALSE(f_exists(f)) << f;
    // Dropping the cache does not hold up the start: the daemon runs all the same and registers
    // anew.
    EXPECT_EQ(inadyn_calls(1).size(), 1u);
}

TEST(DdnsStart, CachedValueThatIsNoAddressStaysOut) {
    stand_in("inadyn");
    after_success();
    // Begins with a good address, but the value is judged as a whole: it is refused, not cut at
    // the line break.
    nvram_set("ddns_cache", "198.51.100.7\nforced");
    start_ddns();
    EXPECT_FALSE(f_exists(cache4));
    EXPECT_TRUE(wait_log_contains("ddns_cache left out"));
}

TEST(DdnsStop, EndsTheDaemonAndRemovesItsFiles) {
    // Once with the client still enabled and once after it was switched off, since stop_ddns must
    // end the daemon either way.
    for (bool off : {false, true}) {
        router_settings(account);
        mkdir("/tmp/ddns", 0744);
        for (const char *f : {cache4, cache4_daemon, cache6, ddns_log_file, ddns_conf_file})
            write_text(f, "x");
        // A process that merely bears the daemon's name, enough for stop_ddns to find and end it.
        const pid_t pid = start_named_process("inadyn", "inadyn");
        ASSERT_EQ(pidof("inadyn"), pid);
        // Set after the files were written: with provider 0 write_ddns_config fails, and the names
        // of the cache files come from there.
        if (off) nvram_set("ddns_enable", "0");
        stop_ddns();
        EXPECT_EQ(pidof("inadyn"), -1);
        end_process(pid);
        // Off, the provider's cache files are not known any more: they stay.
        for (const char *f : {cache4, cache4_daemon, cache6})
            EXPECT_EQ(f_exists(f), off) << f;
        EXPECT_FALSE(f_exists(ddns_log_file));
        // The opposite of the cache files: the configuration stays while the client is enabled and
        // goes when it is off.
        EXPECT_EQ(f_exists(ddns_conf_file), !off);
        EXPECT_TRUE(wait_log_contains("dynamic dns daemon successfully stopped"));
    }
}

// ---- ddns_success ------------------------------------------------------------

struct success_case {
    const char *name;
    std::map<std::string, std::string>
        files;         // cache file -> content ("@link": a link to /tmp/secret)
    // "old" in a row means that the hook must leave the stored value alone.
    const char *cache; // ddns_cache afterwards
    const char *cache_ipv6;
};
void PrintTo(const success_case &c, std::ostream *os) {
    *os << c.name;
}

// The two families are judged apart: ipv6_cache_file updates both keys, while an IPv4 address in
// the IPv6 file, as in no_address, changes nothing. The line break at the end of a file is not
// stored.
const success_case success_cases[] = {
    {"text_cache_file", {{cache4, "198.51.100.7\n"}}, "198.51.100.7", "old6"},
    {"daemon_cache_file", {{cache4_daemon, "198.51.100.8"}}, "198.51.100.8", "old6"},
    {"ipv6_cache_file",
     {{cache4, "198.51.100.7"}, {cache6, "2001:db8::7\n"}},
     "198.51.100.7",
     "2001:db8::7"},
    // Only an address of the family is stored; the rest is the daemon's files
    // under /tmp, which anyone may have put there.
    {"no_address", {{cache4, "198.51.100.7; reboot\n"}, {cache6, "198.51.100.9"}}, "old", "old6"},
    {"planted_link", {{cache4, "@link"}}, "old", "old6"},
    {"long_line", {{cache4, std::string(100, '1')}}, "old", "old6"},
};

class DdnsSuccess : public testing::TestWithParam<success_case> {};

TEST_P(DdnsSuccess, StoresWhatItChecked) {
    const success_case &c = GetParam();
    router_settings(account);
    // Neither "old" nor "old6" is an address, so a value that was kept cannot be confused with one
    // that was read.
    set_all({{"ddns_cache", "old"}, {"ddns_cache_ipv6", "old6"}, {"ddns_ssl", "1"}});
    mkdir("/tmp/ddns", 0744);
    write_text("/tmp/secret", "10.0.0.1\n", 0600);
    for (const auto &[path, content] : c.files) {
        if (content == "@link")
            ASSERT_EQ(symlink("/tmp/secret", path.c_str()), 0);
        else
            write_text(path, content);
    }
    run_result r = service({"ddns_success", "main"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nvram_safe_get("ddns_cache"), c.cache);
    EXPECT_EQ(nvram_safe_get("ddns_cache_ipv6"), c.cache_ipv6);
    // The account the update was for, whatever the files held.
    const std::map<std::string, std::string> copies = {
        {"ddns_enable_buf", "2"},  {"ddns_username_buf", "bob"},
        {"ddns_passwd_buf", "pw"}, {"ddns_hostname_buf", "h.example.org"},
        {"ddns_ipv6_buf", "0"},    {"ddns_ssl_buf", "1"},
        {"ddns_wildcard_buf", ""}, {"ddns_custom_buf", ""},
        {"ddns_path_buf", ""}};
    // The copies have no provider suffix: ddns_username_2 is kept as ddns_username_buf, and the
    // number 2 itself in ddns_enable_buf.
    for (const auto &[key, value] : copies)
        EXPECT_EQ(nvram_safe_get(key), value) << key;
}

INSTANTIATE_TEST_SUITE_P(CacheFiles, DdnsSuccess, testing::ValuesIn(success_cases),
                         [](const testing::TestParamInfo<success_case> &i) {
                             return i.param.name;
                         });

// ---- checkwanip --------------------------------------------------------------

struct checkip_case {
    const char *name;
    settings values;
    // The provider the daemon is asking for; an identifier that starts with ipv6@ asks for the
    // IPv6 address.
    std::map<std::string, std::string> env;
    // 255 is how a result of -1 appears as an exit status.
    int status;
    const char *out;
};
void PrintTo(const checkip_case &c, std::ostream *os) {
    *os << c.name;
}

const checkip_case checkip_cases[] = {
    {"dhcp", {}, {}, 0, "198.51.100.7\n"},
    {"link_down", {{"wanup", "0"}}, {}, 255, ""},
    {"disabled", {{"wan_proto", "disabled"}}, {}, 255, ""},
    {"pppoe_takes_the_wan_address", {{"wan_proto", "pppoe"}}, {}, 0, "198.51.100.7\n"},
    {"pptp", {{"wan_proto", "pptp"}, {"pptp_get_ip", "10.64.0.2"}}, {}, 0, "10.64.0.2\n"},
    {"l2tp", {{"wan_proto", "l2tp"}, {"l2tp_get_ip", "10.65.0.2"}}, {}, 0, "10.65.0.2\n"},
    {"no_address_yet", {{"wan_ipaddr", "0.0.0.0"}}, {}, 255, ""},
    {"not_an_address", {{"wan_ipaddr", "198.51.100.7 6.6.6.6"}}, {}, 255, ""},
    {"ipv6_provider_native",
     {{"ipv6_typ", "ipv6native"}},
     {{"INADYN_PROVIDER", "ipv6@freedns.afraid.org"}},
     0,
     "2001:db8:7::7\n"},
    // A tunnel without its interface: the WAN's IPv6 address.
    {"ipv6_provider_tunnel_missing",
     {{"ipv6_typ", "ipv6in4"}},
     {{"INADYN_PROVIDER", "ipv6@freedns.afraid.org"}},
     0,
     "2001:db8:7::7\n"},
    {"ipv6_provider_without_ipv6_wan",
     {{"ipv6_typ", "ipv6to4"}},
     {{"INADYN_PROVIDER", "ipv6@freedns.afraid.org"}},
     0,
     "198.51.100.7\n"},
    {"ipv4_provider",
     {{"ipv6_typ", "ipv6native"}},
     {{"INADYN_PROVIDER", "custom"}},
     0,
     "198.51.100.7\n"},
};

class CheckWanIp : public testing::TestWithParam<checkip_case> {};

TEST_P(CheckWanIp, PrintsTheAddressToRegister) {
    const checkip_case &c = GetParam();
    router_links();
    // nodad skips the check for duplicate addresses; without it the address would be tentative at
    // first and might not be found in time.
    run_ok({"ip", "-6", "addr", "add", "2001:db8:7::7/64", "dev", "ixp0", "nodad"});
    router_settings(c.values);
    run_result r = service({"checkwanip", "main"}, c.env);
    EXPECT_EQ(r.status, c.status);
    // A failure must print nothing at all, as the daemon takes what is printed for the address.
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Wan, CheckWanIp, testing::ValuesIn(checkip_cases),
                         [](const testing::TestParamInfo<checkip_case> &i) {
                             return i.param.name;
                         });

// ---- The real daemon ---------------------------------------------------------

// A provider on port 8053 of the sandbox's own network that records each request whole and
// answers as dynamic-DNS providers do.
const char provider_script[] =
    "#!/bin/sh\n"
    "while IFS= read -r line; do\n"
    "  line=${line%\"$(printf '\\r')\"}\n"
    "  [ -z \"$line\" ] && break\n"
    "  printf '%s\\n' \"$line\" >>/tmp/provider.log\n"
    "done\n"
    "printf 'HTTP/1.0 200 OK\\r\\nContent-Type: text/plain\\r\\n\\r\\n'\n"
    "printf 'good 198.51.100.7\\n'\n";

// Gives the rest of the first line that starts with `name`. The name has to include its separator,
// as in "GET ", and match in case; without such a line the result is empty.
std::string header(const std::string &log, const std::string &name) {
    for (const std::string &line : lines_of(log))
        if (line.rfind(name, 0) == 0) return line.substr(name.size());
    return "";
}

TEST(DdnsDaemon, UpdatesTheProviderAndTheHookStoresTheResult) {
    router_links();
    write_text("/tmp/provider.sh", provider_script, 0755);
    pid_t provider = fork();
    if (provider == 0) {
        // -ll keeps busybox listening after a connection ends, and each connection gets its own
        // run of the script.
        execlp("busybox", "busybox", "nc", "-ll", "-p", "8053", "-e", "/tmp/provider.sh",
               static_cast<char *>(nullptr));
        _exit(127);
    }
    // The port must be open before the daemon starts, or its first request would be refused. ss
    // prints no heading with -H, so any output means a listener.
    ASSERT_TRUE(wait_for(
        [] {
            return !run_capture({"ss", "-Hltn", "sport = :8053"}).out.empty();
        },
        3000));
    // The password holds what the configuration must quote.
    const std::string password = "p\"a$s{w}\\d'${HOME}";
    // ddns_once avoids the 30 second delay of a first start, which would outlast the wait below.
    // ddns_wan_ip takes the address from checkwanip, so no server outside the sandbox is asked,
    // and ddns_ssl is 0 because the script speaks plain HTTP.
    router_settings({{"ddns_enable", "5"},
                     {"ddns_username_5", "user@example.org"},
                     {"ddns_passwd_5", password},
                     {"ddns_hostname_5", "home.example.org"},
                     {"ddns_custom_5", "127.0.0.1:8053"},
                     {"ddns_path_5", "/nic/update?hostname=%h&myip=%i"},
                     {"ddns_ssl", "0"},
                     {"ddns_wan_ip", "1"},
                     {"ddns_once", "1"}});
    ASSERT_EQ(service({"ddns", "start"}).status, 0);
    // The hook sets this key at the end of the chain, so waiting for it covers the configuration,
    // the request, the answer and the hook together.
    ASSERT_TRUE(wait_for([] { return nvram_match("ddns_cache", "198.51.100.7"); }, 20000))
        << read_text("/tmp/provider.log") << sandbox_log();
    const std::string log = read_text("/tmp/provider.log");
    EXPECT_EQ(header(log, "GET "),
              "/nic/update?hostname=home.example.org&myip=198.51.100.7 HTTP/1.0");
    // The header goes in as an argument and not as part of the command, so the shell does not
    // interpret it. The script already took off the carriage return, which is no base64 character.
    run_result auth = run_capture(
        {"sh", "-c", "printf %s \"$0\" | base64 -d", header(log, "Authorization: Basic ")});
    // The password arrives as it was set, without the backslashes of the configuration: inadyn
    // undid exactly what the quoting had added.
    EXPECT_EQ(auth.out, "user@example.org:" + password);
    EXPECT_EQ(nvram_safe_get("ddns_hostname_buf"), "home.example.org");
    EXPECT_EQ(nvram_safe_get("ddns_passwd_buf"), password);
    EXPECT_EQ(read_text("/tmp/ddns/home.example.org.cache"), "198.51.100.7");

    // Stopped before the provider is ended, so the daemon does not meet a closed port in between.
    ASSERT_EQ(service({"ddns", "stop"}).status, 0);
    EXPECT_EQ(pidof("inadyn"), -1);
    EXPECT_FALSE(f_exists("/tmp/ddns/home.example.org.cache"));
    kill(provider, SIGTERM);
    // The listener does not end by itself; after the signal it is waited for, so that no zombie is
    // left.
    waitpid(provider, nullptr, 0);
}

} // namespace
