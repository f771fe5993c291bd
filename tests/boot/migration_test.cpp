// The `nvram` start: run-time leftovers, the QoS list normalisation and the
// layout migrations from old versions up to 10.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "boot/migration.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {

// Where the store's commits go in the sandbox (the build's default path).
const char committed[] = "/jffs/nvram/nvram.committed";

// One row of a normalisation table: a label for the failure message, the stored list and the list
// expected back.
struct list_case {
    const char *what;
    const char *in;
    const char *out;
};

} // namespace

// An entry is a run of words closed by a bar. Four or five words are padded with "0" to six, extra
// words are dropped, and an entry that is too short or has no closing bar ends the list there,
// losing what follows. An entry whose fourth word is hostapd or pppd is removed without ending the
// list.
TEST(SvqosMacs, Normalisation) {
    const list_case cases[] = {
        {"four-word entry then six-word entry", "a b c d | e f g h i j |",
         "a b c d 0 0 | e f g h i j |"},
        {"five-word entry", "a b c d e |", "a b c d e 0 |"},
        {"six-word entries stay", "a b c d e f | g h i j k l |", "a b c d e f | g h i j k l |"},
        {"hostapd entry dropped", "m1 1 2 x 0 0 | m2 1 2 hostapd 0 0 | m3 1 2 y 0 0 |",
         "m1 1 2 x 0 0 | m3 1 2 y 0 0 |"},
        {"pppd entry dropped", "m1 1 2 pppd | m2 1 2 z 0 0 |", "m2 1 2 z 0 0 |"},
        {"old entry at the end is kept", "a b c d e f | g h i j |", "a b c d e f | g h i j 0 0 |"},
        {"malformed entry ends the list", "a b c d e f | x y | g h i j k l |", "a b c d e f |"},
        {"list ends inside an entry", "a b c d e f | g h", "a b c d e f |"},
        {"words beyond six skipped", "a b c d e f g | h i j k l m |",
         "a b c d e f | h i j k l m |"},
        {"blank runs", "  a  b c d e f   |   ", "a b c d e f |"},
        {"only a bar", "|", ""},
    };
    for (const list_case &c : cases)
        EXPECT_EQ(normalise_svqos_macs(c.in), c.out) << c.what;
    // A word is cut to 31 characters, so 40 go in and 31 come out while the words after it keep
    // their places.
    std::string long_word(40, 'x');
    EXPECT_EQ(normalise_svqos_macs(long_word + " 1 2 w 0 0 |"),
              std::string(31, 'x') + " 1 2 w 0 0 |");
}

TEST(SvqosIps, Normalisation) {
    const list_case cases[] = {
        {"three, four and five words", "10.0.0.1 1 2 | 10.0.0.2 1 2 3 | 10.0.0.3 1 2 3 4 |",
         "10.0.0.1 1 2 0 0 | 10.0.0.2 1 2 3 0 | 10.0.0.3 1 2 3 4 |"},
        {"nothing dropped", "10.0.0.1 1 2 hostapd 4 |", "10.0.0.1 1 2 hostapd 4 |"},
        {"malformed entry ends the list", "10.0.0.1 1 2 3 4 | 10.0.0.2 1 | 10.0.0.3 1 2 3 4 |",
         "10.0.0.1 1 2 3 4 |"},
        {"old entry at the end is kept", "10.0.0.1 1 2 3 4 | 10.0.0.2 5 6 |",
         "10.0.0.1 1 2 3 4 | 10.0.0.2 5 6 0 0 |"},
    };
    for (const list_case &c : cases)
        EXPECT_EQ(normalise_svqos_ips(c.in), c.out) << c.what;
}

// Numbers from 16 to 31 move into the thousands, and four of them also change places: 18, 19 and
// 20 go up by one while 21 takes the place of 18. The neighbours 15 and 32 stay, which pins both
// ends of the range.
TEST(PortVlans, Renumbering) {
    EXPECT_EQ(renumbered_port_vlans("1 2 18 16"), "1 2 19000 16000");
    EXPECT_EQ(renumbered_port_vlans("19 20 21 31 15 32 0"), "20000 21000 18000 31000 15 32 0");
    EXPECT_EQ(renumbered_port_vlans(""), "");
}

// A name is renamed when a digit follows "ath", and a suffix such as ".2" is carried over. The
// flag additionally allows the name inside a "bat_" key; "xath0" stays as it is even with the flag
// set.
TEST(InterfaceNames, Renaming) {
    EXPECT_EQ(renamed_interface("ath0", false), "wlan0");
    EXPECT_EQ(renamed_interface("ath1.2", false), "wlan1.2");
    EXPECT_EQ(renamed_interface("athx", false), "athx");
    EXPECT_EQ(renamed_interface("ath", false), "ath");
    EXPECT_EQ(renamed_interface("bat_ath0", false), "bat_ath0");
    EXPECT_EQ(renamed_interface("bat_ath0_mode", true), "bat_wlan0_mode");
    EXPECT_EQ(renamed_interface("xath0", true), "xath0");
}

