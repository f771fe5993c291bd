// The hotspot provider mode's fixed values, its first-start settings and the
// router's one-time registration with the provider.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "services/chilli.h"

// Reserved example names and documentation networks: a deployment puts its
// provider's here.
const hotspot_provider chilli_provider = {
    .domain = "hotspot.example",
    .radius = {"radius1.hotspot.example", "radius2.hotspot.example"},
    .portal_host = "customer.hotspot.example",
    .register_host = "register.hotspot.example",
    .client_domain = "clients.hotspot.example",
    .payment_host = "pay.example",
    .allowed = {"198.18.0.0/17,198.18.128.0/17", "198.19.0.0/17,203.0.113.0/24",
                "192.0.2.10,192.0.2.11,192.0.2.12,198.19.128.0/17,100.64.0.0/17,100.64.128.0/17",
                "192.0.2.20,192.0.2.21,192.0.2.22,192.0.2.23,192.0.2.24",
                "198.51.100.0/24,100.66.0.0/24"},
    .domains = {".pay.example,.payments.example,.cards.example",
                ".wallet.example,.checkout.example", ".bank.example,.hotspot.example"},
    .log_tag = "hotspot-provider",
};

namespace {

// The registration call must end well within the firewall lock's wait
// (start_firewall restarts the portal while it holds the lock), so the whole
// call is bounded; wget's own -T is not used, as some busybox builds crash on it.
constexpr int wget_timeout = 8;

// A query value as it must appear in a URL: only unreserved characters stay.
std::string url_value(std::string_view value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : value) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
            ch == '-' || ch == '.' || ch == '_' || ch == '~') {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 15];
        }
    }
    return out;
}

// 12 decimal digits from the MD5 digest of the LAN MAC text (17 bytes, the
// unused ones zero).
std::string remote_key() {
    std::string mac = get_lan_base_mac().substr(0, 31);
    if (mac.empty()) mac = nvram_safe_get("et0macaddr_safe").substr(0, 31);
    mac.resize(17, '\0');
    qz_md5_ctx md5;
    qz_md5_begin(md5);
    qz_md5_hash(mac.data(), mac.size(), md5);
    unsigned char digest[16];
    qz_md5_end(digest, md5);
    std::string key;
    for (int i = 0; i < 6; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02d", (digest[i] + digest[i + 1]) % 100);
        key += pair;
    }
    return key;
}

std::string wireless_mac_dashed() {
    std::string mac = nvram_safe_get("wl0_hwaddr");
    for (char &ch : mac)
        if (ch == ':') ch = '-';
    return mac;
}

} // namespace

void preconfigure_provider() {
    if (!nvram_matchi("chilli_enable", 1)) {
        nvram_seti("chilli_enable", 1);
        nvram_seti("chilli_def_enable", 0);
    }
    if (nvram_matchi("hotss_preconfig", 1)) return;
    nvram_seti("hotss_preconfig", 1);
    const std::string ssid = std::string(chilli_provider.domain) + "-" +
                             nvram_safe_get("hotss_operatorid") + "_" +
                             nvram_safe_get("hotss_locationid");
    nvram_set("wl0_ssid", ssid.substr(0, 127));
}

// The key is stored before the call, so a failed registration is not retried.
void register_with_provider() {
    const std::string key = remote_key();
    nvram_set("hotss_remotekey", key);
    nvram_async_commit();
    const std::string url = std::string("http://") + chilli_provider.register_host +
                            "/up.php?mac=" + url_value(wireless_mac_dashed()) +
                            "&operator=" + url_value(nvram_safe_get("hotss_operatorid")) +
                            "&location=" + url_value(nvram_safe_get("hotss_locationid")) +
                            "&remotekey=" + url_value(key);
    // The answer is not needed: nothing is written, least of all into the
    // working directory.
    _evalpid({"/usr/bin/wget", "-q", "-O", "/dev/null", url}, ">/dev/null", wget_timeout, nullptr);
}
