// The ordered start and stop of the whole system, and the login banner.
#include <string>
#include <sys/stat.h>

#include "boot/boot.h"
#include "firewall/firewall.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "services/aux_daemons.h"
#include "services/chilli.h"
#include "services/management.h"
#include "services/portals.h"
#include "wireless/wireless.h"

namespace {

void write_login_banner() {
    // "alternate_name" wins whenever it exists, also when it is empty.
    std::string board = nvram_exists("alternate_name") ? nvram_safe_get("alternate_name")
                                                       : nvram_safe_get("QZ_BOARD");
    write_file_atomic("/tmp/loginprompt",
                      nvram_safe_get("router_name") + "\n" + "Board: " + board + "\n" +
                          "Copyright (C) the QZ firmware developers. All rights reserved.\n"
                          "Authorised access only.\n\n");
}

} // namespace

// start_nvram and start_restore_defaults come before the steps that depend on settings, such as
// start_mkfiles, which builds the accounts from http_passwd, and the banner with its router and
// board names.
void start_post_sysinit() {
    const int brand = getRouterBrand();
    // Cleared on every boot so that a "1" kept from the last run is not taken for this one.
    nvram_set("ntp_done", "0");
    led_control(0, 0);
    for (int led : {8, 9, 1, 6, 11, 12, 13, 4, 3, 7, 16, 17, 18})
        led_control(led, 1);
    run_step("start_nvram", start_nvram);
    if (brand == 23318 || brand == 18199) nvram_set("vlan2hwname", "et0");
    run_step("start_restore_defaults", start_restore_defaults);
    set_ip_forward('1');
    run_step("set_tcp_congestion", set_tcp_congestion);
    // An empty setting gives 1500, and the kernel counts this in hundredths of a second, so the
    // writeback of dirty pages wakes every 15 seconds.
    std::string writeback = nvram_safe_get("vm.dirty_writeback_centisecs");
    writeprocsys("vm/dirty_writeback_centisecs", writeback.empty() ? "1500" : writeback);
    static constexpr step system_files[] = {
        {"start_mkfiles", start_mkfiles},
        {"start_hostname", start_hostname},
        {"stop_httpd", stop_httpd},
    };
    run_steps(system_files);
    write_login_banner();
}

void start_init_start() {
    run_step("set_tcp_congestion", set_tcp_congestion);
    nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds"));
    // start_setup_vlans runs twice, before the bridges and the LAN come up and again after them,
    // so it must tolerate being repeated.
    static constexpr step network_base[] = {
        {"start_syslog", start_syslog},           {"start_ipv6", start_ipv6},
        {"start_resetbutton", start_resetbutton}, {"start_setup_vlans", start_setup_vlans},
        {"start_bridging", start_bridging},       {"start_lan", start_lan},
        {"start_setup_vlans", start_setup_vlans}, {"start_bonding", start_bonding},
        {"start_stabridge", start_stabridge},     {"start_vlantagging", start_vlantagging},
        {"start_bridgesif", start_bridgesif},
    };
    run_steps(network_base);
    eval_va("startservices");
    // Set once the LAN side and the services have been started but before the WAN, so a "1" here
    // says nothing about the WAN link.
    nvram_seti("sysup", 1);
    static constexpr step wan[] = {
        {"start_wan_boot", start_wan_boot},
        {"start_ttraff", start_ttraff},
    };
    run_steps(wan);
    // Both settings must be 1 to keep the radio off after a boot; any other combination switches
    // it on.
    if (nvram_matchi("radiooff_button", 1) && nvram_matchi("radiooff_boot_off", 1)) {
        run_step("start_radio_off", start_radio_off);
        for (int led : {16, 17, 18})
            led_control(led, 1);
    } else {
        run_step("start_radio_on", start_radio_on);
    }
    static constexpr step portals[] = {
        {"start_radio_timer", start_radio_timer},
        {"start_chilli", start_chilli},
        {"start_wifidog", start_wifidog},
        {"start_httpd", start_httpd},
    };
    run_steps(portals);
    led_control(1, 1);
    static constexpr step resetbutton[] = {
        {"stop_resetbutton", stop_resetbutton},
        {"start_resetbutton", start_resetbutton},
    };
    run_steps(resetbutton);
    // Reached only when all the steps above have returned, so a boot that hangs in one of them
    // leaves the count of failures alone.
    start_reset_bootfails(); // the boot has succeeded
    eval_va("startservice_f", "modules_wait");
}

// Runs the start scripts in a fixed order: the rcS files, the ".startup" user scripts, then
// through start_run_rc_startup the rc_startup setting and last the S** scripts of /opt/etc/init.d.
void start_modules_wait() {
    for (const char *rcs :
         {"/etc/init.d/rcS", "/opt/etc/init.d/rcS", "/jffs/etc/init.d/rcS", "/mmc/etc/init.d/rcS"})
        if (f_exists(rcs)) eval_va(rcs);
    start_modules();
    if (!nvram_empty("rc_custom")) {
        // Left for the administrator; not run here.
        write_file_atomic("/tmp/.rc_custom", nvram_safe_get("rc_custom"), 0700);
    }
    start_run_rc_startup();
}

// Services stop first, then the WAN, then the bridges and the LAN. start_run_rc_shutdown is last,
// so the administrator's shutdown scripts run after the network has been taken down and cannot
// count on it.
void start_init_stop() {
    killall("udhcpc", 9); // no DHCP client may reconfigure the WAN while it goes down
    eval_va("stopservices");
    static constexpr step teardown[] = {
        {"stop_radio_timer", stop_radio_timer},
        {"stop_ttraff", stop_ttraff},
        {"stop_wan", stop_wan},
        {"stop_stabridge", stop_stabridge},
        {"stop_bridging", stop_bridging},
        {"stop_bonding", stop_bonding},
        {"stop_bridgesif", stop_bridgesif},
        {"stop_vlantagging", stop_vlantagging},
        {"stop_lan", stop_lan},
        {"stop_resetbutton", stop_resetbutton},
        {"stop_ipv6", stop_ipv6},
        {"start_run_rc_shutdown", start_run_rc_shutdown},
    };
    run_steps(teardown);
}

void start_init_restart() {
    nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds"));
}
