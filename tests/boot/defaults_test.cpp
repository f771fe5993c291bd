// The factory table, `restore_defaults` and `defaults`.
#include <gtest/gtest.h>

#include <crypt.h>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/user_scripts.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

// Where the store's commits go in the sandbox (the build's default path).
const char committed[] = "/jffs/nvram/nvram.committed";

// Copies the factory table into a map for lookups. The table ends at the entry with a null name,
// and the strings are copied before the table is freed. A repeated name would keep its last value
// here, which is why the uniqueness test walks the raw table instead.
std::map<std::string, std::string> factory_map() {
    std::map<std::string, std::string> m;
    const nvram_tuple *table = load_defaults();
    for (const nvram_tuple *t = table; t->name != nullptr; ++t)
        m[t->name] = t->value;
    free_defaults(table);
    return m;
}

std::map<std::string, std::string> store_map() {
    std::map<std::string, std::string> m;
    for (const auto &[k, v] : nvram_getall_pairs())
        m[k] = v;
    return m;
}

// Values expected for the interface keys after a full reset. They take the place of the factory
// table's entries, so the reset test checks these keys separately.
const std::map<std::string, std::string> board_interfaces = {
    {"lan_ifname", "br0"},   {"lan_ifnames", "ixp1 wlan0 wlan1 wlan2 wlan3"},
    {"wan_ifname2", "ixp0"}, {"wan_ifname", "ixp0"},
    {"wan_default", "ixp0"}, {"wan_ifnames", "ixp0"},
};

// A store as an older boot left it: a name, a custom LAN, some user keys.
void populate() {
    // The presence of this key is what marks the store as configured; tests that want a full reset
    // remove it again.
    nvram_set("router_name", "gw");
    nvram_set("lan_ipaddr", "10.0.0.1");
    nvram_set("wan_ifname", "eth1");
    nvram_set("user_key", "mine");
    // Both credentials have the shape of an MD5-crypt hash: "$1$", a salt of 8 characters, "$" and
    // 22 more, 34 in all. Plain values would be replaced by the factory credentials at boot, as
    // PlainAdminCredentials shows.
    nvram_set("http_username", "$1$abcdefgh$0123456789012345678901");
    nvram_set("http_passwd", "$1$abcdefgh$abcdefghijklmnopqrstuv");
}

} // namespace

TEST(FactoryTable, NamesAreUnique) {
    std::set<std::string> seen;
    const nvram_tuple *table = load_defaults();
    for (const nvram_tuple *t = table; t->name != nullptr; ++t) {
        // insert reports false in second when the name is already in the set.
        EXPECT_TRUE(seen.insert(t->name).second) << "twice: " << t->name;
        EXPECT_NE(t->value, nullptr) << t->name;
    }
    free_defaults(table);
}

TEST(FactoryTable, WorkingGateway) {
    std::map<std::string, std::string> f = factory_map();
    const std::map<std::string, std::string> want = {
        {"nvram_ver", "10"},
        {"lan_ifname", "br0"},
        {"lan_ipaddr", "192.168.1.1"},
        {"lan_netmask", "255.255.255.0"},
        {"lan_proto", "dhcp"},
        {"dnsmasq_enable", "1"},
        {"dhcp_start", "192.168.1.100"},
        {"wan_proto", "dhcp"},
        {"filter", "on"},
        {"remote_management", "0"},
        {"remote_mgt_ssh", "0"},
        {"remote_mgt_telnet", "0"},
        {"telnetd_enable", "0"},
        {"sshd_enable", "1"},
        {"wlan0_net_mode", "disabled"},
        {"wlan1_net_mode", "disabled"},
        {"vm.dirty_writeback_centisecs", "1500"},
        {"dnsmasq_cachesize", "1500"},
        {"dnsmasq_forward_max", "150"},
        {"tcp_congestion_control", "westwood"},
        {"net.ipv4.neigh.default.gc_interval", "120"},
        {"remote_ip_any", "1"},
        {"http_username", factory_http_username_hash},
        {"http_passwd", factory_http_passwd_hash},
    };
    // A name missing from the table reads as an empty string through operator[], and no wanted
    // value is empty, so it fails the comparison too.
    for (const auto &[k, v] : want)
        EXPECT_EQ(f[k], v) << k;
    // The key has to be in the table, whatever its value: without it, each boot would find it
    // missing and reset the store again.
    EXPECT_TRUE(f.count("router_name"));
}

