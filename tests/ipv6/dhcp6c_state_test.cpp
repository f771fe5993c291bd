// The DHCPv6 client's hook as the device's /sbin/dhcp6c-state script runs
// it for dhcp6c (`service dhcp6c_state main`, with only the client's
// variables): the LAN address and prefix it stores, the daemons it
// renews only on a change, and hostile replies that must change nothing
// beyond the settings they are allowed to.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ipv6/ipv6_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace ipv6_test;

namespace {

// The whole list is compared, so both the order and the count matter: radvd is stopped and started
// before dhcp6s, and a second renewal in the same run would fail the test.
const std::vector<std::string> renew_steps = {"step stop_radvd", "step start_radvd",
                                              "step stop_dhcp6s", "step start_dhcp6s"};

// As the client runs it, plus the sandbox's PATH (its stand-ins) and trace.
run_result hook(const std::vector<std::string> &env) {
    // With -i the hook inherits nothing from the test process, so it sees only PATH, QZ_TRACE and
    // the variables of the reply. Both getenv calls need their variable set, since a std::string
    // cannot be built from a null pointer.
    std::vector<std::string> argv = {"env", "-i", "PATH=" + std::string(getenv("PATH")),
                                     "QZ_TRACE=" + std::string(getenv("QZ_TRACE"))};
    // The variables have to come before the command: env takes NAME=value words up to the first
    // word without an equals sign and runs that word.
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), {"/sbin/service", "dhcp6c_state", "main"});
    return run_capture(argv);
}

// Filters the trace down to the daemon steps. The hook's own step is dropped, so an empty result
// means that no daemon was stopped or started.
std::vector<std::string> step_lines() {
    std::vector<std::string> out;
    for (const std::string &line : sandbox_trace_all())
        if (line.rfind("step ", 0) == 0 && line != "step dhcp6c_state_main") out.push_back(line);
    return out;
}

