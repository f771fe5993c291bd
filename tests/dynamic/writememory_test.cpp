// quagga_writememory: the files the suite runs with go back into the
// settings, and are used verbatim from the next start on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dynamic_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/routing_conf.h"
#include "services/routing_daemons.h"

using namespace dynamic_test;

namespace {

// Every key set as an earlier save would have left it.
void earlier_save() {
    for (const routing_daemon &d : suite_daemons) {
        nvram_seti(d.copt, 1);
        nvram_set(d.conf, std::string("! old ") + d.name + "\n");
    }
}

TEST(QuaggaWritememory, OnlyTheFilesPresentAreStored) {
    router_settings();
    earlier_save();
    write_text("/tmp/zebra.conf", "hostname core\n!\n");
    start_quagga_writememory();
    EXPECT_EQ(nvram_safe_get("zebra_copt"), "1");
    EXPECT_EQ(nvram_safe_get("zebra_conf"), "hostname core\n!\n");
    for (const char *d : {"ospfd", "ospf6d", "bgpd", "ripd"}) {
        EXPECT_EQ(nvram_safe_get(std::string(d) + "_copt"), "0") << d;
        EXPECT_FALSE(nvram_exists(std::string(d) + "_conf")) << d;
    }
}

TEST(QuaggaWritememory, SavedFilesAreWhatTheNextStartWrites) {
    router_links();
    router_settings(
        {{"wk_mode", "ospf bgp router"}, {"dr_wan_rx", "2"}, {"routing_bgp_as", "65001"}});
    const std::string edited =
        "router ospf\n ospf router-id 10.9.9.9\n network 10.0.0.0/8 area 0\n";
    for (const routing_daemon &d : suite_daemons)
        write_text(d.file, std::string("! edited in ") + d.name + "\n");
    write_text("/tmp/ospfd.conf", edited);
    start_quagga_writememory();
    for (const routing_daemon &d : suite_daemons)
        unlink(d.file);
    // A stored zebra configuration, and the generated texts would differ.
    nvram_set("router_name", "other");
    start_zebra();
    EXPECT_EQ(read_text("/tmp/ospfd.conf"), edited);
    EXPECT_EQ(read_text("/tmp/bgpd.conf"), "! edited in bgpd\n");
    EXPECT_EQ(read_text("/tmp/ripd.conf"), "! edited in ripd\n");
    EXPECT_EQ(read_text("/tmp/zebra.conf"), "! edited in zebra\n");
    EXPECT_EQ(frr_complaints("ospfd", read_text("/tmp/ospfd.conf")), "");
}

// A large file is stored up to its last whole line that fits, and logged.
TEST(QuaggaWritememory, LargeFileIsCutAtALineEnd) {
    router_settings();
    std::string big;
    for (int i = 0; big.size() < 40000; ++i)
        big += strprintf("access-list big%d permit 10.%d.%d.0/24\n", i, i / 256 % 256, i % 256);
    write_text("/tmp/bgpd.conf", big);
    start_quagga_writememory();
    const std::string stored = nvram_safe_get("bgpd_conf");
    EXPECT_EQ(nvram_safe_get("bgpd_copt"), "1");
    EXPECT_LE(stored.size(), 16u * 1024);
    EXPECT_GT(stored.size(), 15u * 1024);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back(), '\n');
    EXPECT_EQ(big.compare(0, stored.size(), stored), 0);
    EXPECT_TRUE(wait_log_contains("/tmp/bgpd.conf is larger than 16384 bytes: bgpd_conf keeps"));
}

// What /tmp holds is not necessarily the suite's: a link planted in a file's
// place is not followed, and a FIFO does not hang the save.
TEST(QuaggaWritememory, PlantedLinksAndFifosAreNotRead) {
    router_settings();
    earlier_save();
    write_text("/tmp/secret", "password hunter2\n", 0600);
    ASSERT_EQ(symlink("/tmp/secret", "/tmp/bgpd.conf"), 0);
    ASSERT_EQ(mkfifo("/tmp/ripd.conf", 0644), 0);
    write_text("/tmp/ospfd.conf", "router ospf\n");
    start_quagga_writememory();
    for (const char *d : {"bgpd", "ripd"}) {
        EXPECT_EQ(nvram_safe_get(std::string(d) + "_copt"), "0") << d;
        EXPECT_FALSE(nvram_exists(std::string(d) + "_conf")) << d;
    }
    EXPECT_EQ(nvram_safe_get("ospfd_conf"), "router ospf\n");
}

TEST(QuaggaWritememory, TheSaveIsCommitted) {
    router_settings();
    write_text("/tmp/zebra.conf", "hostname core-router\n");
    ASSERT_EQ(service({"quagga_writememory", "start"}).status, 0);
    const std::string committed = read_text("/jffs/nvram/nvram.committed");
    EXPECT_NE(committed.find("hostname core-router"), std::string::npos);
}

} // namespace
