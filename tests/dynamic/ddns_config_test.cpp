// The provider sections of inadyn's configuration: the special providers,
// IPv6, the keys of each provider, the cache files, and values that must not
// change what the daemon reads.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "services/ddns_config.h"

using namespace dynamic_test;

namespace {

// Built from the QZ_BOARD and os_version values that SectionsAsTheDaemonReadsThem sets; change
// them together.
const char *const agent = "user-agent = \"qzservice router (qzboard/59582)\"\n";

// One set of settings and the exact text they must produce.
struct config_case {
    const char *name;
    // Laid over the settings common to all rows, so a row names just what matters to it.
    settings values;
    const char *sections; // what follows the user-agent line
    // When false the text is compared but not given to the real parser, which would refuse the
    // unknown ipv6@ identifiers.
    bool daemon_knows;    // every provider named is one Debian's inadyn 2.10 has
};
// googletest finds this by the type's namespace and prints the row's name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const config_case &c, std::ostream *os) {
    *os << c.name;
}

// An IPv6 section needs both ddns_ipv6 and ipv6_enable. With both on it follows the IPv4 section,
// and ddns_ipv6_only drops the first of the two. With ddns_wan_ip on, a checkip-command line takes
// the place of the checkip-server and checkip-path lines. The texts are compared byte for byte, so
// the order of the lines counts too.
const config_case config_cases[] = {
    // Provider 1 has keys without a suffix; provider 2 ignores them.
    {"first_provider_keys_without_suffix",
     {{"ddns_enable", "1"},
      {"ddns_username", "alice"},
      {"ddns_passwd", "s3cret"},
      {"ddns_hostname", "home.example.org"}},
     "provider default@dyndns.org {\nusername = \"alice\"\npassword = \"s3cret\"\n"
     "hostname = {\"home.example.org\"}\nssl = false\n}\n",
     true},
    {"second_provider_keys_with_suffix",
     {{"ddns_enable", "2"},
      {"ddns_username", "alice"},
      {"ddns_username_2", "bob"},
      {"ddns_passwd_2", "pw2"},
      {"ddns_hostname_2", "a.example.org b.example.org"},
      {"ddns_wildcard_2", "1"},
      {"ddns_ssl", "1"}},
     "provider default@freedns.afraid.org {\nusername = \"bob\"\npassword = \"pw2\"\n"
     "hostname = {\"a.example.org\", \"b.example.org\"}\nssl = true\nwildcard = true\n}\n",
     true},
    // A token in the user name: the password line holds a placeholder.
    {"token_provider_placeholder_password",
     {{"ddns_enable", "27"},
      {"ddns_username_27", "tok3n"},
      {"ddns_passwd_27", "ignored"},
      {"ddns_hostname_27", "h.dynv6.net"}},
     "provider default@dynv6.com {\nusername = \"tok3n\"\npassword = \"nopasswd\"\n"
     "hostname = {\"h.dynv6.net\"}\nssl = false\n}\n",
     true},
    // A token in the password: no user name line.
    {"token_provider_without_username",
     {{"ddns_enable", "28"},
      {"ddns_username_28", "ignored"},
      {"ddns_passwd_28", "tok3n"},
      {"ddns_hostname_28", "h.freemyip.com"}},
     "provider default@freemyip.com {\npassword = \"tok3n\"\n"
     "hostname = {\"h.freemyip.com\"}\nssl = false\n}\n",
     true},
    // The address from the router itself.
    {"address_from_checkwanip",
     {{"ddns_enable", "11"},
      {"ddns_passwd_11", "tok"},
      {"ddns_hostname_11", "h.duckdns.org"},
      {"ddns_wan_ip", "1"}},
     "provider default@duckdns.org {\npassword = \"tok\"\nhostname = {\"h.duckdns.org\"}\n"
     "ssl = false\ncheckip-command = \"/sbin/service checkwanip main\"\n}\n",
     true},
    {"custom_provider",
     {{"ddns_enable", "5"},
      {"ddns_username_5", "me"},
      {"ddns_passwd_5", "pw"},
      {"ddns_hostname_5", "@ www"},
      {"ddns_custom_5", "update.example.net:8080"},
      {"ddns_path_5", "/nic/update?hostname=%h&myip=%i"}},
     "custom namecheap {\nusername = \"me\"\npassword = \"pw\"\nhostname = {\"@\", \"www\"}\n"
     "ssl = false\nddns-server = \"update.example.net:8080\"\n"
     "ddns-path = \"/nic/update?hostname=%h&myip=%i\"\n}\n",
     true},
    // IPv6 asked for but off on the router: the IPv4 section alone.
    {"ipv6_asked_but_off",
     {{"ddns_enable", "2"},
      {"ddns_passwd_2", "pw"},
      {"ddns_hostname_2", "h.example.org"},
      {"ddns_ipv6", "1"},
      {"ipv6_enable", "0"}},
     "provider default@freedns.afraid.org {\nusername = \"\"\npassword = \"pw\"\n"
     "hostname = {\"h.example.org\"}\nssl = false\n}\n",
     true},
    {"ipv6_beside_ipv4",
     {{"ddns_enable", "2"},
      {"ddns_passwd_2", "pw"},
      {"ddns_hostname_2", "h.example.org"},
      {"ddns_ipv6", "1"},
      {"ipv6_enable", "1"}},
     "allow-ipv6 = true\n"
     "provider default@freedns.afraid.org {\nusername = \"\"\npassword = \"pw\"\n"
     "hostname = {\"h.example.org\"}\nssl = false\n}\n"
     "provider ipv6@freedns.afraid.org {\nusername = \"\"\npassword = \"pw\"\n"
     "hostname = {\"h.example.org\"}\nssl = false\n"
     "checkip-server = one.one.one.one\ncheckip-path = /cdn-cgi/trace\n}\n",
     false},
    {"ipv6_only",
     {{"ddns_enable", "2"},
      {"ddns_passwd_2", "pw"},
      {"ddns_hostname_2", "h.example.org"},
      {"ddns_ipv6", "1"},
      {"ddns_ipv6_only", "1"},
      {"ipv6_enable", "1"},
      {"ddns_wan_ip", "1"}},
     "allow-ipv6 = true\n"
     "provider ipv6@freedns.afraid.org {\nusername = \"\"\npassword = \"pw\"\n"
     "hostname = {\"h.example.org\"}\nssl = false\n"
     "checkip-command = \"/sbin/service checkwanip main\"\n}\n",
     false},
    // The tunnel broker: with IPv6 on, its IPv6 section alone.
    {"tunnel_broker_ipv6",
     {{"ddns_enable", "16"},
      {"ddns_username_16", "u"},
      {"ddns_passwd_16", "k"},
      {"ddns_hostname_16", "123456"},
      {"ddns_ipv6", "1"},
      {"ipv6_enable", "1"}},
     "allow-ipv6 = true\n"
     "provider ipv6@tunnelbroker.net {\nusername = \"u\"\npassword = \"k\"\n"
     "hostname = {\"123456\"}\nssl = false\n"
     "checkip-server = one.one.one.one\ncheckip-path = /cdn-cgi/trace\n}\n",
     false},
    // The custom provider has no IPv6 identifier.
    {"custom_provider_stays_ipv4",
     {{"ddns_enable", "5"},
      {"ddns_hostname_5", "h"},
      {"ddns_custom_5", "198.51.100.9"},
      {"ddns_path_5", "/u?%h"},
      {"ddns_ipv6", "1"},
      {"ipv6_enable", "1"}},
     "custom namecheap {\nusername = \"\"\npassword = \"\"\nhostname = {\"h\"}\nssl = false\n"
     "ddns-server = \"198.51.100.9\"\nddns-path = \"/u?%h\"\n}\n",
     true},
};