TEST(NvramStart, ClearsRunTimeKeys) {
    // Version 10 keeps the migrations out of the way, so the changes checked below come from the
    // clean-up done on every start.
    nvram_seti("nvram_ver", 10);
    nvram_set("wl0_hwaddr", "00:11:22:33:44:55");
    nvram_set("action_service", "start_pppoe");
    nvram_set("wan_get_dns", "1.1.1.1");
    nvram_set("forward_port0", "x");
    // Indexes 0 and 999 check that the clearing of numbered keys reaches far beyond the first few.
    nvram_set("forward_port999", "y");
    nvram_seti("forward_cur", 7);
    nvram_set("svqos_port2bw", "full");
    nvram_set("svqos_port3bw", "100");
    nvram_set("tod20_enabled", "1");
    nvram_set("filter_services7", "x");
    nvram_set("openvpn_lzo", "0");
    nvram_set("openvpncl_lzo", "1");
    nvram_set("hopseq", "3");
    nvram_set("lasthour", "5");
    nvram_set("do_reboot", "1");
    start_nvram();
    for (const char *gone : {"wl0_hwaddr", "action_service", "forward_port0", "forward_port999",
                             "tod20_enabled", "filter_services7", "lasthour", "do_reboot"})
        EXPECT_FALSE(nvram_exists(gone)) << gone;
    // nvram_safe_get gives "" for an unset key as well, so existence is checked separately: this
    // key is emptied, not removed.
    EXPECT_TRUE(nvram_exists("wan_get_dns"));
    EXPECT_EQ(nvram_safe_get("wan_get_dns"), "");
    EXPECT_EQ(nvram_safe_get("filter_id"), "1");
    EXPECT_EQ(nvram_safe_get("forward_cur"), "0");
    // The word is put in upper case, while the plain number next to it is left alone.
    EXPECT_EQ(nvram_safe_get("svqos_port2bw"), "FULL");
    EXPECT_EQ(nvram_safe_get("svqos_port3bw"), "100");
    // The old numeric switch turns into a word: 0 becomes "no" and 1 becomes "adaptive".
    EXPECT_EQ(nvram_safe_get("openvpn_lzo"), "no");
    EXPECT_EQ(nvram_safe_get("openvpncl_lzo"), "adaptive");
    EXPECT_EQ(nvram_safe_get("hopdwell"), "1000"); // hopdwell was empty
    EXPECT_EQ(nvram_safe_get("hopseq"), "0");
    EXPECT_EQ(nvram_safe_get("dist_type"), "std");
    EXPECT_EQ(nvram_safe_get("auth_time"), "0");
    EXPECT_FALSE(f_exists(committed)); // a store at version 10 is not committed
}

// The type is read from the board file. opo is overwritten although it had a value, and ag0 is
// created although it was unset.
TEST(NvramStart, HardwareTypeSix) {
    write_text("/etc/qz_board", "hwtype=6\n", 0644);
    nvram_seti("nvram_ver", 10);
    nvram_set("opo", "5");
    start_nvram();
    EXPECT_EQ(nvram_safe_get("opo"), "0");
    EXPECT_EQ(nvram_safe_get("ag0"), "0");
}

// Three queue disciplines are kept and the other values tried, the empty one included, fall back
// to sfq. fq_codel_fast shows that the whole word is compared, not its beginning.
TEST(NvramStart, QosValues) {
    const struct {
        const char *aqd;
        const char *after;
    } cases[] = {{"codel", "codel"},       {"fq_codel", "fq_codel"}, {"pie", "pie"},
                 {"fq_codel_fast", "sfq"}, {"cake", "sfq"},          {"", "sfq"}};
    nvram_seti("nvram_ver", 10);
    for (const auto &c : cases) {
        nvram_set("svqos_aqd", c.aqd);
        start_nvram();
        EXPECT_EQ(nvram_safe_get("svqos_aqd"), c.after) << c.aqd;
    }
    // These repeat cases of the normalisation tests through the store, to show that start_nvram
    // applies the functions and writes the results back.
    nvram_set("svqos_macs", "a b c d | e f g h i j |");
    nvram_set("svqos_ips", "10.0.0.1 1 2 |");
    start_nvram();
    EXPECT_EQ(nvram_safe_get("svqos_macs"), "a b c d 0 0 | e f g h i j |");
    EXPECT_EQ(nvram_safe_get("svqos_ips"), "10.0.0.1 1 2 0 0 |");
}

