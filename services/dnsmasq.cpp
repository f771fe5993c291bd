// The DNS and DHCP server: one dnsmasq for the LAN and the extra pools.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/unique_fd.h"
#include "platform/utils.h"
#include "services/dnsmasq.h"

namespace {

// The lease script only hands over to the program: it passes its arguments on
// quoted and evaluates nothing (they hold host names the clients chose).
void install_lease_script() {
    write_file_atomic(lease_script, std::string("#!/bin/sh\nexec ") + lease_program + " \"$@\"\n",
                      0700);
}

// The lease file goes to flash when asked for and it can be opened there.
bool flash_leases() {
    if (!jffs_mounted() || !nvram_matchi("dhcpd_usejffs", 1)) return false;
    return can_append("/jffs/dnsmasq.leases");
}

} // namespace

void stop_dnsmasq() {
    if (stop_process("dnsmasq", "daemon")) remove_file("/tmp/resolv.dnsmasq");
}

void start_dnsmasq() {
    if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
        nvram_seti("dnsmasq_enable", 1);
        nvram_async_commit();
    }
    if (!nvram_matchi("dnsmasq_enable", 1)) {
        stop_dnsmasq();
        return;
    }
    const bool static_changed = nvram_state_change("static_leases") != 0;
    update_timezone();
    if (!write_dnsmasq_conf(static_changed, flash_leases())) return;

    dns_to_resolv();
    install_lease_script();
    const std::string conf = getdefaultconfig("dnsmasq", "dnsmasq.conf");
    log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", conf);
}

void start_dns_clear_resolv() {
    stop_process("dnsmasq", "daemon");
    if (write_file_atomic("/tmp/resolv.conf", " ") != 0) perror("/tmp/resolv.conf");
}

void restart_dnsmasq() {
    stop_dnsmasq();
    start_dnsmasq();
}
int restart_dns_main(int, char **) {
    restart_dnsmasq();
    return 0;
}
void stop_dns_clear_resolv() {}
