// The checks every subsystem applies to outside values.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/validate.h"

namespace {

// One row of a table: the text to check and whether it must be accepted.
struct verdict {
    const char *text;
    bool ok;
};

// Check is a template parameter so that plain functions and lambdas both fit. The texts are C
// strings, so a row cannot carry an embedded NUL; such a case needs a std::string of explicit
// length. A failing row is printed in quotes, which makes stray spaces visible, and the rest still
// run.
template <typename Check> void expect_all(Check check, std::initializer_list<verdict> rows) {
    for (const verdict &row : rows)
        EXPECT_EQ(check(row.text), row.ok) << '"' << row.text << '"';
}

} // namespace

// The tables keep one case a line.
// clang-format off
TEST(Validate, DottedQuads) {
    // The whole text has to be the address: four decimal parts of 0 to 255, with no sign, space,
    // newline or suffix around them. A leading zero is refused because 010 reads as 8 in one
    // parser and 10 in another.
    expect_all(valid_ipv4, {{"10.0.0.1", true},
                         {"0.0.0.0", true},
                         {"255.255.255.255", true},
                         {"192.168.1.010", false}, // octal to some parsers
                         {"256.1.1.1", false},
                         {"1.2.3", false},
                         {"1.2.3.4.5", false},
                         {"1.2.3.4 ", false},
                         {" 1.2.3.4", false},
                         {"1.2.3.4\n", false},
                         {"1.2.3.4;reboot", false},
                         {"1..3.4", false},
                         {"+1.2.3.4", false},
                         {"1.2.3.4/24", false},
                         {"", false}});
    // Takes either family, but a bare address: a zone such as %eth0 or a prefix length is refused.
    expect_all(valid_ip_address, {{"2001:db8::1", true},
                               {"::", true},
                               {"10.0.0.1", true},
                               {"2001:db8::1%eth0", false},
                               {"2001:db8::/64", false},
                               {"fe80::1 x", false}});
}

TEST(Validate, Netmasks) {
    expect_all(valid_netmask, {{"255.255.255.0", true},
                            {"255.255.255.255", true},
                            {"0.0.0.0", true},
                            {"255.255.128.0", true},
                            {"255.0.255.0", false},
                            {"0.255.255.255", false},
                            {"255.255.255.1", false},
                            {"255.255.255", false}});
}

