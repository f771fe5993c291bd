// Driver detection against a small fake sysfs and procfs in the sandbox: the
// radio cards in the PCI slots choose the wireless drivers, a driver that
// brings no wiphy goes again (unless it was loaded before), and the wired
// adapters' probe keeps the modules that add an "eth" interface. The module
// tools are stand-ins that make interfaces and wiphys as a driver would.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "support/sandbox.h"
#include "wireless/wireless.h"
#include "wireless/wl_support.h"

namespace {

using wl_test::apply;
using wl_test::settings;
using lines = std::vector<std::string>;

// insmod, rmmod and modprobe record their call; loading module M makes the
// interface named in /tmp/modules/M.eth and the wiphy numbered in M.phy,
// and exits with M.exit, else default.exit, else 0. Unloading succeeds.
constexpr char module_tool[] = R"(#!/bin/sh
tool=${0##*/}
line=$tool
for a; do line="$line $a"; done
exec 9>>/qz/trace
flock 9
printf '%s\n' "$line" >&9
exec 9>&-
[ "$tool" = rmmod ] || [ "$1" = -r ] && exit 0
d=/tmp/modules
if [ -f "$d/$1.eth" ]; then
    read -r ifname <"$d/$1.eth"
    ip link add "$ifname" type veth peer name "v$ifname"
fi
if [ -f "$d/$1.phy" ]; then
    read -r phy <"$d/$1.phy"
    mkdir -p "/sys/class/ieee80211/phy$phy"
    echo "$phy" >"/sys/class/ieee80211/phy$phy/index"
fi
status=0
[ -f "$d/default.exit" ] && read -r status <"$d/default.exit"
[ -f "$d/$1.exit" ] && read -r status <"$d/$1.exit"
exit "$status"
)";

// The script works out which tool it plays from the name it is run under, so one text serves all
// three. Unlinking first makes write_text create a new file at the path instead of writing through
// a link that may stand there.
void module_tools() {
    for (const char *tool : {"insmod", "rmmod", "modprobe"}) {
        unlink((std::string("/qz/stubs/") + tool).c_str());
        write_text(std::string("/qz/stubs/") + tool, module_tool, 0755);
    }
}

// What loading `module` does: "eth" (an interface), "phy" (a wiphy) or "exit".
void module_does(const std::string &module, const std::string &what, const std::string &value) {
    // The newline lets the stub's `read -r` end with success. For "default" the stub reads
    // default.exit and no other file, and a module's own .exit file is read after it and wins.
    write_text("/tmp/modules/" + module + "." + what, value + "\n");
}

// Keeps the trace order, which the tests compare. The blank after each tool name ties the match to
// the whole word at the start of the line.
lines module_calls() {
    lines out;
    for (const std::string &l : sandbox_trace())
        for (const char *tool : {"insmod ", "rmmod ", "modprobe "})
            if (l.rfind(tool, 0) == 0) out.push_back(l);
    return out;
}

// ---- Radio drivers -------------------------------------------------------------

lines common_start() {
    // The order matters to the cases that cut this list: "compat" is the 11th of 15 entries, where
    // the compat failure case stops with first_of(..., 11), and "ath" is the last, which the
    // loaded-before case drops with size() - 1. A module added here moves those cuts.
    lines out;
    for (const char *m :
         {"xxhash", "zstd_common", "zstd_compress", "zstd_decompress", "lzo_compress",
          "lzo_decompress", "lz4_compress", "lz4_decompress", "lzma_compress", "lzma_decompress",
          "compat", "compat_firmware_class", "cfg80211", "mac80211", "ath"})
        out.push_back(std::string("insmod ") + m);
    return out;
}
// The ratectl argument comes from the rate_control setting the test applies, "minstrel". When the
// setting is refused, the same three modules are expected without an argument, as the
// rate_control_with_a_parameter row spells out.
const lines legacy_lines = {"insmod ath_hal", "insmod ath_pci ratectl=minstrel",
                            "insmod ath_ahb ratectl=minstrel"};
const lines common_end = {"insmod thermal_sys", "insmod hwmon"};
// Expected whatever cards the slots hold, and without any unloading although no wiphy comes from
// them. Two rows lack these lines: the one that sets noath11k and the one where compat fails.
const lines ath11k_lines = {"insmod ath11k", "insmod qrtr", "insmod mhi", "insmod qrtr-mhi",
                            "insmod ath11k_pci"};

// n must not exceed all.size(), or the end iterator runs past the vector.
lines first_of(const lines &all, size_t n) {
    return lines(all.begin(), all.begin() + static_cast<long>(n));
}

lines joined(std::initializer_list<lines> parts) {
    lines out;
    for (const lines &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// One row of the table: slots, loaded_before, phys and failing shape the fake system, settings_
// goes over the base settings, and expected and logged are what the run must show.
struct radio_driver_case {
    const char *name;
    settings slots;      // PCI slot directory -> device id
    settings settings_;  // on top of the factory ones that matter here
    lines phys;          // modules that bring a wiphy
    lines loaded_before; // modules the kernel has already
    lines failing;       // modules whose load fails
    lines expected;      // the module tools' calls, in order
    // Tested through its first character, so it may never be a null pointer.
    const char *logged = "";
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of the type.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const radio_driver_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<radio_driver_case> radio_driver_cases() {
    // ath9k brings a wiphy here and stays; ath9k_htc is tried after it, adds none and goes again.
    // The shared ath module is not removed, because ath9k still needs it. In the
    // ath9k_without_a_radio row both drivers go, and ath after them.
    const lines ath9k_with_radio = {"insmod ath9k overdrive=0", "insmod ath9k_htc",
                                    "rmmod ath9k_htc"};
    // A device id counts together with its slot: 0x0029 in 0e.0 brings in ath9k, while the same id
    // in 10.0, in the last row, loads no radio driver. When both kinds of card are present, the
    // legacy modules come before ath9k. In overdrive_not_a_number the refused setting still leads
    // to overdrive=0, so that row can reuse ath9k_with_radio.
    return {
        {"ath9k_card_in_slot_0e",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {},
         {"ath9k"},
         {},
         {},
         joined({common_start(), ath9k_with_radio, common_end, ath11k_lines})},
        {"legacy_card",
         {{"0000:00:03.0/device", "0x0013\n"}},
         {},
         {},
         {},
         {},
         joined({common_start(), legacy_lines, common_end, ath11k_lines})},
        {"both_kinds",
         {{"0000:00:01.0/device", "0x001b\n"}, {"0000:00:0e.0/device", "0x002e\n"}},
         {},
         {"ath9k"},
         {},
         {},
         joined({common_start(), legacy_lines, ath9k_with_radio, common_end, ath11k_lines})},
        {"no_ath9k_keeps_it_out",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {{"no_ath9k", "1"}},
         {},
         {},
         {},
         joined({common_start(), common_end, ath11k_lines})},
        {"ath9k_without_a_radio",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {},
         {},
         {},
         {},
         joined({common_start(),
                 {"insmod ath9k overdrive=0", "rmmod ath9k", "insmod ath9k_htc", "rmmod ath9k_htc",
                  "rmmod ath"},
                 common_end,
                 ath11k_lines})},
        {"drivers_loaded_before_stay",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {},
         {},
         {"ath9k", "ath9k_htc", "ath"},
         {},
         // The loader runs for none of them, and none is taken out.
         joined({first_of(common_start(), common_start().size() - 1), common_end, ath11k_lines})},
        {"without_compat_nothing_more",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {},
         {},
         {},
         {"compat"},
         first_of(common_start(), 11)},
        {"rate_control_with_a_parameter",
         {{"0000:00:03.0/device", "0x0013\n"}},
         {{"rate_control", "minstrel debug=1"}},
         {},
         {},
         {},
         joined({common_start(),
                 {"insmod ath_hal", "insmod ath_pci", "insmod ath_ahb"},
                 common_end,
                 ath11k_lines}),
         "rate_control: entry \"minstrel debug=1\" left out"},
        {"overdrive_not_a_number",
         {{"0000:00:0e.0/device", "0x0029\n"}},
         {{"power_overdrive", "3 debug=1"}, {"noath11k", "1"}},
         {"ath9k"},
         {},
         {},
         joined({common_start(), ath9k_with_radio, common_end}),
         "power_overdrive \"3 debug=1\" is no number"},
        {"unknown_cards_only",
         {{"0000:00:02.0/device", "0x1af4\n"}, {"0000:00:10.0/device", "0x0029\n"}},
         {},
         {},
         {},
         {},
         joined({common_start(), common_end, ath11k_lines})},
    };
}

class RadioDrivers : public testing::TestWithParam<radio_driver_case> {};

// Builds the fake system from the row, runs the real service command once and compares the
// recorded tool calls with the row's list.
TEST_P(RadioDrivers, ChosenByTheCardsInTheSlots) {
    const radio_driver_case &c = GetParam();
    sys_overlay slots("/sys/bus/pci/devices", c.slots);
    // The stub's insmod creates phyN/index below this directory, which is how a driver's wiphy
    // comes into being during the run.
    sys_overlay wiphys("/sys/class", {{"ieee80211/", ""}});
    // A loaded module shows in sysfs as /sys/module/NAME/initstate with the word "live", so these
    // entries stand for modules the kernel already has.
    settings before;
    for (const std::string &m : c.loaded_before)
        before.emplace_back(m + "/initstate", "live\n");
    sys_overlay modules("/sys/module", before);
    module_tools();
    // Number 0 does for all, since no row lists more than one module here. A second one would
    // write the same phy0 and so add nothing new.
    for (const std::string &m : c.phys)
        module_does(m, "phy", "0");
    for (const std::string &m : c.failing)
        module_does(m, "exit", "1");
    // A radio is there from the start, so nothing waits for one.
    wl_test::use_radios(wl_test::radio_line(0));
    apply({{"rate_control", "minstrel"}, {"power_overdrive", "0"}});
    // Has to follow the base settings, so that a row's rate_control or power_overdrive replaces
    // the value set above.
    apply(c.settings_);
    // Comes after all the preparation, so that the comparison below sees the service's calls
    // alone.
    clear_trace();
    const run_result r = run_capture({"/sbin/service", "wifi_drivers", "start"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compares whole lists: an extra call, a missing one or a changed order fails the row.
    EXPECT_EQ(module_calls(), c.expected);
    if (*c.logged) {
        EXPECT_TRUE(wait_log_contains(c.logged)) << sandbox_log();
    }
}

// gtest allows just letters, digits and underscores in these names and wants them unique, which
// binds the name field of the rows.
INSTANTIATE_TEST_SUITE_P(Boards, RadioDrivers, testing::ValuesIn(radio_driver_cases()),
                         [](const auto &row) { return std::string(row.param.name); });

// No module is told to bring a wiphy here, so the log lines are expected from the loading itself,
// whether or not the driver stays.
TEST(RadioDriversLog, NamesTheDriversLoaded) {
    sys_overlay slots("/sys/bus/pci/devices",
                      {{"0000:00:01.0/device", "0x001b\n"}, {"0000:00:0e.0/device", "0x0029\n"}});
    sys_overlay wiphys("/sys/class", {{"ieee80211/", ""}});
    module_tools();
    wl_test::use_radios(wl_test::radio_line(0));
    ASSERT_EQ(run_capture({"/sbin/service", "wifi_drivers", "start"}).status, 0);
    EXPECT_TRUE(wait_log_contains("load ATH 802.11 a/b/g Driver"));
    EXPECT_TRUE(wait_log_contains("load ATH9K 802.11n Driver"));
}

// A wiphy counts once: the second driver that adds none is no driver that
// added phys.
TEST(NewPhys, CountedAgainstTheHighestSeen) {
    sys_overlay wiphys("/sys/class", {{"ieee80211/", ""}});
    // new_phys_appeared remembers between calls what it has seen, so the order of the steps in
    // this test is part of it. This call, with no phy there, sets the starting point.
    EXPECT_FALSE(new_phys_appeared());
    write_text("/sys/class/ieee80211/phy0/index", "0\n");
    EXPECT_TRUE(new_phys_appeared());
    EXPECT_FALSE(new_phys_appeared());
    write_text("/sys/class/ieee80211/phy2/index", "2\n"); // not next to phy0: not counted
    EXPECT_FALSE(new_phys_appeared());
    // Fills the gap between phy0 and phy2. The call after this one expects false although phy2 was
    // never reported on its own, so phy2 has to be taken in together with phy1.
    write_text("/sys/class/ieee80211/phy1/index", "1\n");
    EXPECT_TRUE(new_phys_appeared());
    write_text("/sys/class/ieee80211/phy3/index", "none\n");
    EXPECT_FALSE(new_phys_appeared());
}

// The argument is slot and function, "0e.0", without the "0000:00:" in front. A slot that has no
// directory gives the same result as a device file with no word in it, so a caller can't tell the
// two apart.
TEST(PciDeviceId, FirstWordOfTheDeviceFile) {
    sys_overlay slots("/sys/bus/pci/devices",
                      {{"0000:00:0e.0/device", "0x0029 trailing\n"}, {"0000:00:0f.0/device", ""}});
    EXPECT_EQ(pci_device_id("0e.0"), "0x0029");
    EXPECT_EQ(pci_device_id("0f.0"), "");
    EXPECT_EQ(pci_device_id("0a.0"), "");
}

// ---- Wired adapters --------------------------------------------------------------

constexpr char two_devices[] = "0000\t80860d57\t0\t0\n"
                               "0008\t1af41045\t0\t4000000004\n";

// A fake machine with two PCI devices and no modules loaded, on which e1000e alone loads with
// success and adds an interface. The overlays are members, so they are in place before SetUp runs.
class NetDrivers : public testing::Test {
  protected:
    void SetUp() override {
        module_tools();
        // Makes the load of any module without an .exit file of its own fail; the 0 for e1000e
        // below overrides it.
        module_does("default", "exit", "1");
        module_does("e1000e", "exit", "0");
        module_does("e1000e", "eth", "eth1");
        clear_trace();
    }
    lines modprobe_calls() {
        lines out;
        for (const std::string &l : module_calls())
            if (l.rfind("modprobe ", 0) == 0) out.push_back(l);
        return out;
    }
    // Matches by prefix, so a name that begins another is counted with it: "modprobe -r e1000"
    // would count "modprobe -r e1000e" too. Loads and unloads stay apart because the "-r" comes
    // before the name.
    size_t count_of(const std::string &prefix) {
        // Held in a variable because begin and end must belong to the same vector; two calls would
        // give two.
        const lines all = modprobe_calls();
        return static_cast<size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string &l) { return l.rfind(prefix, 0) == 0; }));
    }
    sys_overlay pci{"/proc/bus/pci", {{"devices", two_devices}}};
    sys_overlay modules{"/sys/module", {}};
};

TEST_F(NetDrivers, ProbeKeepsTheModuleThatAddsAnInterface) {
    EXPECT_EQ(detect_pci_drivers(), 1);
    EXPECT_EQ(nvram_safe_get("pcidrivers"), "e1000e");
    EXPECT_EQ(nvram_safe_get("pci_detected").size(), 32u);
    // 145 modules are tried and e1000e is kept, which leaves 144. Modules whose load failed are
    // unloaded too, as the stub fails all the others. A change to the list of probed modules
    // changes this number in several tests.
    EXPECT_EQ(count_of("modprobe -r "), 144u);
    EXPECT_EQ(count_of("modprobe -r e1000e"), 0u);
    const lines calls = modprobe_calls();
    EXPECT_EQ(calls.front(), "modprobe hv_netvsc");
    EXPECT_EQ(calls.back(), "modprobe -r yellowfin");
    EXPECT_TRUE(ifexists("eth1"));

    // The same hardware next time: only what proved useful.
    clear_trace();
    // eth1 still exists, so the stub cannot add it again, yet it exits with 0 for e1000e.
    EXPECT_EQ(detect_pci_drivers(), 1);
    EXPECT_EQ(modprobe_calls(), lines{"modprobe e1000e"});
}

TEST_F(NetDrivers, FingerprintFollowsTheDevicesOnly) {
    detect_pci_drivers();
    const std::string first = nvram_safe_get("pci_detected");
    // The first two columns stay as they were and the last two change, for instance 4000000004 to
    // 1 on the second line.
    write_text("/proc/bus/pci/devices", "0000\t80860d57\t9\t7\n0008\t1af41045\t0\t1\n");
    nvram_set("pcidrivers", "e1000e");
    clear_trace();
    detect_pci_drivers();
    EXPECT_EQ(nvram_safe_get("pci_detected"), first) << "other columns changed only";
    EXPECT_EQ(modprobe_calls(), lines{"modprobe e1000e"});

    write_text("/proc/bus/pci/devices", "0000\t80860d57\t0\t0\n0010\t10ec8168\t0\t0\n");
    // With the old eth1 in place the stub could not create it anew, e1000e would add nothing, and
    // the count below would be 145. Deleting one end of a veth pair removes its peer as well, so
    // both names are free.
    run_capture({"ip", "link", "del", "eth1"}); // the card gone with the old hardware
    clear_trace();
    detect_pci_drivers();
    EXPECT_NE(nvram_safe_get("pci_detected"), first);
    EXPECT_EQ(count_of("modprobe -r "), 144u) << "a new card: a new probe";
}

TEST_F(NetDrivers, AModuleThatAddsNothingIsUnloaded) {
    // The load itself still succeeds with exit 0; it is the missing interface that costs the
    // module its place, and the unloads rise from 144 to 145.
    unlink("/tmp/modules/e1000e.eth");
    EXPECT_EQ(detect_pci_drivers(), 0);
    EXPECT_FALSE(nvram_exists("pcidrivers"));
    EXPECT_EQ(nvram_safe_get("pci_detected").size(), 32u);
    EXPECT_EQ(count_of("modprobe -r "), 145u);
}

// A module the kernel had before the probe is neither loaded nor unloaded
// by it, and stays in the list.
TEST_F(NetDrivers, ModulesLoadedBeforeAreKept) {
    write_text(modules.dir() + "/r8169/initstate", "live\n");
    // The kernel's directory has an underscore where the driver list and modprobe calls have a
    // hyphen, so this entry checks that the two spellings are matched.
    write_text(modules.dir() + "/via_rhine/initstate", "live\n");
    detect_pci_drivers();
    EXPECT_EQ(nvram_safe_get("pcidrivers"), "e1000e r8169 via-rhine");
    for (const char *m : {"r8169", "via-rhine"}) {
        EXPECT_EQ(count_of(std::string("modprobe ") + m), 0u) << m;
        EXPECT_EQ(count_of(std::string("modprobe -r ") + m), 0u) << m;
    }
}

// The remembered list is outside input: only module names reach the loader.
TEST_F(NetDrivers, RememberedWordsThatAreNoModuleName) {
    // Stores the fingerprint of this hardware, so the second call takes the remembered list.
    // Without it that call would probe and replace the list under test.
    detect_pci_drivers();
    nvram_set("pcidrivers", "e1000e -r /lib/modules/evil.ko debug=1 ../x igb");
    clear_trace();
    // Two names pass, but igb has no .exit file and takes the default failure, which leaves a
    // result of 1.
    EXPECT_EQ(detect_pci_drivers(), 1);
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(modprobe_calls(), (lines{"modprobe e1000e", "modprobe igb"}));
    for (const char *word : {"\"-r\"", "\"/lib/modules/evil.ko\"", "\"debug=1\"", "\"../x\""})
        EXPECT_TRUE(wait_log_contains(std::string("pcidrivers: entry ") + word + " left out"))
            << word;
}

TEST_F(NetDrivers, DetectDriversProbesAnew) {
    detect_pci_drivers();
    run_capture({"ip", "link", "del", "eth1"});
    clear_trace();
    start_detectdrivers();
    // The hardware and its fingerprint are unchanged, so detect_pci_drivers alone would have
    // loaded just e1000e; the 144 unloads show a full probe.
    EXPECT_EQ(count_of("modprobe -r "), 144u);
    EXPECT_EQ(nvram_safe_get("pcidrivers"), "e1000e");
    // No USB device list on this kernel: no fingerprint, no USB probe.
    EXPECT_EQ(nvram_safe_get("usb_detected"), "0");
    EXPECT_FALSE(nvram_exists("usbdrivers"));
    const lines calls = module_calls();
    // These must be the last calls of the run, in this order. The 7 below is the length of this
    // list and has to change with it.
    const lines usb_base = {"insmod usb-common", "insmod nls_base",  "insmod usbcore",
                            "insmod usbnet",     "insmod cdc_ether", "insmod cdc_ncm",
                            "insmod dcd-wdm"};
    EXPECT_TRUE(std::equal(usb_base.begin(), usb_base.end(), calls.end() - 7));
}

} // namespace
