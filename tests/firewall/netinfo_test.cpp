// The interface helpers the firewall build relies on, against the sandbox's
// own network namespace.
#include <gtest/gtest.h>

#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

#include <algorithm>

// Checks the interface and address helpers in two passes: first against live links and addresses,
// where the WAN protocol setting can override what the kernel reports, then on settings and
// literal strings alone.
TEST(NetInfo, KernelViewOfInterfaces) {
    baseline_settings();
    baseline_interfaces();
    // Many long names: the list has no length limit, and never holds lo.
    std::string want = "eth1 br0 lan0";
    // Each pass adds both veth ends, 21 to 23 characters of names, so 24 passes take the list well
    // past the 256 checked below.
    for (int i = 0; i < 24; ++i) {
        const std::string name = "longveth" + std::to_string(i) + "x";
        run_capture({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"});
        want += " " + name + " " + name + "p";
    }
    const std::string list = getIfLists();
    EXPECT_GT(list.size(), 256u);
    std::vector<std::string> words = split_words(list);
    EXPECT_EQ(std::count(words.begin(), words.end(), "lo"), 0);
    std::vector<std::string> expected = split_words(want);
    // Sorting both sides leaves the listing order free, while a missing, extra or repeated name
    // still fails.
    std::sort(words.begin(), words.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(words, expected);

    EXPECT_TRUE(isbridge("br0"));
    EXPECT_FALSE(isbridge("eth1"));
    EXPECT_FALSE(isbridge("nosuch0"));
    EXPECT_FALSE(isvlan("eth1"));
    std::string addr;
    EXPECT_TRUE(osl_ifaddr("br0", addr));
    EXPECT_EQ(addr, "192.168.1.1");
    // lan0 exists, as the list above shows, so false here does not mean an unknown interface.
    EXPECT_FALSE(osl_ifaddr("lan0", addr));
    EXPECT_EQ(get_wan_ipaddr(), "203.0.113.2");
    EXPECT_TRUE(wanactive(get_wan_ipaddr()));
    EXPECT_FALSE(wanactive("0.0.0.0"));
    EXPECT_FALSE(wanactive("xxx.xxx.xxx.xxx"));
    // The same address counted as active above; the setting alone now turns it inactive.
    nvram_set("wan_proto", "disabled");
    EXPECT_EQ(get_wan_ipaddr(), "0.0.0.0");
    EXPECT_FALSE(wanactive("203.0.113.2"));
}

TEST(NetInfo, ModesAndAddressHelpers) {
    nvram_set("wk_mode", "gateway ospf");
    EXPECT_TRUE(has_gateway());
    nvram_set("wk_mode", "ospf router");
    EXPECT_FALSE(has_gateway());
    nvram_set("block_multicast", "0");
    EXPECT_EQ(doMultiCast(), 1);
    nvram_set("block_multicast", "1");
    EXPECT_EQ(doMultiCast(), 0);
    EXPECT_EQ(getmask("255.255.255.0"), 24);
    EXPECT_EQ(getmask("255.255.255.255"), 32);
    EXPECT_EQ(getmask("0.0.0.0"), 0);
    EXPECT_EQ(get_complete_ip("192.0.2.10", 20), "192.0.2.20");
    // Parts count from zero, so 3 picks the last; a missing part reads as 0.
    EXPECT_EQ(get_single_ip("192.0.2.10", 3), 10);
    EXPECT_EQ(get_single_ip("192.0.2.10", 0), 192);
    EXPECT_EQ(get_single_ip("192.0.2", 3), 0);
    EXPECT_TRUE(sv_valid_range("254", 1, 254));
    EXPECT_FALSE(sv_valid_range("0", 1, 254));
    // The whole string must be numeric: a leading 7 within range is not enough.
    EXPECT_FALSE(sv_valid_range("7a", 1, 254));
    EXPECT_FALSE(sv_valid_range("", 1, 254));
}
