// devinit, sysinit, the kernel-tunable walk and the board functions they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "boot/boot.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/sysctl.h"
#include "platform/utils.h"
#include "support/sandbox.h"

namespace {

// Compares whole entries, so the arguments must match too: "insmod mtdoops" alone does not find
// "insmod mtdoops mtddev=5". For a match on part of a line there is any_traced_with.
bool traced(const std::vector<std::string> &trace, const std::string &line) {
    return std::find(trace.begin(), trace.end(), line) != trace.end();
}

// The tests use this to prove absence: a fragment such as "mtd erase" rules the command out
// whatever arguments follow it.
bool any_traced_with(const std::vector<std::string> &trace, const std::string &part) {
    for (const std::string &l : trace)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// Position of `line` in the trace, or -1.
long trace_index(const std::vector<std::string> &trace, const std::string &line) {
    // A line traced more than once reports its first position. The -1 for a missing line is lower
    // than any real index, which the ordering loop in StepsAndProgress relies on.
    auto it = std::find(trace.begin(), trace.end(), line);
    return it == trace.end() ? -1 : it - trace.begin();
}

// devinit mounts a RAM file system on /tmp and a new /dev: it runs in a mount
// namespace of its own so that the test's view stays as it is. The settings
// reach it through the committed copy, as on a device at boot.
run_result run_devinit(const std::map<std::string, std::string> &env = {}) {
    // Outside the sandbox nothing is started. The status 125 makes a caller's comparison with 0
    // fail and carries the reason in the error text.
    if (!inside_sandbox()) return {125, "", "not inside the sandbox"};
    nvram_commit();
    // The mounts end with the child's namespace, so results under /tmp or /dev cannot be looked up
    // afterwards. Callers judge by the trace, the exit status or files elsewhere. The variables in
    // `env` go to the child only.
    return run_capture({"unshare", "--mount", "/sbin/service", "devinit", "start"}, env);
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test goes on with the failure recorded.
void mount_tmpfs(const std::string &path) {
    ASSERT_TRUE(inside_sandbox());
    ASSERT_EQ(mount("none", path.c_str(), "tmpfs", 0, nullptr), 0) << path;
}

// sysinit sets the clock and loads drivers: only ever inside the sandbox.
void run_sysinit() {
    // start_sysinit runs inside the test process, so its messages are not collected. Tests that
    // check the progress lines start /sbin/service through run_capture instead.
    ASSERT_TRUE(inside_sandbox());
    start_sysinit();
}

// Collects what is written to core/default_qdisc: the kernel's entry does not
// exist in the sandbox's network namespace, so a FIFO takes its place and
// passes on every byte written, in order (the writes carry no newline, so two
// writes read back joined).
class qdisc_recorder {
  public:
    static constexpr const char *path = "/proc/sys/net/core/default_qdisc";
    qdisc_recorder() {
        // The RAM file system must be mounted first: procfs does not let a program create a file,
        // so mkfifo would fail on the real directory.
        mount_tmpfs("/proc/sys/net/core");
        EXPECT_EQ(mkfifo(path, 0644), 0);
    }
    // Call this before the child that writes is started, and finish() after it has ended. Between
    // the two, written_ belongs to the reader thread and must not be touched from outside. The
    // object can then be started again, as DefaultQdisc does for its rows.
    void start() {
        written_.clear();
        // One descriptor open for reading and writing throughout: a writer's
        // open never finds the FIFO without a reader (a reader that has just
        // seen one writer's end and not yet reopened would give it SIGPIPE).
        fd_ = open(path, O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        reader_ = std::thread([this] {
            std::string end(end_marker);
            char buf[256];
            // Tests the end of all the text so far, not of the last read, because the marker may
            // arrive joined to data or split over two reads. The size check comes first so that
            // the subtraction cannot wrap. A negative fd_ ends the thread at once, so finish() can
            // still join it.
            while (fd_ >= 0 &&
                   (written_.size() < end.size() ||
                    written_.compare(written_.size() - end.size(), end.size(), end) != 0)) {
                ssize_t n = read(fd_, buf, sizeof buf);
                if (n <= 0) break;
                written_.append(buf, static_cast<size_t>(n));
            }
            // Cuts off the marker: "sfqfq_codel<end>" has 16 characters, the marker 5, and the
            // first 11 remain as "sfqfq_codel".
            if (written_.size() >= end.size()) written_.resize(written_.size() - end.size());
        });
    }
    std::string finish() {
        if (fd_ >= 0) {
            // The marker travels through the same FIFO behind the child's bytes. When the reader
            // meets it, the earlier writes have been collected.
            EXPECT_EQ(write(fd_, end_marker, strlen(end_marker)),
                      static_cast<ssize_t>(strlen(end_marker)));
        }
        // The join has to come before the close and before written_ is returned, since the thread
        // uses both the descriptor and the string until it ends.
        reader_.join();
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        return written_;
    }

  private:
    // Because fd_ is itself open for writing, read() never reports end of file on this FIFO. The
    // marker is what ends the stream, so it must be text that no queue discipline name ends with.
    static constexpr const char *end_marker = "<end>";
    std::thread reader_;
    std::string written_;
    int fd_ = -1;
};

// The lines of `err` that are among `expected`, in their order there: the
// tools that fail in the sandbox add messages of their own in between.
std::string progress_of(const std::string &err, const std::string &expected) {
    // Lines are stored with their newline, and the last line of `expected` must have one too: this
    // loop, unlike the one over `err`, does not handle a missing newline.
    std::set<std::string> ours;
    for (size_t pos = 0; pos < expected.size();) {
        size_t end = expected.find('\n', pos);
        ours.insert(expected.substr(pos, end - pos + 1));
        pos = end + 1;
    }
    std::string out;
    for (size_t pos = 0; pos < err.size();) {
        size_t end = err.find('\n', pos);
        // An unfinished last line runs to the end of the text. For "a\nb" the second pass has pos
        // 2 and end 2, takes "b" and sets pos to 3, which ends the loop. Without its newline, such
        // a line matches nothing in the set.
        if (end == std::string::npos) end = err.size() - 1;
        std::string line = err.substr(pos, end - pos + 1);
        // Order and repeats come from `err`, so comparing the result with `expected` also catches
        // a step reported twice or out of turn.
        if (ours.count(line)) out += line;
        pos = end + 1;
    }
    return out;
}

// Holds copies of the strings, so an entry does not depend on how long the walk keeps its own
// buffers.
struct recorded {
    std::string directory, key, name;
    int mode;
};
// Global because the callback has no context argument through which a test could pass its own
// list. Tests clear it before a walk, or entries of an earlier one would remain.
std::vector<recorded> walk;
void record(const char *directory, const char *key, const char *name, const char *, int mode) {
    walk.push_back({directory, key, name, mode});
}

} // namespace

// An unset or unsupported setting, such as "cake", falls back to sfq. With bbr a second write of
// fq_codel follows the first, so the expected text is two names joined: "pie" and "fq_codel" read
// back as "piefq_codel". Only the first name decides which module is loaded.
TEST(Devinit, DefaultQdisc) {
    const struct {
        const char *aqd;
        const char *congestion;
        const char *module;
        const char *written;
    } cases[] = {
        {nullptr, "bbr", "sch_sfq",
         "sfq"
         "fq_codel"},
        {nullptr, "westwood", "sch_sfq", "sfq"},
        {"codel", "cubic", "sch_codel", "codel"},
        {"fq_codel", "", "sch_fq_codel", "fq_codel"},
        {"pie", "", "sch_pie", "pie"},
        {"cake", "", "sch_sfq", "sfq"},
        {"pie", "bbr", "sch_pie",
         "pie"
         "fq_codel"},
    };
    qdisc_recorder qdisc;
    for (const auto &c : cases) {
        // The settings survive from one row to the next, so a row without a value has to remove
        // the key explicitly.
        if (c.aqd)
            nvram_set("svqos_aqd", c.aqd);
        else
            nvram_unset("svqos_aqd");
        nvram_set("tcp_congestion_control", c.congestion);
        clear_trace();
        // The reader has to be in place before devinit runs, because opening a FIFO for writing
        // only blocks until someone has it open for reading.
        qdisc.start();
        run_result r = run_devinit();
        EXPECT_EQ(r.status, 0) << r.err;
        std::string what = std::string(c.aqd ? c.aqd : "unset") + "/" + c.congestion;
        EXPECT_EQ(qdisc.finish(), c.written) << what;
        std::vector<std::string> t = sandbox_trace();
        EXPECT_TRUE(traced(t, std::string("insmod ") + c.module)) << what;
        // With "sch_pie" expected, the other three must be missing from the trace, so the fq_codel
        // written for bbr does not bring in sch_fq_codel.
        for (const char *other : {"sch_sfq", "sch_codel", "sch_fq_codel", "sch_pie"})
            if (std::string(other) != c.module) {
                EXPECT_FALSE(traced(t, std::string("insmod ") + other)) << what;
            }
    }
}

TEST(Devinit, CrashLogModule) {
    nvram_unset("mtdoops");
    clear_trace();
    run_devinit();
    EXPECT_FALSE(any_traced_with(sandbox_trace(), "mtdoops"));

    // The device name is handed over as one word, never run by the shell.
    nvram_set("mtdoops", "1");
    // The trace shows the value unchanged behind "mtddev=". Had a shell split it at the semicolon,
    // the file would appear in /jffs, which stays visible after the child's mounts are gone.
    nvram_set("mtdoops_dev", "2; touch /jffs/owned");
    clear_trace();
    run_devinit();
    EXPECT_TRUE(traced(sandbox_trace(), "insmod mtdoops mtddev=2; touch /jffs/owned"));
    EXPECT_FALSE(f_exists("/jffs/owned"));

    // A crash-log partition in flash wins over the setting (the table lies
    // outside /tmp, which devinit covers).
    write_text("/jffs/mtd", "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n"
                            "mtd5: 00020000 00020000 \"oops\"\n");
    clear_trace();
    // mtdoops_dev still holds the earlier value here, so the missing "mtddev=2" shows that the
    // partition table took precedence. The entry mtd5 named "oops" gives the number 5.
    run_devinit({{"QZ_MTD_TABLE", "/jffs/mtd"}});
    std::vector<std::string> t = sandbox_trace();
    EXPECT_TRUE(traced(t, "insmod mtdoops mtddev=5"));
    EXPECT_FALSE(any_traced_with(t, "mtddev=2"));
}

TEST(Devinit, ProgressLocksAndDirectories) {
    // Plants a leftover lock, which devinit has to remove. /etc/nvram is not covered by its
    // mounts, so the removal can be seen from the test.
    write_text("/etc/nvram/.lock", "", 0644);
    // The directories under /tmp are made in devinit's own RAM file system:
    // look at them from inside.
    run_result r =
        run_capture({"unshare", "--mount", "sh", "-c",
                     "/sbin/service devinit start && cd /tmp && ls -d www nvram var services "
                     "eap_identities && stat -c %a www nvram var"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string progress = "starting hotplug\ndone\n";
    EXPECT_EQ(progress_of(r.err, progress), progress);
    EXPECT_EQ(r.out, "eap_identities\nnvram\nservices\nvar\nwww\n700\n700\n1777\n");
    EXPECT_FALSE(f_exists("/etc/nvram/.lock"));
    for (const char *dir : {"/var/lock/subsys", "/var/log", "/var/run", "/var/tmp"})
        EXPECT_TRUE(f_exists(dir)) << dir;
}

TEST(Sysinit, EepromMacAddresses) {
    // Two ports the kernel really has, so that the addresses can be read back.
    ASSERT_EQ(
        run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "ixp1"}).status,
        0);
    // The board's EEPROM, on a file system of the test's own over the read-only /sys.
    mount_tmpfs("/sys/devices/platform");
    const std::string eeprom = "/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0051/eeprom";
    // The explicit length of 12 is needed because the first byte is zero and would otherwise end
    // the string at once. Bytes 0 to 5 become the first port's address, and bytes 6 to 11 the
    // second's.
    write_text(eeprom, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB", 12), 0644);
    run_sysinit();
    EXPECT_EQ(nvram_safe_get("et0macaddr"), "00:11:22:33:44:55");
    EXPECT_EQ(nvram_safe_get("et0macaddr_safe"), "00:11:22:33:44:55");
    std::string mac;
    ASSERT_TRUE(get_hwaddr("ixp1", mac));
    EXPECT_EQ(mac, "66:77:88:99:AA:BB");
    for (const auto &[k, v] : nvram_getall_pairs())
        EXPECT_NE(v, "66:77:88:99:AA:BB") << k; // the second port's address is not stored
}

TEST(Sysinit, StepsAndProgress) {
    // Runs as a child process so that its stderr can be compared with the progress lines.
    run_result r = run_capture({"/sbin/service", "sysinit", "start"});
    EXPECT_EQ(r.status, 0);
    const std::string progress = "set console loglevel\n"
                                 "try modules for ethernet adapters\n"
                                 "load IXP helper\n"
                                 "load IXP Core Driver\n"
                                 "load IXP Ethernet Driver\n"
                                 "initialize Ethernet\n"
                                 "Load OCF Drivers\n"
                                 "Load Sensor Driver\n"
                                 "Read MAC Addresses from EEPROM\n"
                                 "Detect additional Device capabilities\n"
                                 "Load Hardware Watchdog\n"
                                 "blink led\n"
                                 "Enable Watchdog\n";
    EXPECT_EQ(progress_of(r.err, progress), progress);
    std::vector<std::string> t = sandbox_trace();
    const std::vector<std::string> in_order = {
        "insmod ixp400th",
        "insmod ixp400",
        "insmod ixp400_eth",
        "insmod ocf",
        "insmod cryptodev",
        "insmod ad7418",
        "setmac -f /dev/mtdblock/7 -n 1 -i 0 -r npe_eth0_esa",
        "setmac -f /dev/mtdblock/7 -n 1 -i 1 -r npe_eth1_esa",
        "insmod ixp4xx_wdt",
        "ledtool 4 1",
        "hwclock -s -u",
    };
    // Starting at -1 lets the first line sit at index 0, while a missing line, also -1, still
    // fails the comparison.
    long last = -1;
    for (const std::string &line : in_order) {
        long at = trace_index(t, line);
        EXPECT_GT(at, last) << line;
        // Taking the maximum keeps the bar where it was after a failure, so a missing line does
        // not let later ones pass out of order.
        last = std::max(last, at);
    }
    // These belong to the board variants and to the old settings database, which have tests of
    // their own below. A plain start must not touch them.
    EXPECT_FALSE(any_traced_with(t, "ks8995m"));
    EXPECT_FALSE(any_traced_with(t, "pata_ixp4xx_cf"));
    EXPECT_FALSE(any_traced_with(t, "mtd erase"));
    EXPECT_EQ(nvram_safe_get("intel_eth"), "0");
    EXPECT_EQ(nvram_safe_get("wl0_ifname"), "wlan0");
    EXPECT_EQ(nvram_safe_get("use_crypto"), "0");
}

TEST(Sysinit, BoardVariants) {
    write_text("/etc/qz_board", "type=11018\n", 0644);
    nvram_set("QZ_BOARD", "Gateworks Avila GW2355");
    clear_trace();
    run_sysinit();
    std::vector<std::string> t = sandbox_trace();
    for (const char *m : {"insmod spi-algo-bit", "insmod spi-ixp4xx-gw2355", "insmod ks8995m",
                          "insmod scsi_common", "insmod t10-pi", "insmod pata_ixp4xx_cf"})
        EXPECT_TRUE(traced(t, m)) << m;
    // insmod loads exactly the module it is given and resolves no dependencies, so the order of
    // these lines matters. sd_mod, for one, uses symbols from t10-pi.
    EXPECT_LT(trace_index(t, "insmod scsi_wait_scan"), trace_index(t, "insmod crct10dif_common"));
    EXPECT_LT(trace_index(t, "insmod t10-pi"), trace_index(t, "insmod sd_mod"));

    // The board file still says type 11018. Only the name changes, so the different SPI driver
    // follows from QZ_BOARD.
    nvram_set("QZ_BOARD", "Gateworks Cambria GW2358-4");
    // Without this, the first run's "insmod spi-ixp4xx-gw2355" would still be in the trace and the
    // check for its absence would fail.
    clear_trace();
    run_sysinit();
    t = sandbox_trace();
    EXPECT_TRUE(traced(t, "insmod spi-ixp4xx"));
    EXPECT_FALSE(traced(t, "insmod spi-ixp4xx-gw2355"));
    EXPECT_TRUE(traced(t, "insmod pata_ixp4xx_cf"));
}

TEST(Sysinit, CompexFlashAddresses) {
    ASSERT_EQ(
        run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "ixp1"}).status,
        0);
    write_text("/tmp/mtd", "dev:    size   erasesize  name\nmtd2: 00040000 00020000 \"RedBoot\"\n");
    // Builds a boot loader image of 0x20000 bytes, filled with 0xff. The four bytes at 0x1F800
    // identify the board, and the two six-byte addresses start eight bytes apart, at 0x1F810 and
    // 0x1F818. The table names mtd2 as "RedBoot", hence the path /dev/mtdblock/2.
    std::string redboot(0x20000, '\xff');
    redboot.replace(0x1F800, 4, "\x20\x02\x11\x03");
    redboot.replace(0x1F810, 6, "\x02\xAA\xBB\xCC\xDD\x01");
    redboot.replace(0x1F818, 6, "\x02\xAA\xBB\xCC\xDD\x02");
    write_text("/dev/mtdblock/2", redboot);
    run_result r =
        run_capture({"/sbin/service", "sysinit", "start"}, {{"QZ_MTD_TABLE", "/tmp/mtd"}});
    const std::string progress = "Detect additional Device capabilities\n"
                                 "Compex WP188 detected\n"
                                 "configure IXP0 to 02:AA:BB:CC:DD:01\n"
                                 "configure IXP1 to 02:AA:BB:CC:DD:02\n"
                                 "Load Hardware Watchdog\n";
    EXPECT_EQ(progress_of(r.err, progress), progress);
    EXPECT_EQ(nvram_safe_get("et0macaddr"), "02:AA:BB:CC:DD:01");
    EXPECT_EQ(nvram_safe_get("et0macaddr_safe"), "02:AA:BB:CC:DD:01");
    std::string mac;
    ASSERT_TRUE(get_hwaddr("ixp1", mac));
    EXPECT_EQ(mac, "02:AA:BB:CC:DD:02");

    // Another board's boot loader: nothing more is read from it.
    redboot.replace(0x1F800, 4, "\x20\x02\x11\x04");
    write_text("/dev/mtdblock/2", redboot);
    // The first run left an address ending in 02 on this port. A different known value makes an
    // unwanted write visible.
    ASSERT_EQ(set_hwaddr("ixp1", "02:00:00:00:00:09"), 0);
    r = run_capture({"/sbin/service", "sysinit", "start"}, {{"QZ_MTD_TABLE", "/tmp/mtd"}});
    EXPECT_EQ(r.err.find("Compex"), std::string::npos);
    ASSERT_TRUE(get_hwaddr("ixp1", mac));
    EXPECT_EQ(mac, "02:00:00:00:00:09");
}

TEST(Sysinit, OldSettingsDatabase) {
    // The presence of this file is what leads to the erase. StepsAndProgress covers the opposite
    // case, where no erase is traced.
    write_text("/tmp/nvram/nvram.db", "old", 0644);
    clear_trace();
    run_sysinit();
    EXPECT_TRUE(traced(sandbox_trace(), "mtd erase nvram"));
}

TEST(Sysctl, WalkNamesEveryTunableOnce) {
    walk.clear();
    sysctl_apply(0, record);
    ASSERT_GT(walk.size(), 40u);
    std::set<std::string> keys;
    std::set<std::string> prefixes;
    for (const recorded &r : walk) {
        EXPECT_EQ(r.mode, 0);
        // insert() reports false in `second` when the key is already there, so a tunable visited
        // twice fails here.
        EXPECT_TRUE(keys.insert(r.key).second) << r.key;
        // Has to be an ASSERT: the code below cuts off the first 10 characters, the length of
        // "/proc/sys/", and that is only meaningful if the prefix is there.
        ASSERT_EQ(r.directory.rfind("/proc/sys/", 0), 0u) << r.directory;
        // The key is the sysctl name of the file.
        std::string dotted = r.directory.substr(10) + "/" + r.name;
        std::replace(dotted.begin(), dotted.end(), '/', '.');
        EXPECT_EQ(r.key, dotted);
        // Cuts the key at its second dot: in net.ipv4.tcp_fin_timeout the dots are at 3 and 8,
        // which leaves "net.ipv4". A key with one dot, such as vm.swappiness, stays whole.
        prefixes.insert(r.key.substr(0, r.key.find('.', r.key.find('.') + 1)));
    }
    for (const char *p : {"net.ipv4", "net.core", "net.netfilter"})
        EXPECT_TRUE(prefixes.count(p)) << p;
    EXPECT_TRUE(keys.count("vm.swappiness"));
    walk.clear();
    sysctl_apply(1, record);
    EXPECT_EQ(walk.front().mode, 1);
}

TEST(Sysctl, ConfigWritesStoredValues) {
    nvram_set("net.ipv4.tcp_fin_timeout", "33");
    nvram_set("vm.swappiness", "17");
    nvram_unset("net.ipv4.tcp_keepalive_time");
    // With its key unset, this tunable must keep whatever value it has now, so the value is read
    // first and compared afterwards.
    std::string keepalive = read_text("/proc/sys/net/ipv4/tcp_keepalive_time");
    start_sysctl_config();
    // The kernel adds the newline when this entry is read. The swappiness entry gives back just
    // the bytes written to it.
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/tcp_fin_timeout"), "33\n");
    EXPECT_EQ(read_text("/proc/sys/vm/swappiness"), "17");
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/tcp_keepalive_time"), keepalive);
}

TEST(Sysctl, CallbackEdges) {
    write_text("/tmp/tunable", "old", 0644);
    nvram_set("qz.test", "new");
    // Without a directory there is no path to write, and the call has to return with the file
    // untouched.
    apply_sysctl_value(nullptr, "qz.test", "tunable", "", 0);
    EXPECT_EQ(read_text("/tmp/tunable"), "old");
    apply_sysctl_value("/tmp", "qz.test", "tunable", "", 0);
    EXPECT_EQ(read_text("/tmp/tunable"), "new"); // no newline added
    nvram_set("qz.test", "");
    // An empty value is not written, otherwise the file would lose its text.
    apply_sysctl_value("/tmp", "qz.test", "tunable", "", 0);
    EXPECT_EQ(read_text("/tmp/tunable"), "new");
    apply_sysctl_value("/tmp", "qz.test", "nodir/tunable", "", 0); // open fails quietly
    nvram_set("qz.test", "x");
    // Mode 1 removes the stored key instead of writing it: the file still says "new", not "x".
    apply_sysctl_value("/tmp", "qz.test", "tunable", "", 1);
    EXPECT_FALSE(nvram_exists("qz.test"));
    EXPECT_EQ(read_text("/tmp/tunable"), "new");
}

TEST(Sysctl, CleanupForgetsEveryKey) {
    nvram_set("net.ipv4.tcp_fin_timeout", "33");
    nvram_set("vm.swappiness", "17");
    start_sysctl_config();
    walk.clear();
    // Collects the key names from the walk itself, so the check follows the tunables present on
    // the running kernel rather than a fixed list.
    sysctl_apply(0, record);
    // The ones are stored after start_sysctl_config has run, so they are not applied. That is why
    // tcp_fin_timeout still reads 33 at the end.
    for (const recorded &r : walk)
        nvram_set(r.key, "1");
    nvram_set("unrelated", "kept");
    start_sysctl_cleanup();
    for (const recorded &r : walk)
        EXPECT_FALSE(nvram_exists(r.key)) << r.key;
    EXPECT_EQ(nvram_safe_get("unrelated"), "kept");
    EXPECT_EQ(read_text("/proc/sys/net/ipv4/tcp_fin_timeout"), "33\n"); // left until reboot
}

TEST(Board, TypeFromBoardFile) {
    EXPECT_EQ(getRouterBrand(), 0); // no board file, no network-processor board here
    EXPECT_EQ(check_hw_type(), 0);
    EXPECT_EQ(check_now_boot(), 0);
    write_text("/etc/qz_board", "type=43797\nhwtype=6\nnowboot=1\nname=Test Board\n", 0644);
    EXPECT_EQ(getRouterBrand(), 43797);
    EXPECT_EQ(check_hw_type(), 6);
    EXPECT_EQ(check_now_boot(), 1);
    EXPECT_EQ(nvram_safe_get("QZ_BOARD"), "Test Board");
    // A name that is already set wins over the one in the board file.
    nvram_set("QZ_BOARD", "Mine");
    getRouterBrand();
    EXPECT_EQ(nvram_safe_get("QZ_BOARD"), "Mine");
}

TEST(Board, SmallHelpers) {
    EXPECT_EQ(get_single_ip("10.20.30.40", 0), 10);
    EXPECT_EQ(get_single_ip("10.20.30.40", 3), 40);
    // A missing octet reads as 0, so the result does not tell "10.20" from an address that really
    // has a 0 there.
    EXPECT_EQ(get_single_ip("10.20", 3), 0);
    EXPECT_EQ(get_single_ip("", 0), 0);
    std::string list;
    strspcattach(list, "a");
    strspcattach(list, "b");
    EXPECT_EQ(list, "a b");
    EXPECT_EQ(getMTD("nosuchpartition"), -1);
    write_text("/tmp/mtd", "dev:    size   erasesize  name\nmtd0: 00040000 00020000 \"RedBoot\"\n"
                           "mtd12: 00020000 00020000 \"oops\"\n");
    // getMTD runs in this process, so the variable goes into the test's own environment and is
    // removed again below to keep it from reaching later tests.
    setenv("QZ_MTD_TABLE", "/tmp/mtd", 1);
    EXPECT_EQ(getMTD("RedBoot"), 0);
    // The number comes from the device name, mtd12, not from the position in the table, which
    // would give 1.
    EXPECT_EQ(getMTD("oops"), 12);
    // The name has to match in full: "oop" is only the beginning of "oops" and counts as not
    // found.
    EXPECT_EQ(getMTD("oop"), -1);
    unsetenv("QZ_MTD_TABLE");
    EXPECT_GT(getmemtotal(), 0u);
    EXPECT_LE(getmemfree(), getmemtotal());
}
