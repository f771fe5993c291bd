// The DHCPv6 client's start: its configuration as text and as Debian's
// dhcp6c reads it, its DUID file, its command line, and when it stays off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipv6/ipv6_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

using namespace ipv6_test;

namespace {

// Each test applies these first and its own changes after them; the later value of a key wins, so
// a case lists only what differs.
const settings base = {
    {"ipv6_enable", "1"},   {"ipv6_typ", "ipv6pd"}, {"wan_proto", "dhcp"},
    {"wan_ifname", "ixp0"}, {"lan_ifname", "br0"},  {"et0macaddr_safe", "00:11:22:33:44:55"},
    {"ipv6_pf_len", "56"},  {"dhcp6c_custom", "0"}, {"dhcp6c_norelease", "0"}};

// Ends inside the still open interface block, so that a case can put raw options before the
// closing brace.
const std::string head = "interface ixp0 {\n send ia-pd 0;\n send rapid-commit;\n"
                         " request domain-name-servers;\n script \"/sbin/dhcp6c-state\";\n";
// The leading brace closes the id-assoc pd block that each expected text opens before it.
const std::string tail_na = "};\nid-assoc na 0 { };\n";

// The sla_len passed in is 64 less the prefix length and not below 0: 56 gives 8, 0 gives 64 and
// 72 gives 0. The id is the place of the interface in the list, counted from 0.
std::string iface(const char *name, int id, int sla_len) {
    return strprintf(" prefix-interface %s {\n  sla-id %d;\n  sla-len %d;\n };\n", name, id,
                     sla_len);
}

// The changes go on top of base, and expected is the complete file, compared byte for byte.
struct config_case {
    const char *name;
    settings changes;
    std::string expected;
};

// A length of -8 is no number here and asks for 0. In the listed interfaces "br1;touch" and
// "nosuch" use up numbers 1 and 2, so isp0 gets 3. Class strings are written as a two-byte length
// and their characters, "AB" as 00:02:41:42 and "u" as 00:01:75, while hex settings are only split
// into pairs with their case kept: 0a1B becomes 0a:1B. The value abc is left out because its
// digits do not pair up.
const config_case config_cases[] = {
    {"delegated_56",
     {},
     head + "};\nid-assoc pd 0 {\nprefix ::/56 infinity;\n" + iface("br0", 0, 8) + tail_na},
    {"length_unset_asks_for_0",
     {{"ipv6_pf_len", "<unset>"}},
     head + "};\nid-assoc pd 0 {\nprefix ::/0 infinity;\n" + iface("br0", 0, 64) + tail_na},
    {"length_above_64",
     {{"ipv6_pf_len", "72"}},
     head + "};\nid-assoc pd 0 {\nprefix ::/72 infinity;\n" + iface("br0", 0, 0) + tail_na},
    {"length_no_number_asks_for_0",
     {{"ipv6_pf_len", "-8"}},
     head + "};\nid-assoc pd 0 {\nprefix ::/0 infinity;\n" + iface("br0", 0, 64) + tail_na},
    // Not the custom file: the listed interfaces, numbered by position; a
    // word that is no interface name, or names none the kernel has (the
    // client would refuse the whole file), keeps its number.
    {"listed_interfaces",
     {{"dhcp6c_custom", "2"}, {"dnsipv6_interfaces", "br0 br1;touch nosuch isp0"}},
     head + "};\nid-assoc pd 0 {\nprefix ::/56 infinity;\n" + iface("br0", 0, 8) +
         iface("isp0", 3, 8) + tail_na},
    {"authenticated_wan",
     {{"wan_proto", "dhcp_auth"},
      {"dhcp6c_authentication", "0a1B"},
      {"dhcp6c_clientid", "00030001aabb"},
      {"dhcp6c_vendorclass", "AB"},
      {"dhcp6c_userclass", "u"}},
     head +
         "send raw-option 6 00:0b:00:11:00:17:00:18;\nsend raw-option 11 0a:1B;\n"
         "send raw-option 1 00:03:00:01:aa:bb;\n"
         "send raw-option 16 00:00:04:0e:00:02:41:42;\nsend raw-option 15 00:01:75;\n"
         "};\nid-assoc pd 0 {\nprefix ::/56 infinity;\n" +
         iface("br0", 0, 8) + tail_na},
    // Hex settings that are not pairs of hex digits never reach the file.
    {"bad_hex_left_out",
     {{"wan_proto", "dhcp_auth"},
      {"dhcp6c_authentication", "abc"},
      {"dhcp6c_clientid", "00;\n};\ninterface x {"}},
     head +
         "send raw-option 6 00:0b:00:11:00:17:00:18;\n"
         "};\nid-assoc pd 0 {\nprefix ::/56 infinity;\n" +
         iface("br0", 0, 8) + tail_na},
};

class Dhcp6cConfig : public ::testing::TestWithParam<config_case> {};

// The file without the raw options Debian's dhcp6c lacks.
std::string without_raw_options(const std::string &text) {
    // Copies the text line by line, each with its newline. The text must end in a newline, as the
    // expected files do, because the step to the next line counts on finding one.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at + 1);
        // Only lines that begin with these words are dropped; the indented " send ia-pd 0;" and "
        // send rapid-commit;" stay.
        if (line.rfind("send raw-option", 0) != 0) out += line;
        at = end + 1;
    }
    return out;
}

} // namespace

