// VLANs of a configurable switch, through its driver's control files: from
// the ports' VLAN lists (setup_vlans) or from the VLANs' port lists
// (config_vlan).
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/network.h"
#include "network/routing.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// Writes the port membership of the switch's VLANs into the driver's control files, in two
// independent ways. start_setup_vlans turns each port's list of VLANs around into a port list per
// VLAN, sets the port's media on the way, and writes the VLANs only after the last port is read.
// start_config_vlan copies ready-made port lists and then creates the VLAN interfaces on the
// matching Ethernet devices. Both find the driver's directory through switch_dir.
constexpr char tag[] = "vlans";
constexpr int switch_vlans = 16; // vlan0 .. vlan15
// Below this a number in a port's list is a VLAN index; from here on it can only be a port
// setting, such as 16000 for tagged.
constexpr int first_special = 16000;

// The first of eth0-eth2 the driver offers, eth0 when none.
std::string switch_dir() {
    const std::string root = switch_proc_dir();
    for (const char *name : {"eth0", "eth1", "eth2"})
        if (f_exists(root + "/" + name + "/enable")) return root + "/" + name;
    return root + "/eth0";
}

// A word of a switch port list: the port number, then "t" (tagged), "u"
// (untagged) or "*" (the CPU port) at most.
bool valid_port_word(std::string_view word) {
    // One or two digits, then at most one mark: "8*" and "10t" pass, "123" and "5tu" do not.
    size_t digits = 0;
    while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9')
        digits++;
    if (digits == 0 || digits > 2) return false;
    std::string_view rest = word.substr(digits);
    return rest.empty() || rest == "t" || rest == "u" || rest == "*";
}

bool valid_port_list(std::string_view list) {
    std::vector<std::string_view> words = split_blanks(list);
    if (words.empty()) return false;
    for (std::string_view w : words)
        if (!valid_port_word(w)) return false;
    return true;
}

// ---- setup_vlans -------------------------------------------------------------

struct port_media {
    // Gathered from the special numbers of one port's list. slow and half count only when fixed is
    // set, and ten only when slow is set too.
    bool tagged = false, fixed = false, slow = false, ten = false, half = false, disabled = false;
};

// The VLAN ids by index: the numbers of portvlanlist, the index itself past
// its end.
struct vlan_ids {
    std::vector<int> listed;
    // With portvlanlist "1 2 10", index 2 gives id 10 and index 3, past the end, gives 3.
    int operator()(int index) const {
        return index < static_cast<int>(listed.size()) ? listed[index] : index;
    }
};

vlan_ids read_vlan_ids() {
    vlan_ids ids;
    const std::string list = nvram_safe_get("portvlanlist");
    for (std::string_view word : split_blanks(list)) {
        std::optional<std::string> id = decimal_text(word, 0, 4094);
        // A word's position is its index, so skipping a bad one would shift every later id to the
        // wrong VLAN; reading has to end here.
        if (!id) {
            qz_log_left_out(tag, "portvlanlist", word, "no VLAN id; the list ends there");
            break;
        }
        ids.listed.push_back(std::stoi(*id));
    }
    return ids;
}

// The numbers of a port's list, up to a word that is none (logged).
std::vector<int> port_numbers(int port) {
    std::vector<int> numbers;
    const std::string key = "port" + std::to_string(port) + "vlans";
    const std::string list = nvram_safe_get(key);
    for (std::string_view word : split_blanks(list)) {
        std::optional<std::string> n = decimal_text(word, 0, 99999);
        // Position means nothing in this list, so a bad word is skipped and those after it still
        // count.
        if (!n) {
            qz_log_left_out(tag, key, word, "no number");
            continue;
        }
        numbers.push_back(std::stoi(*n));
    }
    return numbers;
}

bool has_word(std::string_view list, std::string_view word) {
    for (std::string_view w : split_blanks(list))
        if (w == word) return true;
    return false;
}

