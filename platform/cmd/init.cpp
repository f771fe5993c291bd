// init: the device's first process. It boots the system through the
// dispatcher, one process per step, then only reaps children until a shutdown
// request (SIGTERM, SIGINT or SIGUSR1) makes it stop the system and end.
// Run as any other process it behaves the same, and as a child subreaper it
// still collects the daemons its steps leave behind.
#include "platform/cmd/commands.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/cmd/run_service.h"

namespace {

volatile sig_atomic_t shutdown_request = 0;

void on_shutdown(int sig) {
    shutdown_request = sig;
}
void on_child(int) {} // only wakes the idle loop; the reaping is done there

void handle(int sig, void (*handler)(int)) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART; // a step's wait carries on through our signals
    sigaction(sig, &sa, nullptr);
}

void reap_children() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

void run_step(const char *name) {
    fprintf(stderr, "init: %s\n", name);
    run_service(name, "start", false);
}

} // namespace

int init_main(int, char **) {
    const bool first_process = getpid() == 1;
    if (first_process) {
        if (!getenv("PATH")) setenv("PATH", "/sbin:/usr/sbin:/bin:/usr/bin", 1);
    } else {
        prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    handle(SIGTERM, on_shutdown);
    handle(SIGINT, on_shutdown);
    handle(SIGUSR1, on_shutdown);
    handle(SIGCHLD, on_child);

    // check_bootfails counts this boot before init_start clears the count.
    for (const char *name :
         {"devinit", "sysinit", "post_sysinit", "check_bootfails", "init_start"}) {
        if (shutdown_request) break;
        run_step(name);
    }
    if (!shutdown_request) fputs("init: system is up\n", stderr);

    // Signals stay blocked except inside sigsuspend, so none is lost between
    // the test and the wait.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGCHLD})
        sigaddset(&blocked, sig);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    while (!shutdown_request) {
        reap_children();
        if (!shutdown_request) sigsuspend(&previous);
    }
    reap_children();
    sigprocmask(SIG_SETMASK, &previous, nullptr); // the stop's children get a clean mask

    run_step("init_stop");
    reap_children();
    fputs("init: system is down\n", stderr);
    if (first_process) {
        // The first process may not end: restart the device (SIGUSR1 halts it).
        sync();
        reboot(shutdown_request == SIGUSR1 ? RB_HALT_SYSTEM : RB_AUTOBOOT);
        for (;;)
            pause();
    }
    return 0;
}
