// The DNS and DHCP server: one dnsmasq for the LAN and the extra pools.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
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

constexpr const char generated_conf[] = "/tmp/dnsmasq.conf";
// What the running daemon read at its start (dnsmasq_inputs), written once it
// was started.
constexpr const char started_inputs[] = "/tmp/.dnsmasq_inputs";

// The configuration of a start, once the switches say the server runs;
// nothing when it is off (it is stopped then).
std::optional<std::string> dnsmasq_config() {
    if (nvram_match("lan_proto", "dhcp") && nvram_matchi("dnsmasq_enable", 0)) {
        nvram_seti("dnsmasq_enable", 1);
        nvram_async_commit();
    }
    if (!nvram_matchi("dnsmasq_enable", 1)) {
        stop_dnsmasq();
        return std::nullopt;
    }
    const bool static_changed = nvram_state_change("static_leases") != 0;
    update_timezone();
    return dnsmasq_conf_text(static_changed, flash_leases());
}

// What dnsmasq reads when it starts with `conf` (which holds `text` when it
// is the generated file): that file and the hosts files. The server list is
// not among them: the daemon follows /tmp/resolv.dnsmasq by itself.
std::string dnsmasq_inputs(const std::string &conf, const std::string &text) {
    std::string in = conf + "\n" + (conf == generated_conf ? text : read_file(conf));
    for (const char *hosts : {"/etc/hosts", "/tmp/hosts"})
        in += std::string("\n--- ") + hosts + "\n" + read_file(hosts);
    return in;
}

// Writes what a start writes; the configuration the daemon is to be given, or
// nothing when it could not be written.
std::optional<std::string> write_dnsmasq_files(const std::string &text) {
    if (!write_dnsmasq_conf(text)) return std::nullopt;
    dns_to_resolv();
    install_lease_script();
    return getdefaultconfig("dnsmasq", "dnsmasq.conf");
}

void launch_dnsmasq(const std::string &conf, const std::string &text) {
    log_eval_va("dnsmasq", "-u", "root", "-g", "root", "-C", conf);
    write_file_atomic(started_inputs, dnsmasq_inputs(conf, text), 0600);
}

} // namespace

void stop_dnsmasq() {
    if (stop_process("dnsmasq", "daemon")) remove_file("/tmp/resolv.dnsmasq");
}

void start_dnsmasq() {
    const std::optional<std::string> text = dnsmasq_config();
    if (!text) return;
    if (const std::optional<std::string> conf = write_dnsmasq_files(*text))
        launch_dnsmasq(*conf, *text);
}

void restart_dnsmasq_on_change() {
    const std::optional<std::string> text = dnsmasq_config();
    if (!text) return;
    const bool same = pidof("dnsmasq") != -1 &&
                      read_own_file(started_inputs) ==
                          dnsmasq_inputs(getdefaultconfig("dnsmasq", "dnsmasq.conf"), *text);
    if (!same) stop_dnsmasq();
    const std::optional<std::string> conf = write_dnsmasq_files(*text);
    if (conf && !same) launch_dnsmasq(*conf, *text);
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