class Dhcp6cState : public ::testing::Test {
  protected:
    void SetUp() override {
        make_links();
        apply({{"ipv6_enable", "1"},
               {"ipv6_typ", "ipv6pd"},
               {"lan_ifname", "br0"},
               {"ipv6_pf_len", "56"},
               {"radvd_enable", "1"},
               {"dhcp6s_enable", "1"},
               {"dnsmasq_enable", "1"}});
        stand_in("radvd");
        stand_in("dhcp6s");
    }
    // With nodad the address skips duplicate address detection and is usable at once, so the hook
    // does not meet it in a tentative state. A failed assertion ends only this helper, not the
    // test that called it.
    void number_lan() {
        run_result r = run_capture(
            {"ip", "-6", "addr", "add", "2001:db8:100:0:2::1/64", "dev", "br0", "nodad"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

} // namespace

// Follows one good reply from the hook's variables to nvram and on to the files of the renewed
// daemons, then repeats the same reply to show that a renewal depends on a change.
TEST_F(Dhcp6cState, StoresTheDelegatedPrefixAndRenewsOnce) {
    // The reply carries no LAN address, so the one on br0 has to be there before the hook runs.
    number_lan();
    const std::vector<std::string> reply = {"new_domain_name_servers=2001:db8::53 2001:db8::54",
                                            "new_domain_name=isp.test. other.test.",
                                            "new_sip_servers=2001:db8::5060"};
    run_result r = hook(reply);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(nvram_safe_get("ipv6_rtr_addr"), "2001:db8:100:0:2::1");
    // The address is cut to ipv6_pf_len, here 56 bits. These cover 2001:db8:100 and the upper half
    // of the fourth group, so the 2 in the fifth group is dropped with the rest.
    EXPECT_EQ(nvram_safe_get("ipv6_prefix"), "2001:db8:100::");
    EXPECT_EQ(nvram_safe_get("ipv6_get_dns"), "2001:db8::53 2001:db8::54");
    // Two domains were sent; only the first is stored, without its trailing dot.
    EXPECT_EQ(nvram_safe_get("ipv6_get_domain"), "isp.test");
    EXPECT_EQ(nvram_safe_get("ipv6_get_sip_servers"), "2001:db8::5060");
    // The reply had no new_sip_name, and the key must then not be created, not even empty.
    EXPECT_FALSE(nvram_exists("ipv6_get_sip_name"));
    EXPECT_EQ(step_lines(), renew_steps);
    // The renewed daemons' files: the prefix advertised, the router's DNS.
    EXPECT_NE(read_text("/tmp/radvd.conf").find(" prefix 2001:db8:100::/64 \n"), std::string::npos);
    EXPECT_NE(read_text("/tmp/radvd.conf").find(" RDNSS 2001:db8::53 2001:db8::54{};\n"),
              std::string::npos);
    // Clients are pointed to the router's address on br0, while radvd.conf and resolv.conf above
    // and below carry the servers from the reply.
    EXPECT_NE(read_text("/tmp/dhcp6s.conf")
                  .find("option domain-name-servers 2001:db8:100:0:2::1;\n"
                        "option domain-name \"isp.test\";\n"),
              std::string::npos);
    EXPECT_NE(read_text("/tmp/resolv.conf").find("nameserver 2001:db8::53\n"), std::string::npos);

    // Without this the steps of the first run would still be in the trace, and the check for an
    // empty list would fail.
    clear_trace();
    EXPECT_EQ(hook(reply).status, 0);
    EXPECT_TRUE(step_lines().empty()); // nothing changed, nothing touched
}

// A length of 0 is handled as 64. Taken literally it would keep no bits of the address and store
// an empty prefix.
TEST_F(Dhcp6cState, LengthZeroCutsToA64) {
    nvram_set("ipv6_pf_len", "0");
    number_lan();
    hook({});
    EXPECT_EQ(nvram_safe_get("ipv6_prefix"), "2001:db8:100::");
    // Only global addresses go, so the link-local one stays. The old address has to be gone before
    // the next run, or the hook would have two to choose from.
    run_capture({"ip", "-6", "addr", "flush", "dev", "br0", "scope", "global"});
    run_capture({"ip", "-6", "addr", "add", "2001:db8:1:ab::1/64", "dev", "br0", "nodad"});
    // 61 bits are the first three groups (48) and 13 bits of the fourth. The fourth group is 00ab,
    // whose low byte is 1010 1011; clearing the last three bits gives 1010 1000, which is a8.
    nvram_set("ipv6_pf_len", "61");
    hook({});
    EXPECT_EQ(nvram_safe_get("ipv6_prefix"), "2001:db8:1:a8::");
}

TEST_F(Dhcp6cState, WithoutAnAddressYetTheRouterAddressIsCleared) {
    // Only the link-local address the kernel gives the bridge.
    apply({{"ipv6_rtr_addr", "2001:db8:9::1"}, {"ipv6_prefix", "2001:db8:9::"}});
    // The router address is removed but the old prefix stays. Losing the address counts as a
    // change, so the daemons are renewed here too.
    EXPECT_EQ(hook({}).status, 0);
    EXPECT_FALSE(nvram_exists("ipv6_rtr_addr"));
    EXPECT_EQ(nvram_safe_get("ipv6_prefix"), "2001:db8:9::");
    EXPECT_EQ(step_lines(), renew_steps);
}

namespace {

// Each entry of env is one variable of the reply, and stored maps an nvram key to the value
// expected after the hook.
struct hostile_case {
    const char *name;
    std::vector<std::string> env;
    std::map<std::string, std::string> stored; // "<unset>" for none
};

const hostile_case hostile_cases[] = {
    {"newline_in_servers",
     {"new_domain_name_servers=2001:db8::53\nRDNSS 2001:db8::bad{};"},
     {{"ipv6_get_dns", "2001:db8::53"}}},
    {"shell_in_servers",
     {"new_domain_name_servers=$(touch /tmp/pwned) `touch /tmp/pwned` 2001:db8::1;touch"},
     {{"ipv6_get_dns", ""}}},
    {"ipv4_server",
     {"new_domain_name_servers=10.0.0.1 2001:db8::53"},
     {{"ipv6_get_dns", "2001:db8::53"}}},
    {"quote_in_domain",
     {"new_domain_name=isp.test\";\noption domain-name-servers 2001:db8::66;#"},
     {{"ipv6_get_domain", ""}}},
    {"shell_in_domain",
     {"new_domain_name=$(touch${IFS}/tmp/pwned) good.test"},
     {{"ipv6_get_domain", ""}}},
    {"overlong_domain", {"new_domain_name=" + std::string(300, 'a')}, {{"ipv6_get_domain", ""}}},
    {"sip_values",
     {"new_sip_name=sip.test;reboot", "new_sip_servers=2001:db8::5060 |reboot"},
     {{"ipv6_get_sip_name", ""}, {"ipv6_get_sip_servers", "2001:db8::5060"}}},
    {"options_as_values",
     {"new_domain_name_servers=-c /tmp/pwned", "new_domain_name=--help"},
     {{"ipv6_get_dns", ""}, {"ipv6_get_domain", ""}}},
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second ::testing::Test
// base next to the one from Dhcp6cState.
class Dhcp6cStateHostile : public Dhcp6cState,
                           public ::testing::WithParamInterface<hostile_case> {};

} // namespace

TEST_P(Dhcp6cStateHostile, NothingRunsNothingInjected) {
    number_lan();
    EXPECT_EQ(hook(GetParam().env).status, 0);
    for (const auto &[key, value] : GetParam().stored) {
        if (value == "<unset>")
            EXPECT_FALSE(nvram_exists(key)) << key;
        else
            EXPECT_EQ(nvram_safe_get(key), value) << key;
    }
    // The file would appear if a $(...) or backquoted part of a reply had been run by a shell.
    EXPECT_FALSE(f_exists("/tmp/pwned"));
    // Only the renewed daemons ran, each with its own file, and the files
    // hold no line of the reply's making and are what the daemons read.
    for (const std::string &line : sandbox_trace())
        EXPECT_TRUE(line.rfind("radvd -C /tmp/radvd.conf", 0) == 0 ||
                    line.rfind("dhcp6s -c /tmp/dhcp6s.conf br0", 0) == 0)
            << line;
    const std::string radvd = read_text("/tmp/radvd.conf");
    const std::string dhcp6s = read_text("/tmp/dhcp6s.conf");
    // Every string is looked for in every case, so a new case must not use one of them in a value
    // that is meant to be kept.
    for (const char *injected : {"bad", "2001:db8::66", "pwned", "reboot"}) {
        EXPECT_EQ(radvd.find(injected), std::string::npos) << injected << "\n" << radvd;
        EXPECT_EQ(dhcp6s.find(injected), std::string::npos) << injected << "\n" << dhcp6s;
    }
    // The search above finds only known strings; letting the real daemons parse the files also
    // shows a broken syntax. An empty verdict means accepted.
    EXPECT_EQ(radvd_refuses("/tmp/radvd.conf"), "");
    EXPECT_EQ(dhcp6s_refuses("/tmp/dhcp6s.conf"), "");
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Replies, Dhcp6cStateHostile, ::testing::ValuesIn(hostile_cases),
                         [](const auto &row) { return std::string(row.param.name); });