// The switch port that carries the LAN VLAN to the processor, -1 for none.
int lan_cpu_port() {
    const std::string lan = nvram_safe_get("lan_ifnames");
    const bool v0 = has_word(lan, "vlan0"), v1 = has_word(lan, "vlan1"),
               v2 = has_word(lan, "vlan2");
    // The lowest of vlan0 to vlan2 found in lan_ifnames decides; with none of them there,
    // vlan0ports is read.
    const char *key = v1 && !v0 ? "vlan1ports" : v2 && !v1 && !v0 ? "vlan2ports" : "vlan0ports";
    const std::string ports = nvram_safe_get(key);
    int cpu = -1;
    // Whole words are compared, so a bare "5" does not count. A later match overrides an earlier
    // one: "5* 8*" gives 8.
    if (has_word(ports, "5*")) cpu = 5;
    if (has_word(ports, "8*")) cpu = 8;
    if (has_word(ports, "7u")) cpu = 7;
    return cpu;
}

// The processor's VLAN interface for `id`: bridged, or with its own address.
void create_vlan_interface(const std::string &sw, int id) {
    // The name type has to be set before the add, because all that follows looks for the interface
    // as "vlan" and the unpadded id.
    eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
    eval_va("vconfig", "add", sw, std::to_string(id));
    const std::string name = "vlan" + std::to_string(id);
    // The WAN interface is only created here; it gets no MAC, address or bridge.
    if (name == nvram_safe_get("wan_ifname")) return;
    const std::string mac = nvram_nget("%s_hwaddr", name.c_str());
    unsigned char bytes[6];
    if (ether_atoe(mac, bytes))
        set_hwaddr(name, ether_etoa(bytes));
    else if (!mac.empty())
        qz_loginfo(tag, "%s_hwaddr is no MAC, %s keeps its own", name.c_str(), name.c_str());
    // Only a bridged setting of "0" leads to an address of its own; otherwise the interface joins
    // its bridge without one.
    if (!nvram_nmatch("0", "%s_bridged", name.c_str())) {
        ifconfig(name, IFUP, "0.0.0.0", nullptr);
        br_add_interface(getBridge(name), name);
        return;
    }
    const std::string address = nvram_nget("%s_ipaddr", name.c_str());
    const std::string mask = nvram_nget("%s_netmask", name.c_str());
    if (valid_ipv4(address) && valid_netmask(mask))
        ifconfig(name, IFUP, address.c_str(), mask.c_str());
    else
        ifconfig(name, IFUP, "0.0.0.0", nullptr);
}

// fixed, slow and half give "100HD"; with ten added it is "10HD". Without slow the speed is 1000,
// whatever ten says.
const char *media_text(const port_media &m) {
    if (!m.fixed) return "AUTO";
    if (m.slow) {
        if (m.ten) return m.half ? "10HD" : "10FD";
        return m.half ? "100HD" : "100FD";
    }
    return m.half ? "1000HD" : "1000FD";
}

// q is the switch's port number, after the mapping. Ports above 4 are enabled even when marked
// disabled, and their media is left alone.
void set_port(const std::string &dir, int q, const port_media &m) {
    const std::string port = dir + "/port/" + std::to_string(q);
    writeproc(port + "/enable", m.disabled && q <= 4 ? "0" : "1");
    if (q > 4) return;
    const char *media = media_text(m);
    if (!m.fixed) fprintf(stderr, "set port %d to AUTO\n", q);
    writeproc(port + "/media", media);
}

// Ports 5, 7 and 8 are the processor's: marked "*" when the LAN VLAN has one.
std::string with_cpu_marks(const std::string &list, bool cpu_found) {
    std::string out;
    for (std::string_view word : split_blanks(list)) {
        size_t digits = 0;
        while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9')
            digits++;
        // Only the digits are compared and the old suffix is dropped, so "5t" becomes "5*" when a
        // processor port was found.
        const std::string number(word.substr(0, digits));
        if (cpu_found && (number == "5" || number == "7" || number == "8"))
            strspcattach(out, number + "*");
        else
            strspcattach(out, word);
    }
    return out;
}

} // namespace