TEST_P(Dhcp6cConfig, WrittenAndAccepted) {
    make_links();
    stand_in("dhcp6c");
    apply(base);
    apply(GetParam().changes);
    start_dhcp6c();
    const std::string text = read_text("/tmp/dhcp6c.conf");
    EXPECT_EQ(text, GetParam().expected);
    // The client is given its file with -c, so nothing may be written to the place under /etc.
    EXPECT_FALSE(f_exists("/etc/dhcp6c.conf"));
    // The comparison above has already covered the raw options, so the copy without them only has
    // to show that the rest of the syntax is accepted.
    write_text("/tmp/check.conf", without_raw_options(text));
    EXPECT_EQ(dhcp6c_refuses("/tmp/check.conf"), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Dhcp6cConfig, ::testing::ValuesIn(config_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// Values left from an earlier lease are planted first, so that the test can see the start remove
// them.
TEST(Dhcp6c, DuidCommandLineAndClearedValues) {
    make_links();
    stand_in("dhcp6c");
    apply(base);
    apply({{"ipv6_prefix", "2001:db8::"}, {"ipv6_rtr_addr", "2001:db8::1"}, {"ipv6_get_dns", "x"}});
    start_dhcp6c();
    // The length is given because the bytes contain zeros that would end a plain C string. 0a 00
    // is the size, low byte first: the 10 bytes after it are type 3 (link-layer address), hardware
    // type 1 (Ethernet) and the six bytes of et0macaddr_safe.
    EXPECT_EQ(read_text("/var/dhcp6c_duid"),
              std::string("\x0a\x00\x00\x03\x00\x01\x00\x11\x22\x33\x44\x55", 12));
    // Comparing the whole list also shows that the client was launched once and not twice.
    EXPECT_EQ(call_args_of("dhcp6c", 1),
              std::vector<std::string>{"-c /tmp/dhcp6c.conf -T LL ixp0"});
    for (const char *key : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"})
        EXPECT_FALSE(nvram_exists(key)) << key;

    // The line of the first start has to go, or the comparison below would find two.
    clear_trace();
    nvram_set("dhcp6c_norelease", "1");
    start_dhcp6c();
    EXPECT_EQ(call_args_of("dhcp6c", 1),
              std::vector<std::string>{"-n -c /tmp/dhcp6c.conf -T LL ixp0"});
}

// With dhcp6c_custom at 1 the stored text becomes the file as it is, with nothing generated around
// it.
TEST(Dhcp6c, CustomConfiguration) {
    make_links();
    stand_in("dhcp6c");
    apply(base);
    apply({{"dhcp6c_custom", "1"}, {"dhcp6c_conf", "interface ixp0 { };\n"}});
    start_dhcp6c();
    EXPECT_EQ(read_text("/tmp/dhcp6c.conf"), "interface ixp0 { };\n");
    // The result is not needed, only the wait: a first launch traced after clear_trace would be
    // counted as part of the second start.
    call_args_of("dhcp6c", 1);
    // Without a stored one, the file is left as it is and the client started.
    write_text("/tmp/dhcp6c.conf", "kept\n");
    nvram_unset("dhcp6c_conf");
    clear_trace();
    start_dhcp6c();
    EXPECT_EQ(read_text("/tmp/dhcp6c.conf"), "kept\n");
    EXPECT_EQ(call_args_of("dhcp6c", 1).size(), 1u);
}

TEST(Dhcp6c, StaysOffUnlessPrefixDelegation) {
    make_links();
    stand_in("dhcp6c");
    // Each entry switches the client off for one reason alone: IPv6 disabled, a type other than
    // prefix delegation, or a WAN interface name with a character that does not belong there.
    for (const settings &off :
         {settings{{"ipv6_enable", "0"}}, settings{{"ipv6_typ", "ipv6native"}},
          settings{{"wan_ifname", "ixp0;x"}}}) {
        // Applied again in each round to undo the change of the round before.
        apply(base);
        apply(off);
        nvram_set("ipv6_prefix", "2001:db8::");
        start_dhcp6c();
        // Called without a minimum, this reads the trace once and does not wait for a launch.
        EXPECT_TRUE(call_args_of("dhcp6c").empty()) << off[0].first;
        EXPECT_FALSE(f_exists("/tmp/dhcp6c.conf"));
    }
    // The learnt values stay while the client is off.
    EXPECT_EQ(nvram_safe_get("ipv6_prefix"), "2001:db8::");
}
