// Module lists: one loader run per name, as the stand-ins record them.
#include <gtest/gtest.h>

#include "platform/shutils.h"
#include "support/sandbox.h"

TEST(Modules, OneRunPerName) {
    clear_trace();
    EXPECT_EQ(insmod("nf_nat_pptp  ip_nat_pptp"), 0);
    EXPECT_EQ(rmmod("tun"), 0);
    EXPECT_EQ(modprobe("ipv6 gcm"), 0);
    insmod("");
    std::vector<std::string> want = {"insmod nf_nat_pptp", "insmod ip_nat_pptp", "rmmod tun",
                                     "modprobe ipv6", "modprobe gcm"};
    EXPECT_EQ(sandbox_trace(), want);
}

TEST(Modules, FailuresAreReportedButDoNotStopTheList) {
    stub_set("insmod", 1, "insmod: ERROR: could not insert module\n");
    clear_trace();
    EXPECT_EQ(insmod("compat cfg80211"), 1);
    EXPECT_EQ(sandbox_trace(), (std::vector<std::string>{"insmod compat", "insmod cfg80211"}));
}