// The row is the test's parameter: each entry of config_cases becomes a test of its own.
class DdnsConfig : public testing::TestWithParam<config_case> {};

TEST_P(DdnsConfig, SectionsAsTheDaemonReadsThem) {
    const config_case &c = GetParam();
    // These come before the row's values, so a row can override them:
    // second_provider_keys_with_suffix turns ddns_ssl from 0 to 1 and expects "ssl = true".
    router_settings({{"QZ_BOARD", "qzboard"}, {"os_version", "59582"}, {"ddns_ssl", "0"}});
    set_all(c.values);
    ddns_setup setup;
    std::string text;
    // Gives the text back through the pointer and fills `setup` with the key and cache file names,
    // which the cache test below looks at.
    ASSERT_EQ(write_ddns_config(&text, setup), 0);
    // Comparing the whole text also catches a line too many, such as a user name line for a
    // provider that takes none.
    EXPECT_EQ(text, agent + std::string(c.sections));
    if (c.daemon_knows) {
        // The text begins at the user-agent line, so a period line is put in front, as the
        // finished file has one. An empty answer means that inadyn accepted it all.
        EXPECT_EQ(inadyn_complaints("period = 600\n" + text), "");
    }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Providers, DdnsConfig, testing::ValuesIn(config_cases),
                         [](const testing::TestParamInfo<config_case> &i) { return i.param.name; });

