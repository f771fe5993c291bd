// The hotspot captive portal: the daemon "chilli" in the plain mode (servers
// and walled garden from the settings) or tied to the hotspot provider.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"
#include "platform/utils.h"
#include "services/chilli.h"
#include "services/management.h"

namespace {

const char *const tag = "chilli";

// The provider mode switched the portal on itself, and has been switched off since.
bool provider_switched_off() {
    // A chilli_def_enable of "0" is the mark this relies on. A plain start unsets it, so a portal
    // the user enabled is not switched off here.
    return nvram_matchi("chilli_enable", 1) && nvram_match("chilli_def_enable", "0") &&
           !nvram_matchi("hotss_enable", 1);
}

// Persistent storage is mounted at /jffs.
bool persistent_storage() {
    return (nvram_matchi("usb_enable", 1) && nvram_matchi("usb_storage", 1) &&
            nvram_matchi("usb_automnt", 1) && nvram_match("usb_mntpoint", "jffs")) ||
           nvram_matchi("jffs_mounted", 1);
}

// Without log_enable the level counts as 0 and neither target logs. Level 1 gives logdrop with
// ACCEPT; from level 2 on both are the logging ones.
chilli_context read_context() {
    chilli_context c;
    c.plain_iface = !nvram_matchi("hotss_enable", 1) && nvram_matchi("chilli_enable", 1);
    c.provider_iface = nvram_matchi("hotss_enable", 1) && nvram_matchi("chilli_enable", 1);
    c.persistent = persistent_storage();
    const int level = nvram_matchi("log_enable", 1) ? nvram_geti("log_level") : 0;
    c.drop_target = level <= 0 ? "DROP" : "logdrop";
    c.accept_target = level <= 1 ? "ACCEPT" : "logaccept";
    return c;
}

void default_interface(const char *key) {
    if (nvram_empty(key)) nvram_set(key, get_wdev());
}

// A daemon still running with the other mode's file would only reread that
// file on a reload: it is stopped, and the other file goes.
void drop_other_mode(bool provider) {
    const char *other = provider ? chilli_plain_conf : chilli_provider_conf;
    if (!f_exists(other)) return;
    // The stop makes the reload in launch find no daemon with the old file, so that a new one is
    // started with the right one.
    stop_process("chilli", "daemon");
    remove_file(other);
}

void launch(bool provider) {
    // The configuration has to be written by now: a successful reload ends the function, and the
    // daemon goes on with the command line it has.
    if (reload_process("chilli") == 0) return;
    const char *conf = provider ? chilli_provider_conf : chilli_plain_conf;
    // Set before the daemon is run, which inherits it from this process.
    setenv("CHILLISTATEDIR", chilli_statedir, 1);
    if (make_private_dir(chilli_statedir, 0700) != 0)
        qz_loginfo(tag, "cannot make %s", chilli_statedir);
    const std::string statedir = std::string("--statedir=") + chilli_statedir;
    const std::string pidfile = std::string("--pidfile=") + chilli_statedir + "/chilli.pid";
    qz_logstart("chillispot", eval_va("chilli", statedir, pidfile, "-c", conf));
    if (provider) qz_logstart(chilli_provider.log_tag, 0);
}

} // namespace

void stop_chilli() {
    // When stop_process reports false, nothing is removed and the files stay as they are.
    if (!stop_process("chilli", "daemon")) return;
    for (const char *file : {chilli_plain_conf, chilli_provider_conf, chilli_ipup, chilli_ipdown})
        remove_file(file);
    eval_va("rm", "-rf", chilli_statedir);
}

// Handles the cases that switch the portal off first, then prepares the directory, scripts and
// configuration of one mode, and launches last.
void start_chilli() {
    // This has to precede the next test, which chilli_enable, still 1 here, would pass.
    if (provider_switched_off()) {
        nvram_unset("chilli_def_enable");
        nvram_seti("chilli_enable", 0);
        stop_chilli();
        return;
    }
    if (!nvram_matchi("chilli_enable", 1) && !nvram_matchi("hotss_enable", 1)) {
        nvram_unset("chilli_def_enable");
        stop_chilli();
        return;
    }
    insmod("tun");
    default_interface("chilli_interface");
    default_interface("hotss_interface");
    // Read after the default interfaces are set but before preconfigure_provider, so that the
    // context shows the settings as they were before it.
    const chilli_context c = read_context();
    if (make_private_dir(chilli_dir, 0700) != 0) {
        qz_loginfo(tag, "cannot make %s, not started", chilli_dir);
        return;
    }
    const bool provider = nvram_matchi("hotss_enable", 1);
    drop_other_mode(provider);
    if (write_chilli_scripts(c) && c.persistent) make_connection_scripts();

    if (provider) {
        // Cron is down while the provider's settings, registration and configuration are made; no
        // path between the two steps returns early, so it is started again.
        run_step("stop_cron", stop_cron);
        preconfigure_provider();
        // A key of exactly 12 characters counts as registered; with any other length each start
        // tries to register again.
        if (nvram_safe_get("hotss_remotekey").size() != 12) register_with_provider();
        write_provider_conf(c);
        run_step("start_cron", start_cron);
    } else {
        nvram_unset("chilli_def_enable");
        // The plain configuration is written only once the users file has been.
        if (write_plain_users()) write_plain_conf(c);
    }
    launch(provider);
}

void restart_chilli() {
    // No stop is needed first, as launch reloads a running daemon and starts one otherwise.
    start_chilli();
}