void start_setup_vlans() {
    if (!nvram_exists("port5vlans") || nvram_matchi("vlans", 0)) return;
    // On a VDSL WAN only a call with fromvdsl set goes on to the switch; another just resets
    // vdsl_state.
    if (nvram_matchi("wan_vdsl", 1) && !nvram_matchi("fromvdsl", 1)) {
        nvram_set("vdsl_state", "0");
        return;
    }
    const std::string count_text = nvram_safe_get("portvlan_count");
    std::optional<std::string> count_number = decimal_text(count_text, 0, 4095);
    if (!count_number && !count_text.empty())
        qz_loginfo(tag, "portvlan_count \"%s\" is no number, no VLAN configured",
                   count_text.c_str());
    // With a count of 0 the loops over VLANs do nothing, but the ports' media and the processor's
    // interfaces are still set up.
    const int count = count_number ? std::stoi(*count_number) : 0;
    const vlan_ids id = read_vlan_ids();
    int mapping[6] = {0, 1, 2, 3, 4, 5};
    getPortMapping(mapping);
    const int cpu = lan_cpu_port();
    const std::string sw = switch_dir();
    const std::string sw_name = sw.substr(sw.rfind('/') + 1);

    std::map<int, std::string> port_lists; // by VLAN index
    for (int p = 0; p < 6; p++) {
        const std::vector<int> numbers = port_numbers(p);
        if (numbers.empty()) continue;
        const int q = mapping[p];
        port_media media;
        // The 16000 may stand after the VLAN indexes, so it is looked for in a pass of its own
        // before any port is added. For "3 16000" on switch port 1, VLAN index 3 gets "1t".
        for (int n : numbers)
            media.tagged = media.tagged || n == 16000;
        for (int n : numbers) {
            if (n < first_special) {
                // Port 5 is the processor's, so each of its VLANs also needs an interface. An
                // index past portvlanlist stands for itself and can be as high as 15999, hence the
                // check against 4094.
                if (p == 5 && id(n) <= 4094)
                    create_vlan_interface(sw_name, id(n));
                else if (p == 5)
                    qz_loginfo(tag, "VLAN index %d has no VLAN id in portvlanlist", n);
                // The key is the index, not the VLAN id. Lists at or above portvlan_count are
                // collected but not written.
                strspcattach(port_lists[n], std::to_string(q) + (media.tagged ? "t" : ""));
                continue;
            }
            media.fixed = media.fixed || n == 17000;
            media.slow = media.slow || n == 18000;
            media.ten = media.ten || n == 19000;
            media.half = media.half || n == 20000;
            media.disabled = media.disabled || n == 21000;
        }
        set_port(sw, q, media);
    }
    for (int v = 0; v < count; v++)
        port_lists[v] = with_cpu_marks(port_lists[v], cpu >= 0);
    // Every counted VLAN is emptied before the first is filled, so no port is still in one of
    // their old lists when the new ones arrive.
    for (int v = 0; v < count; v++)
        writeproc(sw + "/vlan/" + std::to_string(id(v)) + "/ports", " ");
    for (int v = 0; v < count; v++) {
        fprintf(stderr, "configure vlan ports to %s\n", port_lists[v].c_str());
        writeproc(sw + "/vlan/" + std::to_string(id(v)) + "/ports", port_lists[v]);
    }
}

void start_config_vlan() {
    const std::string sw = switch_dir();
    // The reset goes first, so that the settings written below come after it.
    writeproc(sw + "/reset", "1");
    writeproc(sw + "/enable_vlan", "1");
    for (int n = 0; n < switch_vlans; n++) {
        const std::string key = "vlan" + std::to_string(n) + "ports";
        const std::string ports = nvram_safe_get(key);
        if (ports.empty()) continue;
        if (valid_port_list(ports))
            writeproc(sw + "/vlan/" + std::to_string(n) + "/ports", ports);
        else
            qz_log_left_out(tag, key, ports, "no list of switch ports");
    }
    eval_va("vconfig", "set_name_type", "VLAN_PLUS_VID_NO_PAD");
    for (int n = 0; n < switch_vlans; n++) {
        // The value is the prefix of another key: "et0" leads to et0macaddr, and the interface
        // with that MAC becomes the VLAN's parent.
        const std::string hwname = nvram_nget("vlan%dhwname", n);
        if (hwname.empty()) continue;
        unsigned char mac[6];
        if (!ether_atoe(nvram_nget("%smacaddr", hwname.c_str()), mac)) continue;
        const std::string ifname = ethernet_with_mac(mac, 16);
        if (ifname.empty()) continue;
        if (!interface_is_up(ifname)) ifconfig(ifname, IFUP, "0.0.0.0", nullptr);
        eval_va("vconfig", "add", ifname, std::to_string(n));
    }
}
