// MAC texts and the MACs derived from the system MAC.
#include <gtest/gtest.h>

#include <string>

#include "network/lan_wan_support.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/utils.h"

// Checks MAC handling from text to choice: parsing and printing, adding and subtracting one, and
// picking the system, WAN and LAN addresses. The first two tests are tables over values in memory;
// the other two write nvram, and where needed a port or the board file, before asking for the
// address. Parsing accepts six two-digit groups with colons in either letter case, and results
// come back in upper case. A refused text must leave the caller's buffer alone, which the parse
// test checks through the first byte.
TEST(MacText, ParseAndPrint) {
    struct row {
        const char *text;
        bool ok;
        const char *canonical;
    };
    const row rows[] = {
        {"00:11:22:33:44:55", true, "00:11:22:33:44:55"},
        {"aa:bb:cc:dd:ee:0f", true, "AA:BB:CC:DD:EE:0F"},
        {"001122334455", false, ""},
        {"00:11:22:33:44", false, ""},
        {"00:11:22:33:44:55:66", false, ""},
        {"00-11-22-33-44-55", false, ""},
        {"00:11:22:33:44:5g", false, ""},
        {"0:11:22:33:44:55", false, ""},
        {"", false, ""},
    };
    for (const row &r : rows) {
        unsigned char b[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(ether_atoe(r.text, b), r.ok) << r.text;
        if (r.ok)
            EXPECT_EQ(ether_etoa(b), r.canonical) << r.text;
        else
            EXPECT_EQ(b[0], 1) << "bytes untouched for " << r.text;
    }
}

// Both functions change the text in place and treat it as one 48-bit number that wraps: all FF
// plus one gives all zeros, and all zeros minus one gives all FF.
TEST(MacText, AddAndSubtractCarryAcrossAllBytes) {
    struct row {
        const char *in;
        const char *plus;
        const char *minus;
    };
    const row rows[] = {
        {"00:11:22:33:44:55", "00:11:22:33:44:56", "00:11:22:33:44:54"},
        {"00:11:22:33:44:FF", "00:11:22:33:45:00", "00:11:22:33:44:FE"},
        {"00:11:22:FF:FF:FF", "00:11:23:00:00:00", "00:11:22:FF:FF:FE"},
        {"00:11:23:00:00:00", "00:11:23:00:00:01", "00:11:22:FF:FF:FF"},
        {"FF:FF:FF:FF:FF:FF", "00:00:00:00:00:00", "FF:FF:FF:FF:FF:FE"},
        {"00:00:00:00:00:00", "00:00:00:00:00:01", "FF:FF:FF:FF:FF:FF"},
        {"0a:0b:0c:0d:0e:ff", "0A:0B:0C:0D:0F:00", "0A:0B:0C:0D:0E:FE"},
    };
    for (const row &r : rows) {
        std::string up = r.in, down = r.in;
        EXPECT_TRUE(MAC_ADD(up));
        EXPECT_TRUE(MAC_SUB(down));
        EXPECT_EQ(up, r.plus) << r.in;
        EXPECT_EQ(down, r.minus) << r.in;
    }
    // A text that does not parse makes both return false and stays exactly as it was.
    std::string bad = "001122334455";
    EXPECT_FALSE(MAC_ADD(bad));
    EXPECT_FALSE(MAC_SUB(bad));
    EXPECT_EQ(bad, "001122334455");
}

TEST(SystemMac, FallsBackFromSafeCopyToStoredToPort) {
    add_veth("ixp0");
    set_hwaddr("ixp0", "02:00:00:00:0A:01");
    // Lower case here and upper case in the result show that the stored text is normalised and not
    // handed back as it is.
    nvram_set("et0macaddr_safe", "02:00:00:00:0b:01");
    nvram_set("et0macaddr", "02:00:00:00:0C:01");
    EXPECT_EQ(getSystemMac(), "02:00:00:00:0B:01");
    // An invalid text is passed over just like a missing one, so the next source, et0macaddr,
    // answers.
    nvram_set("et0macaddr_safe", "not a mac");
    EXPECT_EQ(getSystemMac(), "02:00:00:00:0C:01");
    nvram_unset("et0macaddr_safe");
    nvram_set("et0macaddr", "");
    EXPECT_EQ(getSystemMac(), "02:00:00:00:0A:01");
}

// Without a swap the LAN base is the system MAC and the WAN gets that plus one. With port_swap "1"
// the LAN base is et1macaddr, or system plus one if that is empty, and the WAN is one above it:
// system ...:50 with an empty et1macaddr gives LAN ...:51 and WAN ...:52. A disabled WAN and board
// 48409 both leave the WAN on the system MAC itself.
TEST(DerivedMacs, WanAndLanBaseTable) {
    struct row {
        const char *what;
        int board;
        const char *system;
        const char *proto;
        const char *port_swap;
        const char *et1;
        const char *wan;
        const char *lan;
    };
    const row rows[] = {
        {"plain", 0, "00:11:22:33:44:50", "dhcp", "0", "", "00:11:22:33:44:51",
         "00:11:22:33:44:50"},
        {"swap unset counts as 0", 0, "00:11:22:33:44:50", "pppoe", nullptr, "00:AA:00:00:00:01",
         "00:11:22:33:44:51", "00:11:22:33:44:50"},
        {"disabled", 0, "00:11:22:33:44:50", "disabled", "1", "00:AA:00:00:00:01",
         "00:11:22:33:44:50", "00:AA:00:00:00:01"},
        {"swap with et1", 0, "00:11:22:33:44:50", "dhcp", "1", "00:11:22:33:44:55",
         "00:11:22:33:44:56", "00:11:22:33:44:55"},
        {"swap, et1 empty", 0, "00:11:22:33:44:50", "static", "1", "", "00:11:22:33:44:52",
         "00:11:22:33:44:51"},
        {"carry", 0, "00:11:22:33:44:FF", "dhcp", "0", "", "00:11:22:33:45:00",
         "00:11:22:33:44:FF"},
        {"carry, swap", 0, "00:11:22:33:FF:FF", "dhcp", "1", "", "00:11:22:34:00:01",
         "00:11:22:34:00:00"},
        {"carry in et1", 0, "00:11:22:33:44:50", "dhcp", "1", "00:AA:BB:CC:DD:FF",
         "00:AA:BB:CC:DE:00", "00:AA:BB:CC:DD:FF"},
        {"board 48409", 48409, "00:11:22:33:44:50", "dhcp", "1", "00:11:22:33:44:55",
         "00:11:22:33:44:50", "00:11:22:33:44:55"},
    };
    for (const row &r : rows) {
        set_board(r.board);
        nvram_set("et0macaddr_safe", r.system);
        nvram_set("wan_proto", r.proto);
        // Nvram keeps the value of the row before, so a null entry has to remove the key for the
        // unset case to be tested at all.
        if (r.port_swap)
            nvram_set("port_swap", r.port_swap);
        else
            nvram_unset("port_swap");
        nvram_set("et1macaddr", r.et1);
        EXPECT_EQ(get_wan_mac(), r.wan) << r.what;
        EXPECT_EQ(get_lan_base_mac(), r.lan) << r.what;
    }
}
