// The boot-failure counter: boots that never finish init_start are counted,
// and the fifth one resets the settings and reboots.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

namespace {

constexpr int reset_after = 5;
constexpr int after_reset = 6;
constexpr size_t max_lan_value = 31;

const char *factory_value(const char *key) {
    const nvram_tuple *table = load_defaults();
    const char *value = nullptr;
    for (const nvram_tuple *t = table; t && t->name; t++)
        if (strcmp(t->name, key) == 0) {
            value = t->value;
            break;
        }
    free_defaults(table);
    return value;
}

void reset_and_reboot() {
    qz_loginfo("init", "boot failed %d times, do reset and reboot", reset_after);
    const char *lan_keys[] = {"lan_ipaddr", "lan_netmask", "lan_gateway"};
    std::string lan_values[3];
    for (int i = 0; i < 3; i++)
        lan_values[i] = nvram_safe_get(lan_keys[i]).substr(0, max_lan_value);
    const int open = nvram_geti("boot_fail_open");
    const int keepip = nvram_geti("boot_fail_keepip");

    nvram_clear();
    nvram_seti("boot_last_fail", after_reset);
    nvram_seti("boot_fails", after_reset);
    // Without a router name the next boot's defaults would wipe the store once
    // more, taking the count and the kept values with it.
    if (const char *name = factory_value("router_name")) nvram_set("router_name", name);
    if (open == 0) {
        for (int i = 0; i < 4; i++)
            nvram_nset("disabled", "wlan%d_net_mode", i);
        for (int i = 0; i < 4; i++)
            nvram_nset("disabled", "wl%d_net_mode", i);
    }
    if (keepip != 0)
        for (int i = 0; i < 3; i++)
            nvram_set(lan_keys[i], lan_values[i]);
    nvram_commit();
    signal_process(1, SIGTERM); // init reboots the device
    sleep(20);
}

} // namespace

void start_check_bootfails() {
    if (nvram_match("no_bootfails", "1")) return;
    // A negative count (a hand-edited store) is no failed boot.
    const int n = std::max(0, nvram_geti("boot_fails"));
    if (n == 0) {
        qz_loginfo("init", "no previous bootfails detected! (all ok)");
        nvram_seti("boot_fails", 1);
        nvram_async_commit();
        return;
    }
    if (n < reset_after) {
        qz_loginfo("init", "boot failed %d times, will reset after 5 attempts", n);
        if (n + 1 != reset_after) {
            nvram_seti("boot_last_fail", n + 1);
            nvram_seti("boot_fails", n + 1);
            nvram_async_commit();
            return;
        }
    } else if (n > reset_after) {
        qz_loginfo("init", "boot still failed after reset. hopeless. do not alter count anymore");
        return;
    }
    reset_and_reboot();
}

void start_reset_bootfails() {
    if (nvram_geti("boot_fails") == 0) return;
    nvram_seti("boot_fails", 0);
    nvram_async_commit();
}
