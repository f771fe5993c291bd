// lease_update ACTION [ARGS]: dnsmasq's lease script when the leases live in
// the settings (dhcpd_usenvram 1, dnsmasq runs with leasefile-ro).
//   init               prints the stored leases in dnsmasq's lease-file format
//   add|old MAC IP [NAME]  stores the lease as dnsmasq_lease_<IP>
//   del MAC IP [NAME]  drops it
// Other actions are ignored. The arguments and the DNSMASQ_* variables come
// from DHCP clients (the host name is the client's choice): every field is
// checked against what it may hold, and nothing is ever given to a shell.
#include "platform/cmd/commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

const std::string prefix = "dnsmasq_lease_";

bool only(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

const std::string_view digits = "0123456789";
const std::string_view hex_chars = "0123456789abcdefABCDEF:-";

std::string env(const char *name) {
    const char *v = getenv(name);
    return v ? v : "";
}

// A host name as dnsmasq stores it; anything else is stored as unknown.
std::string host_field(std::string_view name) {
    if (name.size() > 63 ||
        !only(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."))
        return "*";
    return std::string(name);
}

// "<expiry> <MAC or IAID> <address> <name or *> <client id or *>".
bool lease_line(const std::string &mac, const std::string &ip, std::string_view name,
                std::string &line) {
    std::string expiry = env("DNSMASQ_LEASE_EXPIRES");
    if (expiry.empty()) expiry = env("DNSMASQ_LEASE_LENGTH");
    if (!only(expiry, digits)) expiry = "0";
    std::string id = mac, client = env("DNSMASQ_CLIENT_ID");
    const std::string iaid = env("DNSMASQ_IAID");
    if (!iaid.empty()) { // DHCPv6: the second argument is the client's DUID
        const std::string_view number = iaid[0] == 'T' ? std::string_view(iaid).substr(1) : iaid;
        if (!only(number, digits)) return false;
        id = iaid;
        client = mac;
    } else if (!only(mac, hex_chars)) {
        return false;
    }
    if (!only(client, hex_chars)) client = "*";
    line = expiry + " " + id + " " + ip + " " + host_field(name) + " " + client;
    return true;
}

int print_leases() {
    for (const auto &[key, value] : nvram_getall_pairs()) {
        if (key.compare(0, prefix.size(), prefix) != 0) continue;
        if (has_control_chars(value)) continue;
        printf("%s\n", value.c_str());
    }
    return 0;
}

} // namespace

int lease_update_main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s init|add|old|del [MAC IP [NAME]]\n", argv[0]);
        return 1;
    }
    const std::string action = argv[1];
    if (action == "init") return print_leases();
    if (action != "add" && action != "old" && action != "del") return 0;
    if (argc < 4) return 0;
    const std::string mac = argv[2], ip = argv[3];
    if (!valid_ip_address(ip)) {
        qz_loginfo("dnsmasq", "lease script: %s event without a valid address ignored",
                   action.c_str());
        return 0;
    }
    const std::string key = prefix + ip;
    if (action == "del") {
        if (nvram_exists(key)) {
            nvram_unset(key);
            nvram_async_commit();
        }
        return 0;
    }
    std::string line;
    if (!lease_line(mac, ip, argc > 4 ? argv[4] : "", line)) {
        qz_loginfo("dnsmasq", "lease script: %s event for %s without a valid client id ignored",
                   action.c_str(), ip.c_str());
        return 0;
    }
    if (nvram_safe_get(key) != line) {
        nvram_set(key, line);
        nvram_async_commit();
    }
    return 0;
}
