// First step of a boot: kernel file systems, the RAM-backed /tmp, device
// nodes, run-time directories, hot-plug and the default queueing discipline.
// Every step is attempted whatever became of the ones before.
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "boot/boot.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"

namespace {

void progress(const char *line) {
    fputs(line, stderr);
}

// Module and qdisc name for the "svqos_aqd" choice; sfq for anything else.
struct qdisc_choice {
    const char *aqd;
    const char *module;
};
constexpr qdisc_choice qdiscs[] = {
    {"codel", "sch_codel"},
    {"fq_codel", "sch_fq_codel"},
    {"pie", "sch_pie"},
};

void set_default_qdisc() {
    std::string aqd = nvram_safe_get("svqos_aqd");
    const char *module = "sch_sfq";
    const char *qdisc = "sfq";
    for (const qdisc_choice &q : qdiscs) {
        if (aqd == q.aqd) {
            module = q.module;
            qdisc = q.aqd;
        }
    }
    insmod(module);
    writeprocsysnet("core/default_qdisc", qdisc);
    if (nvram_match("tcp_congestion_control", "bbr"))
        writeprocsysnet("core/default_qdisc", "fq_codel");
}

void load_crash_log() {
    int oops = getMTD("oops");
    if (oops > 0)
        sysprintf("insmod mtdoops mtddev=%d", oops);
    else if (nvram_match("mtdoops", "1"))
        sysprintf("insmod mtdoops mtddev=%s", shell_quote(nvram_safe_get("mtdoops_dev")).c_str());
}

} // namespace

void start_devinit() {
    remove_file("/etc/nvram/.lock");

    mount_fs("proc", "/proc", "proc");
    mount_fs("sysfs", "/sys", "sysfs");
    mount_fs("debugfs", "/sys/kernel/debug", "debugfs");
    mount_fs("ramfs", "/tmp", "ramfs");

    qz_system("echo >/proc/sys/kernel/hotplug");
    qz_system("mount -t tmpfs -o size=512K none /dev");

    make_char_device("/dev/console", 5, 1);
    make_char_device("/dev/null", 1, 3);
    make_dir("/dev/pts", 0700);
    make_char_device("/dev/nvram", 229, 0);
    make_char_device("/dev/watchdog", 10, 130);

    mount_fs("devpts", "/dev/pts", "devpts");
    mount_fs("usbfs", "/proc/bus/usb", "usbfs");

    make_dir("/tmp/www", 0700);
    remove_file("/tmp/nvram/.lock");
    make_dir("/tmp/nvram", 0700);
    for (const char *dir : {"/tmp/var", "/tmp/services", "/tmp/eap_identities", "/var/lock",
                            "/var/lock/subsys", "/var/log", "/var/run", "/var/tmp"})
        make_dir(dir, 01777); // shared, with no replacing of another's files

    progress("starting hotplug\n");
    qz_system("/etc/hotplug2.startup");

    set_default_qdisc();
    load_crash_log();

    progress("done\n");
}
