// `restore_defaults` (every boot, after the migration): fills in what the
// factory table has and the store lacks, or everything after a reset request,
// applies this board's interface names and repairs a few keys. `defaults`:
// the manual wipe of the store followed by the factory table.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/user_scripts.h"
#include "platform/utils.h"
#include "platform/wlutils.h"

namespace {

struct pair {
    const char *name;
    const char *value;
};

// The board's own interface names: they take precedence over the factory table.
constexpr pair board_interfaces[] = {
    {"lan_ifname", "br0"},   {"lan_ifnames", "ixp1 wlan0 wlan1 wlan2 wlan3"},
    {"wan_ifname2", "ixp0"}, {"wan_ifname", "ixp0"},
    {"wan_default", "ixp0"}, {"wan_ifnames", "ixp0"},
};

constexpr unsigned long long MiB = 1024ULL * 1024ULL;

bool board_has(std::string_view name) {
    for (const pair &p : board_interfaces)
        if (name == p.name) return true;
    return false;
}

void store_memory_defaults() {
    nvram_default_get("ip_conntrack_tcp_timeouts", "3600");
    unsigned long long free_mem = getmemfree();
    const char *conntrack = free_mem > 256 * MiB ? "65536" : free_mem > 64 * MiB ? "32768" : "4096";
    nvram_default_get("ip_conntrack_max", conntrack);
    nvram_default_get("sshd_rw", getmemtotal() > 128 * MiB ? "262144" : "24576");
}

bool reset_requested() {
    bool reset = nvram_geti("sv_restore_defaults") != 0;
    if (nvram_match("product_name", "INSPECTION")) {
        nvram_unset("product_name");
        reset = true;
    }
    return reset || !nvram_exists("router_name");
}

void apply_factory_table(bool reset, int radios) {
    const nvram_tuple *table = load_defaults();
    for (const nvram_tuple *t = table; t->name != nullptr; ++t) {
        if (board_has(t->name) || !(reset || !nvram_exists(t->name))) continue;
        nvram_set(t->name, t->value);
        std::string_view name = t->name;
        bool absent_radio = radios <= 1   ? name.starts_with("wl1_") || name.starts_with("wl2_")
                            : radios == 2 ? name.starts_with("wl2_")
                                          : false;
        if (absent_radio) nvram_unset(name);
    }
    free_defaults(table);
}

// The first style directory other than "pwc", unless the stored one exists.
// Returns true when "router_style" was changed.
bool check_router_style() {
    std::string current = nvram_safe_get("router_style");
    std::string first;
    std::error_code ec;
    // Stepped with an error code: a listing that fails part-way ends quietly.
    for (std::filesystem::directory_iterator it("/www/style", ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue; // as the shell's "*" sees them
        if (name == current) return false;
        if (first.empty() && name != "pwc") first = name.substr(0, 31);
    }
    if (first.empty()) return false;
    nvram_set("router_style", first);
    return true;
}

constexpr const char *reset_forgets[] = {
    "ppp_username_1",     "ppp_passwd_1",        "ppp_idletime_1",       "ppp_demand_1",
    "ppp_redialperiod_1", "ppp_service_1",       "mpppoe_enable",        "mpppoe_dname",
    "hsiab_mode",         "hsiab_provider",      "hsiab_device_id",      "hsiab_device_password",
    "hsiab_admin_url",    "hsiab_registered",    "hsiab_configured",     "hsiab_register_ops",
    "hsiab_session_ops",  "hsiab_config_ops",    "hsiab_manual_reg_ops", "hsiab_proxy_host",
    "hsiab_proxy_port",   "hsiab_conf_time",     "hsiab_stats_time",     "hsiab_session_time",
    "hsiab_sync",         "hsiab_config",        "artemis_enable",       "artemis_SVCGLOB",
    "artemis_HB_DB",      "artemis_provisioned",
};

} // namespace

void start_restore_defaults() {
    store_memory_defaults();

    bool reset = reset_requested();
    if (reset) {
        nvram_clear();
        // The memory-dependent values were cleared with the rest; store them
        // again so that the first boot after a reset has them too.
        store_memory_defaults();
    }

    int brand = getRouterBrand();
    int radios = brand == 43797 || brand == 46106 ? 2 : getdevicecount();

    run_user_scripts(".pf");

    for (const pair &p : board_interfaces)
        if (reset || !nvram_exists(p.name)) nvram_set(p.name, p.value);

    apply_factory_table(reset, radios);

    if (nvram_empty("http_username") || nvram_match("http_username", "admin")) {
        nvram_set("http_username", factory_http_username_hash);
        nvram_set("http_passwd", factory_http_passwd_hash);
    }

    if (reset) nvram_set("lan_ipaddr", "192.168.1.1");

    nvram_set("os_version", "59582");
    nvram_set("os_date", "Feb  9 2025");

    for (const char *key : {"shutdown", "probe_working", "probe_blacklist"})
        nvram_unset(key);

    if (!nvram_exists("overclocking") && nvram_exists("clkfreq")) {
        std::string clk = nvram_safe_get("clkfreq");
        clk = clk.substr(0, clk.find(','));
        if (clk.size() > 63) clk.resize(63);
        nvram_set("overclocking", clk);
    }

    nvram_unset("flash_active");
    for (const char *key : {"service_running", "ntp_success", "wanup", "sysup", "ddns_once"})
        nvram_seti(key, 0);
    for (const char *key : {"rc_opt_run", "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name",
                            "ipv6_get_sip_servers"})
        nvram_unset(key);

    // An old host number only: complete it with the LAN network.
    std::string start = nvram_safe_get("dhcp_start");
    if (!start.empty() && start.size() <= 3) {
        std::string lan = nvram_safe_get("lan_ipaddr");
        nvram_set("dhcp_start",
                  strprintf("%d.%d.%d.%s", get_single_ip(lan, 0), get_single_ip(lan, 1),
                            get_single_ip(lan, 2), start.c_str()));
    }

    if (check_now_boot()) nvram_seti("portprio_support", 0);

    if (check_router_style() && !reset) nvram_async_commit();

    if (reset) {
        for (const char *key : reset_forgets)
            nvram_safe_unset(key);
        setWifiPass();
        nvram_async_commit();
        for (int index = 0; index < 256; ++index) {
            del_wds_wsec(0, index);
            del_wds_wsec(1, index);
        }
    }
}

void start_defaults() {
    fputs("restore nvram to defaults\n", stderr);
    nvram_clear();
    const nvram_tuple *table = load_defaults();
    for (const nvram_tuple *t = table; t->name != nullptr; ++t)
        nvram_set(t->name, t->value);
    free_defaults(table);
    nvram_commit();
}
