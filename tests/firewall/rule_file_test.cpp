// The line writers refuse any line that would carry a control character into
// the rule file, wherever in the line it stands.
#include <gtest/gtest.h>

#include <string>

#include "firewall/firewall.h"

TEST(RuleFile, ControlCharactersAnywhereLeaveTheLineOut) {
    for (char bad : {'\n', '\t', '\r', '\x01', '\x1f', '\x7f'}) {
        for (size_t at = 0; at < 24; ++at) {
            std::string value(24, 'a');
            value[at] = bad;
            ipt_begin();
            ipt_forward("-i %s -j ACCEPT", value.c_str());
            EXPECT_EQ(ipt_text(), "") << static_cast<int>(bad) << " at " << at;
        }
    }
    ipt_begin();
    ipt_forward("-i %s -j ACCEPT", "br0\xc3\xa9-\x80\xff"); // high bytes are not control characters
    EXPECT_EQ(ipt_text(), "-A FORWARD -i br0\xc3\xa9-\x80\xff -j ACCEPT\n");
    // Blocks of several lines keep their line breaks.
    ipt_begin();
    ipt_raw_line("*filter\n:INPUT ACCEPT [0:0]");
    ipt_raw_text("-A INPUT -j ACCEPT\n-A INPUT -i lo -j ACCEPT\n");
    EXPECT_EQ(ipt_text(),
              "*filter\n:INPUT ACCEPT [0:0]\n-A INPUT -j ACCEPT\n-A INPUT -i lo -j ACCEPT\n\n");
    ipt_begin();
    ipt_raw_text("-A INPUT -j ACCEPT\n-A INPUT -i l\x7fo -j ACCEPT\n");
    EXPECT_EQ(ipt_text(), "");
}
