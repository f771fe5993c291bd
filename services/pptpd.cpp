// The PPTP server: pptpd and the pppd it runs for each client.
#include "services/pptpd.h"

#include <cstdio>
#include <cstring>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/ppp_server.h"
#include "services/pptpd_files.h"

void start_pptpd() {
    // Only an explicit switch opens a dial-in server.
    if (!nvram_matchi("pptpd_enable", 1)) return;
    stop_pptpd();
    insmod("gre pptp");
    make_dir("/jffs/etc", 0700);
    make_dir(pptpd_saved_dir, 0700);
    if (peer_db_persistent()) fetch_peer_db("pptpd", pptpd_saved_peer_db, pptpd_peer_db);
    if (make_private_dir(pptpd_dir, 0744) != 0) {
        qz_loginfo("pptpd", "%s cannot be made, not started", pptpd_dir);
        return;
    }
    write_pptpd_options();
    write_pptpd_radius();
    write_pptpd_conf();
    write_pptpd_scripts();
    write_pptpd_secrets();
    // The module set is the PPP links' own; started as a service of its own.
    eval_va("startservice", "pppmodules", "-f");
    log_eval_va("pptpd", "-c", "/tmp/pptpd/pptpd.conf", "-o", "/tmp/pptpd/options.pptpd");
}

void stop_pptpd() {
    stop_process("pptpd", "pptp server");
    stop_process("bcrelay", "pptp broadcast relay");
    remove_file(pptpd_connected);
    // Tested here, not remembered from a start: a stop of its own saves too.
    if (peer_db_persistent()) {
        make_dir("/jffs/etc", 0700);
        make_dir(pptpd_saved_dir, 0700);
        save_peer_db("pptpd", pptpd_peer_db, pptpd_saved_peer_db);
    }
    qz_loginfo("pptpd", "daemon successfully stopped");
}

namespace {

int usage() {
    fputs("usage: poptop [start|stop|restart]\n", stderr);
    return 22;
}

} // namespace

int pptpd_main(int argc, char **argv) {
    if (argc < 2) return usage();
    const char *word = argv[1];
    // The session scripts' own words, before the loose matches below.
    if (strcmp(word, "ip-up") == 0) return pptpd_session_up(argc, argv);
    if (strcmp(word, "ip-down") == 0) return pptpd_session_down(argc, argv);
    if (strstr(word, "restart")) {
        stop_pptpd();
        start_pptpd();
    } else if (strstr(word, "start")) {
        start_pptpd();
    } else if (strstr(word, "stop")) {
        stop_pptpd();
    } else {
        return usage();
    }
    return 0;
}
