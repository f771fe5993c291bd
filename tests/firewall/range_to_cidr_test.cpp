// range_to_cidr: the fewest aligned blocks, ascending; invalid input gives none.
#include <gtest/gtest.h>

#include "firewall/firewall.h"

// Each row runs one start and end pair through range_to_cidr and compares both the return value
// and the exact text, in which every block, the last included, is followed by a space. In the
// first row .10 is only 2-aligned, giving a /31; .12 allows a /30; .16 is aligned for more, but
// just five addresses remain, so /30 and then /32.
TEST(RangeToCidr, Table) {
    struct row {
        const char *start, *end;
        bool ok;
        const char *blocks;
    };
    const row rows[] = {
        {"192.0.2.10", "192.0.2.20", true,
         "192.0.2.10/31 192.0.2.12/30 192.0.2.16/30 192.0.2.20/32 "},
        {"192.0.2.7", "192.0.2.7", true, "192.0.2.7/32 "},
        {"192.0.2.8", "192.0.2.9", true, "192.0.2.8/31 "},
        {"10.0.0.0", "10.0.0.255", true, "10.0.0.0/24 "},
        {"10.0.0.255", "10.0.1.0", true, "10.0.0.255/32 10.0.1.0/32 "},
        {"0.0.0.0", "255.255.255.255", true, "0.0.0.0/0 "},
        {"255.255.255.255", "255.255.255.255", true, "255.255.255.255/32 "},
        {"192.168.1.10", "192.168.1.20", true,
         "192.168.1.10/31 192.168.1.12/30 192.168.1.16/30 192.168.1.20/32 "},
        // Start above end, and texts that are not addresses: no blocks.
        {"192.0.2.20", "192.0.2.10", false, ""},
        {"192.0.2.10", "", false, ""},
        {"", "192.0.2.10", false, ""},
        {"192.0.2", "192.0.2.10", false, ""},
        {"192.0.2.256", "192.0.2.10", false, ""},
        {"192.0.2.1 ", "192.0.2.10", false, ""},
        {"abc", "def", false, ""},
        {"192.0.2.10", "192.0.2.1x", false, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.start) + " - " + r.end);
        // Starting from non-empty text makes the failing rows show that out is cleared, not merely
        // left alone.
        std::string out = "stale";
        EXPECT_EQ(range_to_cidr(r.start, r.end, out), r.ok);
        EXPECT_EQ(out, r.blocks);
    }
}

TEST(RangeToCidr, WidestSplitRange) {
    // 0.0.0.1 to 255.255.255.254: 31 blocks growing to /2 below 128.0.0.0
    // and 31 shrinking above it.
    std::string out;
    ASSERT_TRUE(range_to_cidr("0.0.0.1", "255.255.255.254", out));
    std::vector<std::string> blocks = split_words(out);
    // Stops the test on a wrong count, since the indexes below reach 61.
    ASSERT_EQ(blocks.size(), 62u);
    EXPECT_EQ(blocks[0], "0.0.0.1/32");
    EXPECT_EQ(blocks[1], "0.0.0.2/31");
    EXPECT_EQ(blocks[30], "64.0.0.0/2");
    EXPECT_EQ(blocks[31], "128.0.0.0/2");
    EXPECT_EQ(blocks[60], "255.255.255.252/31");
    EXPECT_EQ(blocks[61], "255.255.255.254/32");
    EXPECT_EQ(out.back(), ' ');
}