TEST(DdnsConfig, ProviderOutsideTheTableIsOff) {
    router_settings();
    // "5x" must not be read as provider 5: the whole value has to be a number, not just its start.
    // 66 and -1 lie outside the table on either side.
    for (const char *n : {"0", "66", "-1", "5x", ""}) {
        nvram_set("ddns_enable", n);
        // Both are new in each round, so an empty text shows that the refused call wrote nothing,
        // not that an earlier one was cleared.
        ddns_setup setup;
        std::string text;
        EXPECT_EQ(write_ddns_config(&text, setup), -1) << n;
        EXPECT_EQ(text, "") << n;
    }
}

TEST(DdnsConfig, CacheFilesByProviderAndHostNames) {
    router_settings({{"ddns_enable", "2"}, {"ddns_hostname_2", "a.example.org b.example.org"}});
    ddns_setup setup;
    // The text is optional: with a null pointer the call still fills `setup`.
    ASSERT_EQ(write_ddns_config(nullptr, setup), 0);
    // The key with the suffix of provider 2, as this provider does not read the plain
    // ddns_username.
    EXPECT_EQ(setup.username_key, "ddns_username_2");
    // The first name joins the provider's identifier and the host list as it stands, blanks
    // included. After it comes one file for each host name alone. DdnsStop removes both kinds, so
    // a name that differs by one character would leave a file behind.
    EXPECT_EQ(setup.cache_ipv4,
              (std::vector<std::string>{
                  "/tmp/ddns/default@freedns.afraid.org-a.example.org b.example.org.cache",
                  "/tmp/ddns/a.example.org.cache", "/tmp/ddns/b.example.org.cache"}));
    // The IPv6 list has the joined name only, with ipv6@ in place of default@.
    EXPECT_EQ(setup.cache_ipv6, (std::vector<std::string>{"/tmp/ddns/ipv6@freedns.afraid.org-"
                                                          "a.example.org b.example.org.cache"}));
    // A long list is cut where the daemon's naming cuts it.
    std::string many;
    // Ten names of 17 characters and ten of 18, each with a blank after it, make 370 characters,
    // far more than a file name keeps.
    for (int i = 0; i < 20; ++i)
        many += "host" + std::to_string(i) + ".example.org ";
    nvram_set("ddns_hostname_2", many);
    ASSERT_EQ(write_ddns_config(nullptr, setup), 0);
    EXPECT_EQ(setup.cache_ipv4.front().size(), 127u + 6);
}

// ---- Values from the settings ------------------------------------------------

struct hostile_case {
    const char *name;
    // Also decides the key names: those of provider 1 have no suffix, those of provider 5 end in
    // _5.
    int provider;
    settings values;
    const char *expect; // a line the section must hold ("" when none)
    // The log names the key that was refused, so a user can find the setting that has no effect.
    const char *logged; // "" when nothing is left out
};
void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.name;
}

