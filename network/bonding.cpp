// Bonded interfaces (bondings: bond<n> and a member each), made by the
// bonding driver with the mode, count and hash policy of the settings.
#include <optional>
#include <string>
#include <string_view>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Builds the bonds from the bondings setting and takes them down again. start_bonding first calls
// stop_bonding, then loads the driver at the first usable entry, attaches each entry's member to
// its bond and finally puts the bonds into their bridges. Mode, count and hash policy are module
// parameters, so a changed setting takes effect through a fresh load of the driver.
constexpr char tag[] = "bonding";
// The stop looks for bond0 to bond9.
constexpr int max_bonds = 10;

// The driver takes a mode by name or by number, so both forms are listed. The match is exact:
// "Broadcast" falls back to the default.
constexpr std::string_view bonding_modes[] = {"balance-rr",  "active-backup",
                                              "balance-xor", "broadcast",
                                              "802.3ad",     "balance-tlb",
                                              "balance-alb", "0",
                                              "1",           "2",
                                              "3",           "4",
                                              "5",           "6"};
constexpr std::string_view hash_policies[] = {"layer2",   "layer2+3",    "layer3+4", "encap2+3",
                                              "encap3+4", "vlan+srcmac", "0",        "1",
                                              "2",        "3",           "4",        "5"};

template <size_t N>
std::string driver_word(const char *key, const std::string_view (&words)[N], const char *def) {
    // The value goes into an insmod argument, so a word outside the list is replaced by `def`. An
    // empty setting takes the default without a log line.
    const std::string value = nvram_safe_get(key);
    for (std::string_view w : words)
        if (value == w) return value;
    if (!value.empty())
        qz_loginfo(tag, "%s \"%s\" is unknown to the driver, %s taken", key, value.c_str(), def);
    return def;
}

int bond_count() {
    const std::string value = nvram_safe_get("bonding_number");
    // The upper limit keeps the count within the names stop_bonding looks for. "0" passes the
    // range but is turned into 1 below, with a log line.
    std::optional<std::string> number = decimal_text(value, 0, max_bonds);
    if (number && *number != "0") return std::stoi(*number);
    if (!value.empty())
        qz_loginfo(tag, "bonding_number \"%s\" is no number 1-10, 1 taken", value.c_str());
    return 1;
}

// bond0 to bond9.
bool valid_bond(const std::string &name) {
    return name.size() == 5 && name.starts_with("bond") && name[4] >= '0' && name[4] <= '9';
}

void load_driver(int bonds) {
    // Both modules go out before bonding is loaded with its new parameters; qca-nss-vlan comes
    // back after it.
    rmmod("qca-nss-vlan bonding");
    eval_va("insmod", "bonding", "miimon=1000", "downdelay=200", "updelay=200",
            "mode=" + driver_word("bonding_type", bonding_modes, "balance-rr"),
            "max_bonds=" + std::to_string(bonds),
            "xmit_hash_policy=" + driver_word("bonding_policy", hash_policies, "layer2+3"));
    insmod("qca-nss-vlan");
}

// A WDS access point link is taken out of its separate mode to be bonded.
void prepare_member(const std::string &member) {
    if (!member.starts_with("wlan") || !nvram_nmatch("wdsap", "%s_mode", member.c_str())) return;
    // The link is down while wdssep is changed and comes up again afterwards.
    ifconfig(member, 0, nullptr, nullptr);
    eval_va("iwpriv", member, "wdssep", "0");
    ifconfig(member, IFUP, nullptr, nullptr);
}

} // namespace

void start_bonding() {
    stop_bonding();
    const int bonds = bond_count();
    bool loaded = false;
    const std::string list = nvram_safe_get("bondings");
    for (std::string_view entry : split_blanks(list)) {
        const std::string bond = list_field(entry, 0), member = list_field(entry, 1);
        // An entry lacking either field ends the whole list, while a bad name below skips just
        // that entry.
        if (bond.empty() || member.empty()) break;
        if (!valid_bond(bond) || !valid_ifname(member)) {
            qz_log_left_out(tag, "bondings", entry, "no bond0-bond9 and interface name");
            continue;
        }
        prepare_member(member);
        // Loaded once, at the first good entry; a second load would drop the bonds already filled.
        if (!loaded) load_driver(bonds);
        loaded = true;
        ifconfig(bond, IFUP, "0.0.0.0", nullptr);
        eval_va("ifenslave", bond, member);
    }
    // Joined to the bridges after the members are attached. A count of 3 covers bond0 to bond2.
    for (int n = 0; n < bonds; n++) {
        const std::string bond = "bond" + std::to_string(n);
        if (std::optional<std::string> bridge = find_bond_bridge(bond))
            br_add_interface(*bridge, bond);
    }
}

void stop_bonding() {
    // Goes through all ten names, not the configured count, which may have been lowered since the
    // bonds were made.
    for (int n = 0; n < max_bonds; n++) {
        const std::string bond = "bond" + std::to_string(n);
        if (!ifexists(bond)) continue;
        if (std::optional<std::string> bridge = find_bond_bridge(bond))
            br_del_interface(*bridge, bond);
        ifconfig(bond, 0, nullptr, nullptr);
    }
    rmmod("bonding");
}
