// The DHCPv6 client that asks the provider for a delegated prefix: its DUID,
// its configuration (generated or the user's own) and its command line.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/ipv6_common.h"
#include "network/network.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

constexpr char config_path[] = "/tmp/dhcp6c.conf";
constexpr char duid_path[] = "/var/dhcp6c_duid";
constexpr char hook_path[] = "/sbin/dhcp6c-state";

// Hex digits in pairs, as raw-option takes them ("0a1b" -> "0a:1b").
std::optional<std::string> hex_pairs(const char *key) {
    const std::string value = nvram_safe_get(key);
    bool hex = !value.empty() && value.size() % 2 == 0;
    for (char c : value)
        hex = hex && is_hexdigit(c);
    if (!hex) {
        qz_log_left_out("dhcp6c", key, value, "not an even number of hex digits");
        return std::nullopt;
    }
    std::string out;
    for (size_t i = 0; i < value.size(); i += 2) {
        if (i > 0) out += ':';
        out += value.substr(i, 2);
    }
    return out;
}

// ":%02X" for every byte of `value`, after its two-byte length.
std::string length_and_bytes(std::string_view value) {
    std::string out = strprintf("%02X:%02X", static_cast<unsigned>(value.size() >> 8 & 0xff),
                                static_cast<unsigned>(value.size() & 0xff));
    for (unsigned char c : value)
        out += strprintf(":%02X", static_cast<unsigned>(c));
    return out;
}

// The extra options of an authenticated DHCP WAN.
std::string auth_options() {
    // Asks for options 11, 17, 23 and 24.
    std::string out = "send raw-option 6 00:0b:00:11:00:17:00:18;\n";
    if (!nvram_empty("dhcp6c_authentication"))
        if (std::optional<std::string> pairs = hex_pairs("dhcp6c_authentication"))
            out += "send raw-option 11 " + *pairs + ";\n";
    if (!nvram_empty("dhcp6c_clientid"))
        if (std::optional<std::string> pairs = hex_pairs("dhcp6c_clientid"))
            out += "send raw-option 1 " + *pairs + ";\n";
    const std::string vendor = nvram_safe_get("dhcp6c_vendorclass");
    const std::string user = nvram_safe_get("dhcp6c_userclass");
    // Vendor class of enterprise number 1038.
    if (!vendor.empty())
        out += "send raw-option 16 00:00:04:0e:" + length_and_bytes(vendor) + ";\n";
    if (!user.empty()) out += "send raw-option 15 " + length_and_bytes(user) + ";\n";
    return out;
}

// The LAN interfaces numbered from the delegated prefix, each with its
// position as subnet number, so a bad word moves no other interface's subnet.
// The client refuses its whole configuration for an interface the kernel
// lacks, so such an interface is left out.
std::string prefix_interfaces(int prefix_length) {
    std::vector<std::string> names{"br0"};
    if (!nvram_matchi("dhcp6c_custom", 0)) {
        names.clear();
        std::string word;
        const std::string list = nvram_safe_get("dnsipv6_interfaces").substr(0, 127);
        for (size_t at = foreach_first(list, word, ' ', 32); !word.empty();
             at = foreach_last(list, at, word, ' ', 32))
            names.push_back(word);
    }
    const int sla_len = prefix_length > 64 ? 0 : 64 - prefix_length;
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!valid_ifname(names[i]) || !ifexists(names[i])) {
            qz_log_left_out("dhcp6c", "dnsipv6_interfaces", names[i], "no such interface");
            continue;
        }
        out += strprintf(" prefix-interface %s {\n  sla-id %zu;\n  sla-len %d;\n };\n",
                         names[i].c_str(), i, sla_len);
    }
    return out;
}

std::string generated_config(const std::string &wan_face, int prefix_length) {
    std::string out = "interface " + wan_face +
                      " {\n send ia-pd 0;\n send rapid-commit;\n request domain-name-servers;\n"
                      " script \"" +
                      hook_path + "\";\n";
    if (get_wan_proto() == wan_protocol::dhcp_auth) out += auth_options();
    out += strprintf("};\nid-assoc pd 0 {\nprefix ::/%d infinity;\n", prefix_length);
    out += prefix_interfaces(prefix_length);
    out += "};\nid-assoc na 0 { };\n";
    return out;
}

void write_config(const std::string &wan_face, int prefix_length) {
    if (nvram_matchi("dhcp6c_custom", 1)) {
        // Without a stored configuration the client reads what the file holds.
        if (nvram_exists("dhcp6c_conf"))
            write_file_atomic(config_path, nvram_safe_get("dhcp6c_conf"), 0600);
        return;
    }
    if (write_file_atomic(config_path, generated_config(wan_face, prefix_length), 0600) != 0)
        qz_loginfo("dhcp6c", "cannot write %s", config_path);
}

} // namespace

void start_dhcp6c() {
    const std::string length_text = nvram_safe_get("ipv6_pf_len");
    const std::optional<int> length = ipv6_prefix_length();
    if (!nvram_matchi("ipv6_enable", 1) || !nvram_match("ipv6_typ", "ipv6pd")) return;
    if (!length && !length_text.empty())
        qz_log_left_out("dhcp6c", "ipv6_pf_len", length_text, "no prefix length; 0 asked for");
    const std::string wan_face = safe_get_wan_face();
    if (!valid_ifname(wan_face)) {
        qz_log_left_out("dhcp6c", "WAN interface", wan_face, "no interface name; not started");
        return;
    }
    for (const char *key : {"ipv6_prefix", "ipv6_rtr_addr", "ipv6_get_dns"})
        nvram_unset(key);

    std::string mac = get_lan_base_mac();
    if (mac.empty()) mac = nvram_safe_get("et0macaddr_safe").substr(0, 31);
    write_duid_file(duid_path, mac);
    write_config(wan_face, length.value_or(0));

    if (nvram_match("wan_priority", "1") && isvlan(wan_face)) set_vlan_priority(wan_face);
    if (nvram_match("dhcp6c_norelease", "1"))
        log_eval_va("dhcp6c", "-n", "-c", config_path, "-T", "LL", wan_face);
    else
        log_eval_va("dhcp6c", "-c", config_path, "-T", "LL", wan_face);
}

void stop_dhcp6c() {
    stop_process("dhcp6c", "daemon");
}