TEST(Validate, NamesAndInterfaces) {
    // The newline row shows what is at stake: written into a configuration file, the rest of the
    // value would become a setting of its own.
    expect_all(valid_hostname_text, {{"isp.example", true},
                                  {"a-b.c1", true},
                                  {"x", true},
                                  {"", false},
                                  {"evil.com\ndhcp-script=/tmp/x", false},
                                  {"a b", false},
                                  {"a;b", false},
                                  {"a_b", false},
                                  {"$(reboot)", false}});
    // The limit of 253 is on the whole text. One label of that length passes here, so a caller
    // that needs the DNS limit of 63 per label must use a stricter check.
    EXPECT_TRUE(valid_hostname_text(std::string(253, 'a')));
    EXPECT_FALSE(valid_hostname_text(std::string(254, 'a')));

    // Servers handed to a client on a shell line or in a configuration file.
    expect_all(valid_server_address, {{"10.40.0.9", true},
                                   {"vpn.isp-1.example", true},
                                   {"lns", true},
                                   {"3com.example", true},
                                   {"-oProxyCommand=x", false}, // an option to the client
                                   {"vpn-.example", false},
                                   {"vpn..example", false},
                                   {".example", false},
                                   {"010.040.000.011", false}, // octal to resolvers
                                   {"10.40.9", false},
                                   {"10.40.0.9 ", false},
                                   {"vpn.example;reboot", false},
                                   {"", false}});
    // The limit is per label: 63 characters before the first dot are accepted, 64 are not.
    EXPECT_TRUE(valid_server_address(std::string(63, 'a') + ".example"));
    EXPECT_FALSE(valid_server_address(std::string(64, 'a') + ".example"));
    // Unlike valid_hostname_text, this accepts an underscore. Hyphens may stand inside a label but
    // not at its ends, and empty labels are refused, which rules out a leading, doubled or
    // trailing dot.
    expect_all(valid_dns_name, {{"nas", true},
                             {"my-host.lan", true},
                             {"my_host", true},
                             {"1abc", true},
                             {"", false},
                             {"-ab", false},
                             {"ab-", false},
                             {"a..b", false},
                             {".a", false},
                             {"a.", false},
                             {"a\"b", false},
                             {"x,ignore", false},
                             {"a b", false},
                             {"a#b", false}});
    EXPECT_TRUE(valid_dns_name(std::string(63, 'a')));
    EXPECT_FALSE(valid_dns_name(std::string(64, 'a'))); // dnsmasq: "bad DHCP host name"
    // 127 characters in all: the limit of 63 starts afresh after each dot.
    EXPECT_TRUE(valid_dns_name(std::string(63, 'a') + "." + std::string(63, 'b')));
    // The hyphen rule holds in a label followed by a dot too, as "a-.b" shows. Refusing a leading
    // hyphen also keeps "--help" from reaching a program as an option.
    expect_all(valid_dns_name, {{"isp.example", true},
                             {"isp.example.", false},
                             {"a-b.c1", true},
                             {"x", true},
                             {"", false},
                             {".", false},
                             {"a..b", false},
                             {".a", false},
                             {"-a.b", false},
                             {"a-.b", false},
                             {"--help", false},
                             {"a b", false},
                             {"isp.test\";", false}});
    EXPECT_TRUE(valid_dns_name(std::string(63, 'a') + ".b"));
    EXPECT_FALSE(valid_dns_name(std::string(64, 'a') + ".b"));

    // The kernel's name buffer has 16 bytes including the NUL, hence 15 characters. Names turn up
    // as directories under /sys/class/net, so a slash, "." and ".." would change the path.
    expect_all(valid_ifname, {{"ixp0", true},
                           {"eth0.0007", true},
                           {"wlan0_1-x", true},
                           {"abcdefghijklmno", true}, // 15
                           {"abcdefghijklmnop", false},
                           {"", false},
                           {".", false},
                           {"..", false},
                           {"ixp0;reboot", false},
                           {"eth 0", false},
                           {"a/b", false},
                           {"eth0\n", false}});
}