TEST(FactoryTable, CredentialHashes) {
    const std::pair<std::string, std::string> hashes[] = {{factory_http_username_hash, "root"},
                                                          {factory_http_passwd_hash, "admin"}};
    for (const auto &[h, text] : hashes) {
        // 3 characters of "$1$", 8 of salt, one "$" and 22 of digest.
        EXPECT_EQ(h.size(), 34u);
        EXPECT_EQ(h.rfind("$1$", 0), 0u);
        // The braces zero the structure, which crypt_r requires before its first use.
        struct crypt_data data {};
        // The stored hash is passed as the setting. crypt_r takes the method and salt from its
        // start and returns the complete string, so the result equals the hash exactly when the
        // text is the right one.
        EXPECT_EQ(std::string(crypt_r(text.c_str(), h.c_str(), &data)), h) << text;
    }
}

TEST(RestoreDefaults, MissingRouterNameResetsEverything) {
    populate();
    nvram_unset("router_name");
    // A stored value that differs from the factory's dhcp, to show that a reset overwrites
    // existing keys and does more than fill gaps.
    nvram_set("wan_proto", "pppoe");
    start_restore_defaults();
    std::map<std::string, std::string> s = store_map();
    EXPECT_FALSE(s.count("user_key"));
    EXPECT_EQ(s["lan_ipaddr"], "192.168.1.1");
    // Two groups are left out: the interface keys, which are checked below against the board's
    // values, and the wl1_ and wl2_ keys, which are not kept when the radio is absent.
    for (const auto &[k, v] : factory_map())
        if (!board_interfaces.count(k) && k.rfind("wl1_", 0) != 0 && k.rfind("wl2_", 0) != 0) {
            EXPECT_EQ(s[k], v) << k;
        }
    for (const auto &[k, v] : board_interfaces)
        EXPECT_EQ(s[k], v) << k;
    EXPECT_EQ(s["os_version"], "59582");
    EXPECT_EQ(s["os_date"], "Feb  9 2025");
    // The memory-dependent values survive the clearing.
    EXPECT_TRUE(s.count("ip_conntrack_max"));
    EXPECT_TRUE(s.count("sshd_rw"));
    // A reset commits the store at once, unlike the ordinary boot in
    // KeepsStoredValuesAndFillsGaps.
    EXPECT_TRUE(f_exists(committed));
}

TEST(RestoreDefaults, UserScriptsRunAfterTheReset) {
    // The script needs the execute bits to run. The key it sets would be lost if it ran before the
    // store is cleared, so finding pf_key afterwards proves the order.
    write_text("/jffs/etc/config/keep.pf", "#!/bin/sh\nnvram set pf_key=ran\n", 0755);
    populate();
    nvram_unset("router_name");
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("pf_key"), "ran");
    EXPECT_FALSE(nvram_exists("user_key"));
}

TEST(RestoreDefaults, KeysOfAbsentRadios) {
    // No radio here: the second radio's keys are not kept.
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("wl0_br1_enable"), "0");
    EXPECT_FALSE(nvram_exists("wl1_br1_enable"));
    // A board type with two radios keeps them.
    write_text("/etc/qz_board", "type=43797\n", 0644);
    // Starts again from an empty store, so that the second run has to fill in the radio keys under
    // the new board type.
    nvram_clear();
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("wl1_br1_enable"), "0");
}

TEST(RestoreDefaults, ResetRequests) {
    const struct {
        const char *key;
        const char *value;
        bool reset;
    } cases[] = {{"sv_restore_defaults", "1", true},
                 {"sv_restore_defaults", "0", false},
                 {"product_name", "INSPECTION", true},
                 {"product_name", "other", false}};
    for (const auto &c : cases) {
        // Removes the request key of the previous round, which could otherwise decide this one as
        // well.
        nvram_clear();
        populate();
        nvram_set(c.key, c.value);
        start_restore_defaults();
        // user_key is not in the factory table, so it survives exactly when no reset took place.
        EXPECT_EQ(nvram_exists("user_key"), !c.reset) << c.key << "=" << c.value;
        EXPECT_EQ(nvram_safe_get("lan_ipaddr"), c.reset ? "192.168.1.1" : "10.0.0.1");
        // The request is removed along with the reset; if it stayed, the next boot would reset the
        // store once more.
        if (std::string(c.value) == "INSPECTION") {
            EXPECT_FALSE(nvram_exists("product_name"));
        }
    }
}

TEST(RestoreDefaults, KeepsStoredValuesAndFillsGaps) {
    populate();
    // Makes one gap in an otherwise configured store; the boot has to fill it from the factory
    // table without touching its neighbours.
    nvram_unset("dhcp_num");
    start_restore_defaults();
    std::map<std::string, std::string> s = store_map();
    EXPECT_EQ(s["user_key"], "mine");
    EXPECT_EQ(s["lan_ipaddr"], "10.0.0.1");
    EXPECT_EQ(s["wan_ifname"], "eth1"); // an existing board key is kept
    EXPECT_EQ(s["lan_ifnames"], "ixp1 wlan0 wlan1 wlan2 wlan3");
    EXPECT_EQ(s["dhcp_num"], factory_map()["dhcp_num"]);
    EXPECT_EQ(s["http_username"], "$1$abcdefgh$0123456789012345678901");
    // These keys describe the running system, so each boot starts them at 0.
    for (const char *zero : {"service_running", "ntp_success", "wanup", "sysup", "ddns_once"})
        EXPECT_EQ(s[zero], "0") << zero;
    EXPECT_FALSE(f_exists(committed)); // nothing asked for a commit
}