// Starts low enough for the interface renaming to run on key names, on word lists and on
// structured values, then checks the settings that the later steps add.
TEST(NvramStart, VersionThreeStoreBecomesVersionTen) {
    nvram_seti("nvram_ver", 3);
    nvram_set("ath0_ssid", "home net");
    nvram_set("ath1.1_mode", "ap");
    nvram_set("bat_ath0_enable", "1");
    nvram_set("some_list", "ath0 ath1 eth0");
    nvram_set("other_list", "athx  eth1");
    // The first entry has three fields and the second has six. The migration should fill up the
    // first with 0, 1 and 100 and leave the second alone.
    nvram_set("bridgesif", "br1>ath0>10 br2>eth0>20>1>0>50");
    nvram_set("vlan_tags", "ath1>7>0");
    // Besides the interface in the fifth field, the last field changes: its text is emptied but
    // the colon before it stays.
    nvram_set("static_route", "10.0.0.0:255.0.0.0:192.168.1.2:1:ath0:name");
    nvram_set("mdhcpd", "ath0.1>On>100>50>60");
    nvram_set("olsrd_interfaces", "ath0>a>b>c>d>e>f>g>h>i");
    nvram_set("port2vlans", "1 2 18 16");
    start_nvram();

    EXPECT_EQ(nvram_safe_get("nvram_ver"), "10");
    // Renaming a key is a move, so the old name must be gone and the value must be found under the
    // new one.
    EXPECT_FALSE(nvram_exists("ath0_ssid"));
    EXPECT_EQ(nvram_safe_get("wlan0_ssid"), "home net");
    EXPECT_FALSE(nvram_exists("ath1.1_mode"));
    EXPECT_EQ(nvram_safe_get("wlan1.1_mode"), "ap");
    EXPECT_EQ(nvram_safe_get("bat_wlan0_enable"), "1");
    EXPECT_EQ(nvram_safe_get("some_list"), "wlan0 wlan1 eth0");
    EXPECT_EQ(nvram_safe_get("other_list"), "athx  eth1"); // nothing changed, left as it was
    EXPECT_EQ(nvram_safe_get("bridgesif"), "br1>wlan0>10>0>1>100 br2>eth0>20>1>0>50");
    EXPECT_EQ(nvram_safe_get("vlan_tags"), "wlan1>7>0");
    EXPECT_EQ(nvram_safe_get("static_route"), "10.0.0.0:255.0.0.0:192.168.1.2:1:wlan0:");
    EXPECT_EQ(nvram_safe_get("mdhcpd"), "wlan0.1>On>100>50>60");
    EXPECT_EQ(nvram_safe_get("olsrd_interfaces"), "wlan0>a>b>c>d>e>f>g>h>i");

    EXPECT_EQ(nvram_safe_get("block_multicast"), "1");
    EXPECT_EQ(nvram_safe_get("portvlan_count"), "16");
    EXPECT_EQ(nvram_safe_get("portvlanlist"), "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15");
    EXPECT_EQ(nvram_safe_get("wifi_display"), "wlan0");
    EXPECT_FALSE(nvram_exists("port2vlans")); // renumbered at 6, dropped at 10
    EXPECT_EQ(nvram_safe_get("vlans"), "0");
    // A migrated store is committed at once, in contrast to the store that was already at version
    // 10.
    EXPECT_TRUE(f_exists(committed));
}

TEST(NvramStart, StepsRunOnlyBelowTheirVersion) {
    // At version 7 only the version 9 and 10 steps run.
    nvram_seti("nvram_ver", 7);
    // The old name must survive, since the renaming belongs to a step at or below version 7.
    nvram_set("ath0_ssid", "kept");
    nvram_set("wifi_display", "wlan1");
    nvram_set("port1vlans", "18");
    start_nvram();
    EXPECT_EQ(nvram_safe_get("nvram_ver"), "10");
    EXPECT_EQ(nvram_safe_get("ath0_ssid"), "kept");
    EXPECT_FALSE(nvram_exists("block_multicast"));
    EXPECT_FALSE(nvram_exists("portvlanlist"));
    EXPECT_EQ(nvram_safe_get("wifi_display"), "wlan1");
    EXPECT_FALSE(nvram_exists("port1vlans"));

    // At version 10 nothing is migrated.
    nvram_set("vlans", "3");
    // The first start left the store at version 10, so this second one must not drop the key as
    // the first did.
    nvram_set("port1vlans", "18");
    start_nvram();
    EXPECT_EQ(nvram_safe_get("vlans"), "3");
    EXPECT_EQ(nvram_safe_get("port1vlans"), "18");
}
