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

// A module the kernel has already costs no loader run. The sandbox gets a
// module list of its own, and each entry is made as the kernel shows it.
TEST(Modules, LoadedOrBuiltInModulesRunNoLoader) {
    ASSERT_EQ(run_capture({"/qz/lib/modules"}).status, 0);
    struct listed {
        const char *dir;       // under /sys/module
        const char *initstate; // null: built in, no initstate file
    };
    for (const listed &m : {listed{"qz_live", "live\n"}, listed{"qz_coming", "coming\n"},
                            listed{"qz_going", "going\n"}, listed{"qz_builtin", nullptr},
                            listed{"qz_with_dashes", "live\n"}}) {
        const std::string dir = std::string("/sys/module/") + m.dir;
        ASSERT_EQ(run_capture({"mkdir", dir}).status, 0) << dir;
        if (m.initstate) write_text(dir + "/initstate", m.initstate);
    }
    clear_trace();
    EXPECT_EQ(insmod("qz_live qz_coming qz_going qz_builtin qz-with-dashes qz_absent "
                     "../module/qz_live qz_live.ko"),
              0);
    // Unloading (going) or not listed: loaded. Anything but a plain name: run.
    EXPECT_EQ(sandbox_trace(),
              (std::vector<std::string>{"insmod qz_going", "insmod qz_absent",
                                        "insmod ../module/qz_live", "insmod qz_live.ko"}));
}

TEST(Modules, StandInsKeepTheSandboxModuleList) {
    ASSERT_EQ(run_capture({"/qz/lib/modules"}).status, 0);
    clear_trace();
    insmod("qz_fresh");
    insmod("qz_fresh"); // loaded by the first run
    rmmod("qz_fresh");
    insmod("qz_fresh");
    EXPECT_EQ(sandbox_trace(),
              (std::vector<std::string>{"insmod qz_fresh", "rmmod qz_fresh", "insmod qz_fresh"}));
    // A failed load lists nothing.
    stub_set("insmod", 1, "");
    EXPECT_EQ(insmod("qz_failed"), 1);
    EXPECT_EQ(insmod("qz_failed"), 1);
    EXPECT_EQ(sandbox_trace().size(), 5u);
}