TEST(RestoreDefaults, PlainAdminCredentials) {
    // Either a literal "admin" or an empty user name replaces both credentials, even though the
    // password is not empty.
    for (const char *user : {"admin", ""}) {
        populate();
        nvram_set("http_username", user);
        nvram_set("http_passwd", "whatever");
        start_restore_defaults();
        EXPECT_EQ(nvram_safe_get("http_username"), factory_http_username_hash) << user;
        EXPECT_EQ(nvram_safe_get("http_passwd"), factory_http_passwd_hash) << user;
    }
}

TEST(RestoreDefaults, Repairs) {
    const struct {
        const char *dhcp_start;
        const char *after;
    } cases[] = {{"100", "10.0.0.100"}, {"7", "10.0.0.7"}, {"10.0.0.50", "10.0.0.50"}, {"", ""}};
    for (const auto &c : cases) {
        populate();
        nvram_set("dhcp_start", c.dhcp_start);
        start_restore_defaults();
        EXPECT_EQ(nvram_safe_get("dhcp_start"), c.after) << c.dhcp_start;
    }

    // The part of clkfreq before the comma is copied to overclocking while that key is unset, so
    // "533,266" gives 533.
    nvram_set("clkfreq", "533,266");
    nvram_unset("overclocking");
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("overclocking"), "533");
    // By now overclocking exists, so a different clkfreq no longer changes it.
    nvram_set("clkfreq", "400,200");
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("overclocking"), "533");

    // Leftover keys that a boot removes whatever they hold, also when nothing is reset.
    nvram_set("shutdown", "1");
    nvram_set("flash_active", "1");
    nvram_set("ipv6_get_dns", "x");
    start_restore_defaults();
    for (const char *gone : {"shutdown", "flash_active", "ipv6_get_dns"})
        EXPECT_FALSE(nvram_exists(gone)) << gone;
}

TEST(RestoreDefaults, MemoryDefaultsOnlyWhenUnset) {
    populate();
    // A value chosen by the user must win over the one worked out from the memory size.
    nvram_set("sshd_rw", "1000");
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("sshd_rw"), "1000");
    EXPECT_EQ(nvram_safe_get("ip_conntrack_tcp_timeouts"), "3600");
    // The limit depends on the memory of the machine running the test, so any of the three steps
    // is accepted.
    std::string max = nvram_safe_get("ip_conntrack_max");
    EXPECT_TRUE(max == "65536" || max == "32768" || max == "4096") << max;
}

TEST(RestoreDefaults, BoardProperty) {
    // The board file has to exist before the start, which reads the property from it and sets
    // portprio_support to 0.
    write_text("/etc/qz_board", "nowboot=1\n", 0644);
    populate();
    start_restore_defaults();
    EXPECT_EQ(nvram_safe_get("portprio_support"), "0");
}

TEST(RestoreDefaults, EmptyStoreBootsTwiceAlike) {
    // A first boot from an empty store, then a second boot: the second
    // migrates nothing and changes nothing.
    start_nvram();
    start_restore_defaults();
    // Copied before the second boot, because that boot works on the same store.
    std::map<std::string, std::string> first = store_map();
    EXPECT_EQ(first["nvram_ver"], "10");
    start_nvram();
    start_restore_defaults();
    std::map<std::string, std::string> second = store_map();
    for (const char *k : {"block_multicast", "portvlanlist", "wifi_display", "vlans"})
        EXPECT_FALSE(second.count(k)) << k;
    // Limited to the factory table's keys; any other key in the store may differ between the two
    // boots.
    for (const auto &[k, v] : factory_map())
        EXPECT_EQ(second[k], first[k]) << k;
}

TEST(Defaults, LeavesExactlyTheFactoryTable) {
    populate();
    // Runs the real command in its own process, so its exit status and message are checked along
    // with its effect on the store.
    run_result r = run_capture({"/sbin/service", "defaults", "start"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "restore nvram to defaults\n");
    // Equality of the whole maps: the user's keys have to be gone and nothing may be added. This
    // differs from restore_defaults, which also fills in board and memory values.
    EXPECT_EQ(store_map(), factory_map());
    EXPECT_TRUE(f_exists(committed));
}
