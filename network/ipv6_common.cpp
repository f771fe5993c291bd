// Pieces the IPv6 services share.
#include "network/ipv6_common.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

// The check runs before the conversion, and the copy into a string gives inet_pton the terminating
// null that a string_view need not have.
std::optional<in6_addr> parse_ipv6(std::string_view text) {
    if (!valid_ipv6(text)) return std::nullopt;
    in6_addr address{};
    if (inet_pton(AF_INET6, std::string(text).c_str(), &address) != 1) return std::nullopt;
    return address;
}

std::string ipv6_string(const in6_addr &address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, &address, text, sizeof text);
    return text;
}

} // namespace

bool set_if_changed(const char *key, const std::optional<std::string> &value) {
    if (!value) {
        // Existence is tested rather than the value, because an unset key and an empty one both
        // read "". An empty key is therefore still unset and reported as a change.
        if (!nvram_exists(key)) return false;
        nvram_unset(key);
        return true;
    }
    if (nvram_safe_get(key) == *value) return false;
    nvram_set(key, *value);
    return true;
}

bool write_duid_file(const std::string &path, std::string_view mac) {
    // The old file goes before the MAC is parsed, so a bad MAC cannot leave a DUID made from an
    // earlier one.
    remove_file(path);
    unsigned char bytes[6];
    if (!ether_atoe(mac, bytes)) return false;
    // Ten bytes follow the length: four of type and hardware type, six of MAC. The whole file is
    // 12 bytes.
    const uint16_t length = 10;
    std::string duid(reinterpret_cast<const char *>(&length), sizeof length);
    // The explicit count is needed because the literal starts with a zero byte, which would
    // otherwise end it at once.
    duid += std::string("\x00\x03\x00\x01", 4);
    duid.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
    return write_file_atomic(path, duid, 0644) == 0;
}

std::string ipv6_router_interface() {
    const std::string name = get_wan_proto() == wan_protocol::disabled
                                 ? nvram_safe_get("lan_ifname")
                                 : safe_get_wan_face();
    if (valid_ifname(name)) return name;
    qz_log_left_out("ipv6", "router interface", name, "no interface name");
    return "";
}

int write_ipv6_conf(const std::string &ifname, const char *entry, const char *value) {
    if (!valid_ifname(ifname)) {
        qz_log_left_out("ipv6", entry, ifname, "no interface name");
        return -1;
    }
    return writeprocsysnet("ipv6/conf/" + ifname + "/" + entry, value);
}

// A usable ipv6_mtu is taken as it stands, without subtracting the overhead. Otherwise wan_mtu
// 1500 with overhead 20 gives 1480. Both results must pass the same minimum check.
std::optional<int> ipv6_link_mtu(const char *tag, int overhead) {
    const std::string own = nvram_safe_get("ipv6_mtu");
    std::optional<uint64_t> mtu;
    if (!own.empty()) {
        mtu = parse_unsigned(own, 65535);
        if (!mtu) qz_log_left_out(tag, "ipv6_mtu", own, "no number; the WAN MTU serves");
    }
    if (!mtu) {
        const uint64_t wan = parse_unsigned(nvram_safe_get("wan_mtu"), 65535).value_or(1500);
        const auto less = static_cast<uint64_t>(overhead);
        // The values are unsigned: a WAN MTU below the overhead would wrap to a huge number and
        // pass the minimum check, while 0 fails it.
        mtu = wan > less ? wan - less : 0;
    }
    if (*mtu < 1280) {
        qz_log_left_out(tag, "link MTU", std::to_string(*mtu), "below the IPv6 minimum 1280");
        return std::nullopt;
    }
    return static_cast<int>(*mtu);
}

std::optional<int> ipv6_prefix_length() {
    const std::optional<uint64_t> length = parse_unsigned(nvram_safe_get("ipv6_pf_len"), 128);
    if (!length) return std::nullopt;
    return static_cast<int>(*length);
}

std::optional<std::string> ipv6_network(std::string_view address, int length) {
    std::optional<in6_addr> a = parse_ipv6(address);
    if (!a || length < 0 || length > 128) return std::nullopt;
    int clear = 128 - length;
    // Works from the last byte towards the first. For length 60, clear starts at 68: bytes 15 to 8
    // become 0, then 4 bits remain and byte 7 is masked with 0xf0, so 2001:db8:0:ff::1 becomes
    // 2001:db8:0:f0::. Length 128 skips the loop.
    for (int i = 15; clear > 0; --i) {
        if (clear >= 8) {
            a->s6_addr[i] = 0;
            clear -= 8;
        } else {
            a->s6_addr[i] = static_cast<uint8_t>(a->s6_addr[i] & (0xff << clear));
            clear = 0;
        }
    }
    return ipv6_string(*a);
}

std::optional<std::string> ipv6_with_host(std::string_view prefix, unsigned host) {
    std::optional<in6_addr> a = parse_ipv6(prefix);
    if (!a) return std::nullopt;
    // Host 0x1234 is stored as 0x12 then 0x34; bits above the low 16 are dropped.
    a->s6_addr[14] = static_cast<uint8_t>(host >> 8);
    a->s6_addr[15] = static_cast<uint8_t>(host);
    return ipv6_string(*a);
}
