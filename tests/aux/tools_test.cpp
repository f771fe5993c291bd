// The command-line tools as the firmware's scripts run them
// (`service <tool> main <arguments>`): what each prints on standard output
// and standard error, and its exit status, for good and bad inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aux_support.h"

using namespace aux_test;

namespace {

// Compared byte for byte, blanks and newlines included. Without enough arguments ipfmt prints it
// on standard output followed by one more newline and exits with 0; after "invalid option" it goes
// to standard error without that extra newline.
constexpr char ipfmt_usage[] = "ipfmt <print option> <addr> <netmask>\n"
                               "ipfmt <print option> <addr/cidr>\n"
                               "\n"
                               "print options:\n"
                               "        b  : broadcast\n"
                               "        n  : network\n"
                               "        c  : cidr\n"
                               "        N  : netmask\n"
                               "\n";

// The services named here own separate fields of the mark, as the expected masks in the table
// show: QOS bits 0 to 11, HOTSPOT bits 12 to 19, FORWARD bits 20 to 23. A mark is shifted into its
// field, so HOTSPOT 255 gives 255 << 12 = 0xff000. HOTSPOT 256 needs a ninth bit and is refused.
// Service names are case sensitive: "qos" is unknown.
constexpr char nfmark_usage[] = "usage: get_nfmark <service> <mark>\n\n\tservices: FORWARD\n\t\t"
                                "  HOTSPOT\n\t\t  QOS\n\n\teg: get_nfmark QOS 10\n";

// Interfaces a case needs: eth1 with 198.51.100.7/24, eth2 up without an address.
enum class net { none, interfaces };

// One run of a tool: what it is given, what the system must look like, and the exact result
// expected.
struct tool_case {
    const char *name;
    // Must hold at least the tool's name, because the test reads the first element and copies the
    // rest from the second one on.
    std::vector<std::string> command; // the tool, then its arguments
    settings values;                  // on top of the factory configuration
    // Rows that ask for none run without the extra interfaces being created, which is what lets
    // getipmask_no_interface and the rows with bad input stay cheap.
    net needs;
    int status;
    // Both streams are compared whole, so a trailing newline counts: getmask prints "24" without
    // one, ipfmt ends its answer with one. An empty string means that nothing may appear on that
    // stream.
    std::string out, err;
};

// Has to stand before the table that copies it. Objects in one source file are initialised in the
// order of their definitions, so the table would otherwise copy a string that is not constructed
// yet.
const std::string ipfmt_bad_option = std::string("invalid option\n") + ipfmt_usage;

const tool_case tool_cases[] = {
    // ipfmt: one address with a prefix, or an address and a netmask.
    {"ipfmt_broadcast", {"ipfmt", "b", "10.1.2.3/8"}, {}, net::none, 0, "10.255.255.255\n", ""},
    {"ipfmt_network", {"ipfmt", "n", "10.1.2.3/8"}, {}, net::none, 0, "10.0.0.0\n", ""},
    {"ipfmt_netmask", {"ipfmt", "N", "10.1.2.3/8"}, {}, net::none, 0, "255.0.0.0\n", ""},
    {"ipfmt_cidr", {"ipfmt", "c", "10.1.2.3/8"}, {}, net::none, 0, "10.1.2.3/8\n", ""},
    {"ipfmt_prefix_0", {"ipfmt", "b", "10.1.2.3/0"}, {}, net::none, 0, "255.255.255.255\n", ""},
    {"ipfmt_prefix_32", {"ipfmt", "n", "10.1.2.3/32"}, {}, net::none, 0, "10.1.2.3\n", ""},
    {"ipfmt_mask_broadcast",
     {"ipfmt", "b", "192.168.1.77", "255.255.255.192"},
     {},
     net::none,
     0,
     "192.168.1.127\n",
     ""},
    {"ipfmt_mask_cidr",
     {"ipfmt", "c", "192.168.1.77", "255.255.255.192"},
     {},
     net::none,
     0,
     "192.168.1.77/26\n",
     ""},
    {"ipfmt_no_arguments", {"ipfmt"}, {}, net::none, 0, std::string(ipfmt_usage) + "\n", ""},
    {"ipfmt_one_argument", {"ipfmt", "b"}, {}, net::none, 0, std::string(ipfmt_usage) + "\n", ""},
    {"ipfmt_unknown_option", {"ipfmt", "x", "10.1.2.3/8"}, {}, net::none, 0, "", ipfmt_bad_option},
    {"ipfmt_no_prefix", {"ipfmt", "b", "10.1.2.3"}, {}, net::none, 1, "", "invalid cidr string\n"},
    {"ipfmt_prefix_33",
     {"ipfmt", "b", "10.1.2.3/33"},
     {},
     net::none,
     1,
     "",
     "invalid cidr string\n"},
    {"ipfmt_empty_prefix",
     {"ipfmt", "b", "10.1.2.3/"},
     {},
     net::none,
     1,
     "",
     "invalid cidr string\n"},
    {"ipfmt_octal_looking",
     {"ipfmt", "n", "010.1.2.3/8"},
     {},
     net::none,
     1,
     "",
     "invalid cidr string\n"},
    {"ipfmt_trailing_text",
     {"ipfmt", "n", "10.1.2.3/8;reboot"},
     {},
     net::none,
     1,
     "",
     "invalid cidr string\n"},
    {"ipfmt_bad_address",
     {"ipfmt", "n", "300.1.2.3", "255.0.0.0"},
     {},
     net::none,
     1,
     "",
     "invalid address\n"},
    {"ipfmt_gapped_mask",
     {"ipfmt", "n", "10.1.2.3", "255.0.255.0"},
     {},
     net::none,
     1,
     "",
     "invalid netmask\n"},
    // An address error comes before the option is looked at.
    {"ipfmt_bad_option_and_address",
     {"ipfmt", "x", "10.1.2"},
     {},
     net::none,
     1,
     "",
     "invalid cidr string\n"},

    // getmask: the prefix length, for command substitution.
    {"getmask_24", {"getmask", "255.255.255.0"}, {}, net::none, 0, "24", ""},
    {"getmask_0", {"getmask", "0.0.0.0"}, {}, net::none, 0, "0", ""},
    {"getmask_32", {"getmask", "255.255.255.255"}, {}, net::none, 0, "32", ""},
    {"getmask_gapped", {"getmask", "255.0.255.0"}, {}, net::none, 1, "", "invalid netmask\n"},
    {"getmask_text", {"getmask", "x"}, {}, net::none, 1, "", "invalid netmask\n"},
    {"getmask_missing", {"getmask"}, {}, net::none, 1, "", "getmask <netmask>\n"},
    {"getmask_extra", {"getmask", "255.0.0.0", "x"}, {}, net::none, 1, "", "getmask <netmask>\n"},

    // getipmask: an interface's address with its prefix length.
    {"getipmask_loopback", {"getipmask", "lo"}, {}, net::none, 0, "127.0.0.1/8", ""},
    {"getipmask_address", {"getipmask", "eth1"}, {}, net::interfaces, 0, "198.51.100.7/24", ""},
    {"getipmask_no_address", {"getipmask", "eth2"}, {}, net::interfaces, 0, "", ""},
    {"getipmask_no_interface", {"getipmask", "eth9"}, {}, net::none, 0, "", ""},
    {"getipmask_path_like", {"getipmask", "../../lo"}, {}, net::none, 0, "", ""},
    {"getipmask_missing", {"getipmask"}, {}, net::none, 1, "", "getipmask <ifname>\n"},

    // get_wanface and get_wanip follow the WAN's protocol.
    {"wanface_dhcp", {"get_wanface"}, {{"wan_ifname", "eth1"}}, net::none, 0, "eth1", ""},
    {"wanface_pppoe", {"get_wanface"}, {{"wan_proto", "pppoe"}}, net::none, 0, "ppp0", ""},
    {"wanface_disabled", {"get_wanface"}, {{"wan_proto", "disabled"}}, net::none, 0, "", ""},
    {"wanip_up", {"get_wanip"}, {{"wan_ifname", "eth1"}}, net::interfaces, 0, "198.51.100.7", ""},
    {"wanip_no_address",
     {"get_wanip"},
     {{"wan_ifname", "eth2"}},
     net::interfaces,
     0,
     "0.0.0.0",
     ""},
    {"wanip_disabled",
     {"get_wanip"},
     {{"wan_ifname", "eth1"}, {"wan_proto", "disabled"}},
     net::interfaces,
     0,
     "0.0.0.0",
     ""},

    // get_nfmark: each service's field of the packet mark.
    {"nfmark_qos", {"get_nfmark", "QOS", "10"}, {}, net::none, 0, "0xa/0xfff\n", ""},
    {"nfmark_hotspot", {"get_nfmark", "HOTSPOT", "255"}, {}, net::none, 0, "0xff000/0xff000\n", ""},
    {"nfmark_forward", {"get_nfmark", "FORWARD", "1"}, {}, net::none, 0, "0x100000/0xf00000\n", ""},
    {"nfmark_zero", {"get_nfmark", "QOS", "0"}, {}, net::none, 0, "0x0/0xfff\n", ""},
    {"nfmark_too_large",
     {"get_nfmark", "HOTSPOT", "256"},
     {},
     net::none,
     1,
     "",
     "get_nfmark: no mark 256 for service HOTSPOT\n"},
    {"nfmark_unknown_service",
     {"get_nfmark", "qos", "1"},
     {},
     net::none,
     1,
     "",
     "get_nfmark: no mark 1 for service qos\n"},
    {"nfmark_not_a_number",
     {"get_nfmark", "QOS", "-1"},
     {},
     net::none,
     1,
     "",
     "get_nfmark: no mark -1 for service QOS\n"},
    {"nfmark_missing", {"get_nfmark", "QOS"}, {}, net::none, 1, "", nfmark_usage},

    // Usage and argument errors of the GPIO and radio tools.
    {"gpio_missing",
     {"gpio", "enable"},
     {},
     net::none,
     1,
     "",
     "gpio <poll | enable | disable> <pin>\n"},
    {"gpio_pin_text", {"gpio", "enable", "5x"}, {}, net::none, 1, "", "gpio: invalid gpio 5x\n"},
    {"gpio_pin_negative",
     {"gpio", "enable", "-1"},
     {},
     net::none,
     1,
     "",
     "gpio: invalid gpio -1\n"},
    {"gpio_pin_path",
     {"gpio", "enable", "5/../../export"},
     {},
     net::none,
     1,
     "",
     "gpio: invalid gpio 5/../../export\n"},
    {"gpio_other_word", {"gpio", "blink", "5"}, {}, net::none, 0, "", ""},
    {"beep_missing",
     {"beep", "wlan0", "5"},
     {},
     net::none,
     1,
     "",
     "beep <interface> <gpio> <polarity>\n"},
    {"beep_polarity",
     {"beep", "wlan0", "5", "2"},
     {},
     net::none,
     1,
     "",
     "beep: invalid polarity 2 (0 or 1)\n"},
    {"beep_interface",
     {"beep", "wlan0;reboot", "5", "0"},
     {},
     net::none,
     1,
     "",
     "beep: invalid interface wlan0;reboot\n"},
    {"ledtracking_missing",
     {"ledtracking", "wlan0", "5", "0"},
     {},
     net::none,
     1,
     "",
     "ledtracking <interfacex> <gpio> <polarity> <snr-max>\n"},
    {"ledtracking_max_zero",
     {"ledtracking", "wlan0", "5", "0", "0"},
     {},
     net::none,
     1,
     "",
     "ledtracking: invalid snr-max 0\n"},
    {"ledtracking_test_snr",
     {"ledtracking", "wlan0", "5", "0", "60", "x"},
     {},
     net::none,
     1,
     "",
     "ledtracking: invalid test snr x\n"},
    {"vhtcaps_missing", {"vhtcaps"}, {}, net::none, 1, "", "vhtcaps <interface>\n"},
    {"vhtcaps_bad_interface",
     {"vhtcaps", "wlan0 x"},
     {},
     net::none,
     1,
     "",
     "vhtcaps: invalid interface wlan0 x\n"},
    {"vhtcaps_no_radio", {"vhtcaps", "wlan0"}, {}, net::none, 0, "vhtcaps: caps = \n", ""},
};

// Makes a failing row show up by its name instead of as a byte dump of the structure.
void PrintTo(const tool_case &c, std::ostream *os) {
    *os << c.name;
}

class Tools : public testing::TestWithParam<tool_case> {};

TEST_P(Tools, PrintsAndExitsAsExpected) {
    const tool_case &c = GetParam();
    // Each row starts from the factory configuration plus its own values, so the WAN rows do not
    // depend on what an earlier row stored.
    factory_settings(c.values);
    if (c.needs == net::interfaces) {
        // A veth pair creates both interfaces in one step, without any hardware; eth2 is simply
        // the other end of eth1.
        must_run({"ip", "link", "add", "eth1", "type", "veth", "peer", "name", "eth2"});
        // Just eth1 gets an address. The /24 is what getipmask has to print after it, and
        // get_wanip has to print the address without it.
        must_run({"ip", "addr", "add", "198.51.100.7/24", "dev", "eth1"});
        must_run({"ip", "link", "set", "eth1", "up"});
        must_run({"ip", "link", "set", "eth2", "up"});
    }
    std::vector<std::string> argv = {"service", c.command[0], "main"};
    argv.insert(argv.end(), c.command.begin() + 1, c.command.end());
    // One run supplies the status and both streams, so the three checks below describe the same
    // process. They are EXPECT checks: a wrong status does not hide what was printed.
    const run_result r = run_capture(argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

// Row names become test names, so a single input can be picked with a filter such as
// Inputs/Tools.PrintsAndExitsAsExpected/getmask_24.
INSTANTIATE_TEST_SUITE_P(Inputs, Tools, testing::ValuesIn(tool_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// The firmware's scripts call the tools by their own names (links to the
// program), with the same arguments after the name.
TEST(ToolNames, RunUnderTheirOwnNames) {
    // The program picks the tool from the name it was called by, which is why the calls below have
    // no word main. The -f option lets the link replace one that already exists.
    for (const char *tool : {"getmask", "ipfmt"})
        must_run({"ln", "-sf", "/sbin/service", std::string("/tmp/") + tool});
    EXPECT_EQ(run_capture({"/tmp/getmask", "255.255.0.0"}).out, "16");
    // A prefix of 12 is the mask 255.240.0.0. In the second octet 16 & 240 is 16, and the last two
    // octets become 0, which gives 172.16.0.0.
    const run_result r = run_capture({"/tmp/ipfmt", "n", "172.16.5.4/12"});
    EXPECT_EQ(r.out, "172.16.0.0\n");
    EXPECT_EQ(r.status, 0);
    // Called through the link without an argument, the tool prints the same usage line as in the
    // table's getmask_missing row.
    EXPECT_EQ(run_capture({"/tmp/getmask"}).err, "getmask <netmask>\n");
}

// The crash recorder sees the deliberate failure under the service's name.
TEST(Crashtest, AbortsAndTheCrashRecorderRecordsIt) {
    const run_result r = run_capture({"service", "crashtest", "start"});
    // A process ended by a signal is reported as 128 plus the signal number. SIGABRT is 6, so the
    // status is 134; an ordinary error exit would not match.
    EXPECT_EQ(r.status, 128 + 6) << r.err;
    // Read after the run has returned, when the record of the crash is expected to be complete.
    const std::string record = read_text("/tmp/airbag.log");
    EXPECT_NE(record.find("SIGABRT"), std::string::npos) << record;
    // The record has to name the service as well as the signal, so that a crash can be traced to
    // the command that caused it.
    EXPECT_NE(record.find("crashtest"), std::string::npos) << record;
}

} // namespace
