// Drivers of wired add-on adapters (PCI cards, USB Ethernet dongles). A
// probe tries every driver of a table and keeps those that add an "eth"
// interface; the list and a fingerprint of the bus are remembered, so a boot
// on unchanged hardware loads only those. A module loaded before the probe
// is never unloaded by it: it stays, and stays in the list.
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "wireless/wireless.h"

namespace {

// The probe walks a table from first to last, and the remembered list keeps that order.
constexpr std::string_view usb_table[] = {
    "aqc111",   "asix",     "ax88179_178a", "catc",   "ch9200",    "cx82310_eth", "dm9601",
    "gl620a",   "int51x1",  "kalmia",       "kaweth", "lan78xx",   "lg-vl600",    "mcs7830",
    "net1080",  "pegasus",  "plusb",        "r8152",  "r8153_ecm", "rtl8150",     "sierra_net",
    "smsc75xx", "smsc95xx", "sr9700",       "sr9800", "usbnet",    "zaurus",
};

constexpr std::string_view pci_table[] = {
    "hv_netvsc",
    "vmxnet3",
    "virtio_net",
    "3c574_cs",
    "3c589_cs",
    "3c59x",
    "8139cp",
    "8139too",
    "8390",
    "acenic",
    "altera_tse",
    "alx",
    "amd-xgbe",
    "amd8111e",
    "atl1",
    "atl1c",
    "atl1e",
    "atl2",
    "axnet_cs",
    "be2net",
    "bna",
    "bnx2x",
    "bnxt_en",
    "cassini",
    "cnic",
    "cpsw_ale",
    "cxgb4",
    "de2104x",
    "de4x5",
    "dl2k",
    "dmfe",
    "dnet",
    "dwc-xlgmac",
    "dwmac-intel",
    "dwmac-loongson",
    "e100",
    "e1000",
    "e1000e",
    "e1000gcu",
    "e1000gbe",
    "ec_bhf",
    "ena",
    "enc28j60",
    "encx24j600-regmap",
    "encx24j600",
    "enic",
    "epic100",
    "et131x",
    "ethoc",
    "fealnx",
    "fm10k",
    "fmvj18x_cs",
    "forcedeth",
    "genet",
    "hamachi",
    "hp100",
    "hinic",
    "i40e",
    "i40evf",
    "iavf",
    "ice",
    "igb",
    "igc",
    "ionic",
    "igbvf",
    "ipg",
    "ixgb",
    "ixgbe",
    "ixgbevf",
    "jme",
    "ks8842",
    "ks8851",
    "ks8851_mll",
    "ks8851_common",
    "ks8851_par",
    "ks8851_spi",
    "ksz884x",
    "lan743x",
    "libcxgb",
    "ll_temac",
    "macb",
    "mana",
    "mlx4_core",
    "mlx4_en",
    "mlx5_core",
    "mlxsw_i2c",
    "mlxsw_minimal",
    "mlxsw_pci",
    "mse102x",
    "myri10ge",
    "natsemi",
    "nb8800",
    "ne2k-pci",
    "netxen_nic",
    "nfp",
    "ngbe",
    "niu",
    "nmclan_cs",
    "ns83820",
    "pcnet32",
    "pcnet_cs",
    "qed",
    "qede",
    "qla3xxx",
    "qlcnic",
    "qlge",
    "r6040",
    "r8169",
    "r8125",
    "s2io",
    "rmnet",
    "samsung-sxgbe",
    "sc92031",
    "sfc",
    "sis190",
    "sis900",
    "skge",
    "sk98lin",
    "sky2",
    "smc91c92_cs",
    "smsc911x",
    "smsc9420",
    "starfire",
    "stmmac",
    "sundance",
    "sungem",
    "sunhme",
    "tehuti",
    "tg3",
    "tlan",
    "tulip",
    "txgbe",
    "typhoon",
    "uli526x",
    "via-rhine",
    "via-velocity",
    "vxge",
    "w5100",
    "w5300",
    "winbond-840",
    "xilinx_emac",
    "xilinx_emaclite",
    "xirc2ps_cs",
    "xircom_cb",
    "yellowfin",
};
// Adding or removing a driver means changing the count here too; otherwise the build stops, which
// catches an entry lost or doubled by accident.
static_assert(std::size(usb_table) == 27 && std::size(pci_table) == 145);

// Besides being the file to read, this path tells probe_net_drivers to use pci_fingerprint instead
// of hashing the whole file.
constexpr char pci_source[] = "/proc/bus/pci/devices";

enum class loader { insmod, modprobe };

int load(loader how, const std::string &module) {
    return how == loader::insmod ? insmod(module) : modprobe(module);
}

// Undoes load with the matching tool. "modprobe -r" also takes out dependencies that nothing uses
// any more, which a plain rmmod leaves loaded.
void unload(loader how, const std::string &module) {
    if (how == loader::insmod)
        rmmod(module);
    else
        _evalpid({"modprobe", "-r", module}, ">/dev/null", 0, nullptr);
}

// The vendor and device words of the PCI list, as lower-case hexadecimal.
std::string pci_fingerprint() {
    std::string devices;
    if (!read_file_limited(pci_source, 1 << 20, devices)) return "";
    std::string text;
    for (const std::string &line : split_words(devices, '\n')) {
        // Only the second field is needed and it stands near the start, so the rest of a long line
        // can go. Leaving out the interrupt and address columns keeps the fingerprint the same
        // when only those change.
        const std::string head = line.substr(0, 511);
        std::vector<std::string_view> fields = split_blanks(head);
        if (fields.size() < 2) continue;
        // Going through a number drops leading zeros: "0e11ae10" becomes " e11ae10 ".
        const unsigned long id = std::strtoul(std::string(fields[1]).c_str(), nullptr, 16);
        text += strprintf(" %lx ", id);
    }
    // An entry has at most ten characters, two blanks and eight digits, so 511 characters hold 51
    // full entries.
    return hash_string(text.substr(0, 511));
}

// Returns 1 when a remembered list was used or the probe kept at least one module, and 0 when it
// kept none or the bus could not be read. The caller chooses the loader, which is used for loading
// and unloading alike.
int probe_net_drivers(const char *source, const char *hash_key, const char *list_key,
                      std::span<const std::string_view> table, loader how) {
    const std::string fingerprint =
        std::string_view(source) == pci_source ? pci_fingerprint() : hash_file_string(source);
    // Without a fingerprint there is nothing to compare or store, so the remembered list is left
    // as it is.
    if (fingerprint.empty()) return 0;
    // The list must be non-empty too: a probe that found nothing still stores its fingerprint, and
    // this condition makes the next run probe again.
    if (nvram_match(hash_key, fingerprint) && !nvram_empty(list_key)) {
        for (const std::string &module : split_words(nvram_safe_get(list_key))) {
            // The names come from nvram, not from the table, so each is checked before it reaches
            // the loader. A bad one is logged and the others still load.
            if (valid_module_name(module))
                load(how, module);
            else
                qz_log_left_out("drivers", list_key, module, "no module name");
        }
        return 1;
    }
    int eth = getifcount("eth");
    // Cleared before the probe, because the list is set again only if something was kept.
    nvram_unset(list_key);
    std::string useful;
    for (std::string_view name : table) {
        const std::string module(name);
        if (module_loaded(module)) {
            strspcattach(useful, module);
            continue;
        }
        const int status = load(how, module);
        const int now = getifcount("eth");
        // Loading alone is not enough, as a driver may load without finding its hardware. With two
        // "eth" interfaces at the start, a driver that brings the count to 3 is kept and eth
        // becomes 3, so the next one has to reach 4. Without that update every later driver that
        // loads would seem useful.
        if (status == 0 && now > eth) {
            strspcattach(useful, module);
            eth = now;
        } else {
            unload(how, module);
        }
    }
    if (!useful.empty()) nvram_set(list_key, useful);
    nvram_set(hash_key, fingerprint);
    // One commit covers the list and the fingerprint, so they are saved together.
    nvram_commit();
    return useful.empty() ? 0 : 1;
}

} // namespace

int detect_usb_drivers() {
    // The table's drivers are loaded with insmod, which does not resolve dependencies, so the USB
    // core and the shared network modules have to come first. This holds for the remembered list
    // as well as for a full probe.
    insmod("usb-common nls_base usbcore usbnet cdc_ether cdc_ncm dcd-wdm");
    return probe_net_drivers("/proc/bus/usb/devices", "usb_detected", "usbdrivers", usb_table,
                             loader::insmod);
}

int detect_pci_drivers() {
    return probe_net_drivers(pci_source, "pci_detected", "pcidrivers", pci_table, loader::modprobe);
}

// Overwriting both stored fingerprints makes the comparison fail, which forces a full probe on
// unchanged hardware. USB comes second and counts interfaces afresh, so those added by PCI drivers
// belong to its starting count.
void start_detectdrivers() {
    nvram_set("usb_detected", "0");
    nvram_set("pci_detected", "0");
    detect_pci_drivers();
    detect_usb_drivers();
}
