// The administrator's firewall scripts: after each build and again after
// the QoS chains exist.
#include <cstdlib>

#include "firewall/firewall.h"
#include "platform/daemon.h"
#include "platform/shutils.h"
#include "platform/user_scripts.h"

void run_firewall_scripts() {
    run_user_scripts(".firewall");
    create_rc_file("rc_firewall");
    if (f_exists("/tmp/.rc_firewall")) {
        setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin", 1);
        qz_system("/tmp/.rc_firewall");
    }
}
