// Second step of a boot: the network processor's drivers and peripherals, the
// Ethernet MAC addresses from EEPROM or flash, board variants, the clock and
// the stored configuration archive. Every step is attempted whatever became of
// the ones before; a missing module, file or tool is skipped silently.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "wireless/wireless.h"

namespace {

constexpr const char *eeprom_paths[] = {
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom",
    "/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0051/eeprom",
};

// Offsets into the RedBoot partition. Each address takes 6 bytes in an 8-byte slot: 0x1F810 + 8 =
// 0x1F818.
constexpr long compex_signature_offset = 0x1F800;
constexpr unsigned char compex_signature[4] = {0x20, 0x02, 0x11, 0x03};
constexpr long compex_mac0_offset = 0x1F810;
constexpr long compex_mac1_offset = 0x1F818;

// stderr is not buffered, so a message is out before its step starts and the last one shown points
// to a step that hung.
void progress(const char *line) {
    fputs(line, stderr);
}

std::string mac_text(const unsigned char *b) {
    return strprintf("%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
}

// All or nothing: on a failed or short read the buffer keeps what the caller put there.
bool read_at(const std::string &path, long offset, unsigned char *buf, size_t n) {
    std::optional<std::string> bytes = read_file_at(path, offset, n);
    if (!bytes || bytes->size() != n) return false;
    std::copy(bytes->begin(), bytes->end(), buf);
    return true;
}

void ports(const char *state) {
    eval_va("ifconfig", "ixp0", "0.0.0.0", state);
    eval_va("ifconfig", "ixp1", "0.0.0.0", state);
}

// Called for the EEPROM address, then the Compex flash address, then the one read back from ixp0;
// the last call that happens wins.
void store_base_mac(const std::string &mac) {
    nvram_set("et0macaddr_safe", mac);
    nvram_set("et0macaddr", mac);
}

void read_eeprom_macs() {
    std::optional<std::string> eeprom;
    for (const char *path : eeprom_paths)
        if ((eeprom = read_file_at(path, 0, 16))) break;
    // The first MAC is bytes 0-5 and the second bytes 6-11, so 12 bytes are the least that will
    // do; with fewer, the settings and both ports stay as they are.
    if (!eeprom || eeprom->size() < 12) return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(eeprom->data());
    std::string first = mac_text(bytes);
    std::string second = mac_text(bytes + 6);
    store_base_mac(first);
    set_hwaddr("ixp0", first);
    set_hwaddr("ixp1", second);
}

// The SPI modules go in before ks8995m, which drives a chip on that bus, and the register write
// comes last because it goes through the driver's /proc file.
void start_kendin_switch(const std::string &board) {
    progress("Load SPI Kendin Switch Driver\n");
    insmod("spi-algo-bit");
    insmod(board == "Gateworks Avila GW2355" ? "spi-ixp4xx-gw2355" : "spi-ixp4xx");
    insmod("ks8995m");
    sleep(1);
    writeproc("/proc/driver/KS8995M", "R01=01");
}

// The board is recognised by four bytes in its flash, not by its name. An unreadable partition or
// one differing byte ends the check with nothing changed.
void detect_compex() {
    const std::string redboot = strprintf("/dev/mtdblock/%d", getMTD("RedBoot"));
    unsigned char signature[4] = {};
    if (!read_at(redboot, compex_signature_offset, signature, sizeof signature)) return;
    for (size_t i = 0; i < sizeof signature; ++i)
        if (signature[i] != compex_signature[i]) return;
    progress("Compex WP188 detected\n");
    // Both ports are down while their addresses change, as a network driver may refuse a new MAC
    // on a running interface.
    ports("down");
    unsigned char mac0[6] = {}, mac1[6] = {};
    read_at(redboot, compex_mac0_offset, mac0, sizeof mac0);
    read_at(redboot, compex_mac1_offset, mac1, sizeof mac1);
    std::string first = mac_text(mac0);
    std::string second = mac_text(mac1);
    fprintf(stderr, "configure IXP0 to %s\n", first.c_str());
    store_base_mac(first);
    set_hwaddr("ixp0", first);
    fprintf(stderr, "configure IXP1 to %s\n", second.c_str());
    set_hwaddr("ixp1", second);
    ports("up");
}

bool has_cf_slot(const std::string &board) {
    for (const char *name : {"Gateworks Avila GW2348-4", "Gateworks Cambria GW2358-4",
                             "Gateworks Avila GW2355", "Gateworks Avila GW2345"})
        if (board == name) return true;
    return false;
}

} // namespace

void start_sysinit() {
    make_char_device("/dev/gpio", 127, 0);
    make_char_device("/dev/rtc", 254, 0);
    make_char_device("/dev/crypto", 10, 70);

    eval_va("mount", "-o", "remount,rw", "/");

    progress("set console loglevel\n");
    set_console_loglevel(nvram_geti("console_loglevel"));

    progress("try modules for ethernet adapters\n");
    // Reset first, so a card that has since been removed does not leave a 1 behind.
    nvram_seti("intel_eth", 0);
    int pci = detect_pci_drivers();
    int usb = detect_usb_drivers();
    if (pci != 0 || usb != 0) nvram_seti("intel_eth", 1);

    progress("load IXP helper\n");
    insmod("ixp400th");
    progress("load IXP Core Driver\n");
    insmod("ixp400");
    progress("load IXP Ethernet Driver\n");
    insmod("ixp400_eth");

    progress("initialize Ethernet\n");
    ports("up");

    progress("Load OCF Drivers\n");
    insmod("ocf");
    insmod("cryptodev");
    progress("Load Sensor Driver\n");
    insmod("ad7418");

    progress("Read MAC Addresses from EEPROM\n");
    read_eeprom_macs();

    int brand = getRouterBrand();
    std::string board = nvram_safe_get("QZ_BOARD");
    ports("up");

    if (brand == 11018) start_kendin_switch(board);

    progress("Detect additional Device capabilities\n");
    detect_compex();

    if (board == "ADI Engineering Pronghorn Metro") progress("Pronghorn Metro detected\n");

    eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "0", "-r", "npe_eth0_esa");
    eval_va("setmac", "-f", "/dev/mtdblock/7", "-n", "1", "-i", "1", "-r", "npe_eth1_esa");
    std::string mac;
    // Stores what ixp0 really carries after all the steps above. If it cannot be read, the address
    // stored earlier stays.
    if (get_hwaddr("ixp0", mac)) store_base_mac(mac);