TEST(Validate, NumbersAndPorts) {
    EXPECT_EQ(parse_unsigned("4294967295", UINT32_MAX), 4294967295u);
    EXPECT_FALSE(parse_unsigned("4294967296", UINT32_MAX));
    // Without a second argument the bound is the full 64-bit range. The next value, 2^64, would
    // wrap to 0 if the overflow were not caught.
    EXPECT_EQ(parse_unsigned("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(parse_unsigned("18446744073709551616"));
    EXPECT_EQ(parse_unsigned("007"), 7u);
    // Every max, the small ones included: a value is taken exactly when it is <= max.
    struct bound {
        const char *text;
        uint64_t max;
        // An empty optional means refused, which keeps a refusal distinct from the valid value 0.
        std::optional<uint64_t> want;
    };
    // Small bounds are where an overflow test can itself go wrong: for max 8 and digit 9, an
    // unsigned max - digit wraps to a huge number. Leading zeros add nothing to the value, so "00"
    // fits a max of 0. The last row fits the type but is one above its max.
    const bound bounds[] = {
        {"0", 0, 0},
        {"00", 0, 0},
        {"5", 0, std::nullopt},
        {"8", 8, 8},
        {"9", 8, std::nullopt},
        {"99", 8, std::nullopt},
        {"09", 9, 9},
        {"10", 9, std::nullopt},
        {"10", 10, 10},
        {"11", 10, std::nullopt},
        {"255", 255, 255},
        {"256", 255, std::nullopt},
        {"18446744073709551614", UINT64_MAX - 1, UINT64_MAX - 1},
        {"18446744073709551615", UINT64_MAX - 1, std::nullopt},
    };
    for (const bound &b : bounds)
        EXPECT_EQ(parse_unsigned(b.text, b.max), b.want) << b.text << " max " << b.max;
    // The lambda makes the one-argument call; a function passed by name would carry no default
    // arguments with it.
    expect_all([](const char *t) { return valid_unsigned(t); }, {{"0", true},
                                                                      {"", false},
                                                                      {"-1", false},
                                                                      {"+1", false},
                                                                      {"1 ", false},
                                                                      {"12a", false},
                                                                      {"0x10", false}});

    // Port 0 is refused although it fits 16 bits.
    expect_all(valid_port, {{"1", true},
                         {"65535", true},
                         {"0", false},
                         {"65536", false},
                         {"80 ", false},
                         {"", false}});
    // A single port counts as a range. With a colon, both ends must be present and be ports
    // themselves, and the low end may equal the high one but not exceed it.
    expect_all(valid_port_range, {{"80", true},
                               {"1000:2000", true},
                               {"5:5", true},
                               {"2000:1000", false},
                               {"1000:", false},
                               {":1000", false},
                               {"0:10", false},
                               {"1:2:3", false},
                               {"1-2", false}});
}

TEST(Validate, CanonicalDecimals) {
    // The bounds are inclusive, and written is the text to hand on, or empty when the input is
    // refused.
    struct row {
        const char *text;
        uint64_t min, max;
        std::optional<std::string> written;
    };
    // The bounds apply to the value and not to the digits as typed: "0254" has four characters but
    // is 254, so it passes for 1 to 254 and comes back without the zero. The last row is 2^64
    // behind a leading zero, which must still count as overflow.
    const row rows[] = {
        {"80", 0, UINT64_MAX, "80"},
        {"080", 0, UINT64_MAX, "80"},   // an error to iptables as typed
        {"0100", 0, UINT64_MAX, "100"}, // 64 to iptables as typed
        {"0", 0, UINT64_MAX, "0"},
        {"000", 0, UINT64_MAX, "0"},
        {"0", 1, 254, std::nullopt},
        {"0254", 1, 254, "254"},
        {"255", 1, 254, std::nullopt},
        {"0x10", 0, UINT64_MAX, std::nullopt},
        {"-1", 0, UINT64_MAX, std::nullopt},
        {"+1", 0, UINT64_MAX, std::nullopt},
        {" 1", 0, UINT64_MAX, std::nullopt},
        {"1e3", 0, UINT64_MAX, std::nullopt},
        {"", 0, UINT64_MAX, std::nullopt},
        {"18446744073709551615", 0, UINT64_MAX, "18446744073709551615"},
        {"018446744073709551616", 0, UINT64_MAX, std::nullopt},
    };
    for (const row &r : rows)
        EXPECT_EQ(decimal_text(r.text, r.min, r.max), r.written) << '"' << r.text << '"';
    EXPECT_EQ(port_text("022"), "22");
    EXPECT_EQ(port_text("65536"), std::nullopt);
    // Reads as 0, which is below the lowest port.
    EXPECT_EQ(port_text("00"), std::nullopt);
    // Both ends are rewritten, and a single port comes back without a colon.
    EXPECT_EQ(port_range_text("0100:0200"), "100:200");
    EXPECT_EQ(port_range_text("022"), "22");
    // The ends are compared as numbers, 200 against 100. Compared as text, "0200" would sort
    // before "100" and the reversed range would pass.
    EXPECT_EQ(port_range_text("0200:100"), std::nullopt);
}

TEST(Validate, HostAddresses) {
    struct row {
        const char *address, *mask;
        bool ok;
    };
    const row rows[] = {
        {"10.20.0.5", "255.255.255.0", true},
        {"10.20.0.0", "255.255.255.0", false},   // the network
        {"10.20.0.255", "255.255.255.0", false}, // its broadcast
        {"10.20.0.255", "255.255.0.0", true},
        {"203.0.113.7", "255.255.255.255", true}, // a /32 lease
        {"203.0.113.6", "255.255.255.254", true}, // /31: both ends are hosts
        {"203.0.113.7", "255.255.255.254", true},
        {"10.20.0.5", "0.0.0.0", false},
        {"0.0.0.0", "255.255.255.0", false},
        {"0.1.2.3", "255.0.0.0", false},
        {"127.0.0.1", "255.0.0.0", false},
        {"224.0.0.1", "255.255.255.0", false},
        {"239.1.1.1", "255.255.255.255", false},
        {"240.0.0.1", "255.255.255.0", false},
        {"255.255.255.255", "255.255.255.255", false},
    };
    // The results of parse_ipv4 are dereferenced unchecked, so a new row needs an address and a
    // mask that both parse.
    for (const row &r : rows)
        EXPECT_EQ(valid_host_address(*parse_ipv4(r.address), *parse_ipv4(r.mask)), r.ok)
            << r.address << "/" << r.mask;
}

TEST(Validate, HexAndControlCharacters) {
    // Colons may separate groups of digits but not begin, end or double up. The digits need not
    // come in pairs: a lone "f" is accepted.
    expect_all(valid_hex_text, {{"0a1B2c", true},
                             {"01:aa:bb", true},
                             {"f", true},
                             {"", false},
                             {":01", false},
                             {"01:", false},
                             {"01::02", false},
                             {"zz", false},
                             {"01 02", false},
                             {"0x01", false}});
    EXPECT_TRUE(has_control_chars("a\nb"));
    // The explicit length of 3 matters: built from the bare literal, the string would stop at the
    // NUL and hold just "a".
    EXPECT_TRUE(has_control_chars(std::string("a\0b", 3)));
    // DEL lies above the printable range, so a test for bytes below a space would miss it.
    EXPECT_TRUE(has_control_chars("\x7f"));
    EXPECT_FALSE(has_control_chars("plain text-ok"));
}

TEST(Validate, Mac) {
    // Six pairs of hex digits in either case, joined by colons and with nothing after them, not
    // even a newline.
    expect_all(valid_mac, {{"00:11:22:aa:BB:cc", true},
                           {"", false},
                           {"00:11:22:aa:bb", false},
                           {"00-11-22-aa-bb-cc", false},
                           {"00:11:22:aa:bb:cg", false},
                           {"00:11:22:aa:bb:cc\n", false}});
}
// clang-format on

TEST(Validate, CronTimeFields) {
    // Binds the range of the minutes field, 0 to 59. Blanks must be refused because cron splits a
    // line at them: "1 2" would fill two fields and shift everything after it, and a newline would
    // start another entry.
    auto minute = [](const char *t) { return valid_cron_field(t, 0, 59); };
    expect_all(minute, {{"0", true},
                        {"59", true},
                        {"*", true},
                        {"*/5", true},
                        {"0,15,30,45", true},
                        {"10-20", true},
                        {"10-20/2", true},
                        {"05", true}, // cron reads decimal
                        {"60", false},
                        {"20-10", false},
                        {"*/0", false},
                        {"", false},
                        {"1,", false},
                        {",1", false},
                        {"1 2", false},
                        {"1;reboot", false},
                        {"1 * * * * root evil", false},
                        {"1\n* * * * * root evil", false},
                        {"-1", false},
                        {"*-5", false},
                        {"mon", false},
                        {"1%", false}});
    // Cron takes both 0 and 7 as Sunday, so the range runs to 7.
    auto weekday = [](const char *t) { return valid_cron_field(t, 0, 7); };
    expect_all(weekday, {{"0-6", true}, {"7", true}, {"1,3,5", true}, {"8", false}});
    // Days start at 1, and the bounds apply to the ends of a range as well: "0-5" fails on its low
    // end.
    auto day = [](const char *t) { return valid_cron_field(t, 1, 31); };
    expect_all(day, {{"1", true}, {"0", false}, {"0-5", false}, {"31", true}});
}
