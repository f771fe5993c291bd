#include "platform/daemon.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/nvram.h"
#include "platform/shutils.h"

int stop_process(const char *name, const char *description) {
    if (nvram_matchi("console_debug", 1)) qz_loginfo(name, "%s trying to stop", description);
    if (pidof(name) <= 0) return 0;
    killall(name, SIGTERM);
    for (int count = 21; pidof(name) > 0 && --count > 0;)
        usleep(100000);
    if (pidof(name) > 0) {
        qz_loginfo(name, "%s hanging, send SIGKILL", description);
        killall(name, SIGKILL);
        // It cannot refuse that, but it has to be gone, and the sockets it
        // holds with it, before a new one can take its place.
        for (int count = 11; pidof(name) > 0 && --count > 0;)
            usleep(100000);
    }
    qz_loginfo(name, "%s successfully stopped", description);
    return 1;
}

int reload_process(const char *name) {
    int pid = pidof(name);
    if (pid <= 0) return -1;
    kill(pid, SIGHUP);
    qz_loginfo(name, "config reloaded");
    return 0;
}

void create_rc_file(const char *key) {
    std::string value = nvram_safe_get(key);
    if (value.empty()) return;
    char path[100];
    qz_snprintf(path, sizeof(path), "/tmp/.%s", key);
    std::string script;
    if (value.size() < 3 || value.compare(0, 2, "#!") != 0) script = "#!/bin/sh\n";
    for (char c : value)
        if (c != '\r') script += c;
    // Replaced whole with its mode, so a link planted at the path is never
    // followed, not even by a chmod.
    write_file_atomic(path, script, 0700);
}

void start_with_snapshot(const char *keys, void (*start)()) {
    start();
    nvram_states(keys);
}

bool start_if_changed(const char *keys, void (*start)()) {
    if (!nvram_states(keys)) return false;
    start_with_snapshot(keys, start);
    return true;
}