    if (has_cf_slot(board)) {
        progress("Load CF Card Driver\n");
        // Modules are listed in the order of their needs: the SCSI core and the checksum helpers
        // before sd_mod, libata before the CF driver.
        insmod("scsi_common");
        insmod("bsg");
        insmod("scsi_mod");
        insmod("scsi_wait_scan");
        insmod("crct10dif_common crct10dif_generic crct10dif-arm-ce crc-t10dif crc64 "
               "crc64-rocksoft crc64-rocksoft_generic crct-t10dif t10-pi");
        insmod("sd_mod");
        insmod("libata");
        insmod("pata_ixp4xx_cf");
    }

    progress("Load Hardware Watchdog\n");
    insmod("ixp4xx_wdt");

    progress("blink led\n");
    eval_va("ledtool", "4", "1");

    progress("Enable Watchdog\n");

    // The clock starts at 0 and hwclock then copies the hardware clock, read as UTC. Where that
    // fails, the time stays near 0.
    set_system_clock(0);
    nvram_set("wl0_ifname", "wlan0");
    eval_va("hwclock", "-s", "-u");

    nvram_seti("use_crypto", 0);

    // Unpacked before the check below, so an nvram.db that the archive brings is converted in the
    // same boot.
    eval_va("/bin/tar", "-xzf", "/dev/mtdblock/4", "-C", "/");

    if (f_exists("/tmp/nvram/nvram.db")) {
        // The order matters: convertnvram has to take in the old database before the nvram
        // partition is erased, and the commit writes the settings afterwards.
        eval_va("/usr/sbin/convertnvram");
        eval_va("/sbin/mtd", "erase", "nvram");
        nvram_commit();
    }

    // LED generic_<4+n> follows the traffic of wireless phy n.
    for (int n = 0; n < 4; ++n)
        sysprintf("echo %s > /sys/devices/platform/leds-gpio/leds/%s/trigger",
                  strprintf("phy%dtpt", n).c_str(), strprintf("generic_%d", n + 4).c_str());
}