// A value is treated in one of two ways. What quoting can carry is kept: p"w\d${HOME}$x gets a
// backslash before its quote, its backslash and both dollar signs. What quoting cannot make
// harmless is left out, in a host list only the word concerned, so ok.example.org stays.
const hostile_case hostile_cases[] = {
    // Quoted as the daemon's parser reads quotes: escapes and ${...} stay literal.
    {"password_quotes_and_expansion",
     1,
     {{"ddns_passwd", "p\"w\\d${HOME}$x"}},
     "password = \"p\\\"w\\\\d\\${HOME}\\$x\"",
     ""},
    {"password_line_break", 1, {{"ddns_passwd", "pw\nssl = true"}}, "", "ddns_passwd left out"},
    // The daemon's address check puts the user name into a shell command.
    {"username_shell", 1, {{"ddns_username", "u\"; reboot; \""}}, "", "ddns_username left out"},
    {"username_substitution", 1, {{"ddns_username", "$(reboot)"}}, "", "ddns_username left out"},
    {"username_backquote", 1, {{"ddns_username", "`reboot`"}}, "", "ddns_username left out"},
    {"hostname_closing_brace",
     1,
     {{"ddns_hostname", "ok.example.org bad\"}\nssl=true{\"x"}},
     "hostname = {\"ok.example.org\"}",
     "ddns_hostname word left out"},
    {"hostname_path",
     1,
     {{"ddns_hostname", "../../etc/shadow ok.example.org"}},
     "hostname = {\"ok.example.org\"}",
     "ddns_hostname word left out"},
    // In the custom provider's path '%' in a value is read as a place for another.
    {"custom_password_percent", 5, {{"ddns_passwd_5", "x%py"}}, "", "ddns_passwd_5 left out"},
    {"custom_path_blank",
     5,
     {{"ddns_path_5", "/u?h=%h HTTP/1.1\\r\\nX: y"}},
     "",
     "ddns_path_5 left out"},
    {"custom_server_word",
     5,
     {{"ddns_custom_5", "host\" ssl = \"true"}},
     "",
     "ddns_custom_5 left out"},
    {"board_line_break", 1, {{"QZ_BOARD", "b\nssl = true"}}, "", ""},
};

// Apart from DdnsConfig, because these rows check properties of the text and not its exact
// wording.
class DdnsValues : public testing::TestWithParam<hostile_case> {};

TEST_P(DdnsValues, NeverChangeWhatTheDaemonReads) {
    const hostile_case &c = GetParam();
    // ddns_ssl is 0, so "ssl = true" in the text could come only out of a value. The server and
    // path complete the section of provider 5.
    router_settings(
        {{"ddns_ssl", "0"}, {"ddns_custom_5", "u.example.net"}, {"ddns_path_5", "/u?%h"}});
    // Provider 1 gives "", provider 5 gives "_5".
    const std::string s = c.provider == 1 ? "" : "_" + std::to_string(c.provider);
    set_all({{"ddns_enable", std::to_string(c.provider)},
             {"ddns_username" + s, "user"},
             {"ddns_passwd" + s, "pw"},
             {"ddns_hostname" + s, "h.example.org"}});
    // Comes after the plain values and replaces one of them, so whatever goes wrong is due to that
    // one.
    set_all(c.values);
    ddns_setup setup;
    std::string text;
    // Still 0 for each row: a refused value costs its own line or word, not the section.
    ASSERT_EQ(write_ddns_config(&text, setup), 0);
    EXPECT_EQ(inadyn_complaints(text), "") << text;
    // One section, its lines each a setting of its own.
    EXPECT_EQ(text.find("ssl = true"), std::string::npos) << text;
    // Looked for in the whole text, not just in the line of the value, as a broken quote would let
    // the word turn up elsewhere.
    EXPECT_EQ(text.find("reboot"), std::string::npos) << text;
    // A value that closed its section and opened another would bring the count to 2.
    int opening = 0;
    for (const std::string &line : lines_of(text))
        if (line.ends_with("{")) ++opening;
    EXPECT_EQ(opening, 1) << text;
    if (*c.expect) {
        EXPECT_TRUE(has_line(text, c.expect)) << text;
    }
    if (*c.logged) {
        EXPECT_TRUE(wait_log_contains(c.logged)) << c.logged;
    }
    // "/tmp/ddns/" is 10 characters long, so the search starts right behind it. A slash found
    // there would put the cache file in another directory, as a host name with "../" in it could.
    for (const std::string &path : setup.cache_ipv4)
        EXPECT_EQ(path.find('/', 10), std::string::npos) << path;
}

INSTANTIATE_TEST_SUITE_P(Hostile, DdnsValues, testing::ValuesIn(hostile_cases),
                         [](const testing::TestParamInfo<hostile_case> &i) {
                             return i.param.name;
                         });

} // namespace
