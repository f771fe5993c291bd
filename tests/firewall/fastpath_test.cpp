// The fast path and the conntrack and congestion-control tunings. Module
// tools are stand-ins (this machine loads no module); /proc/ctf, which only
// the accelerators' kernels have, is handed to the program by strace; the
// connection manager's debugfs entries and an older kernel's switches are
// files on a tmpfs mounted over their directories; the conntrack and
// congestion values reach this network namespace's kernel for real.
#include <gtest/gtest.h>

#include "firewall/firewall.h"
#include "fw_support.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

namespace {

std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

// Runs `service sfe <op>` with its opening of /proc/ctf answered by a file
// of the test; what it wrote there ("" when it did not write it).
std::string run_sfe(const char *op) {
    write_text("/tmp/ctf", "", 0644);
    const run_result r = run_capture(
        {"sh", "-c",
         std::string("strace -o /dev/null -P /proc/ctf -e trace=openat -e inject=openat:retval=9 "
                     "/sbin/service sfe ") +
             op + " 9>>/tmp/ctf"});
    EXPECT_NE(r.status, 127) << r.err;
    return read_text("/tmp/ctf");
}

const char *const ecm_entries[] = {"/sys/kernel/debug/ecm/front_end_ipv4_stop",
                                   "/sys/kernel/debug/ecm/front_end_ipv6_stop",
                                   "/sys/kernel/debug/ecm/ecm_db/defunct_all"};

// The connection manager's entries as files of a tmpfs; each "" again.
void fake_ecm_entries() {
    static bool mounted = false;
    if (!mounted) {
        ASSERT_EQ(run_capture({"mount", "-t", "tmpfs", "none", "/sys/kernel/debug"}).status, 0);
        mounted = true;
    }
    for (const char *path : ecm_entries)
        write_text(path, "", 0644);
}

std::string ecm_writes() {
    std::string out;
    for (const char *path : ecm_entries)
        out += read_text(path).empty() ? "-" : read_text(path);
    return out;
}

const std::vector<std::string> unload_shortcut = {"rmmod fast-classifier", "rmmod shortcut-fe-ipv6",
                                                  "rmmod shortcut-fe"};
const std::vector<std::string> unload_ecm = {"rmmod ecm", "rmmod hyfi-bridging",
                                             "rmmod qca-nss-sfe"};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const std::vector<std::string> &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace

TEST(FastPath, EnginesBySetting) {
    struct row {
        const char *sfe;
        std::vector<std::string> calls;
        const char *ctf;
        const char *ecm; // the clean-up writes, "-" for none
        const char *tag; // "" for no log line
        const char *log;
    };
    const std::vector<std::string> ecm3 = {"insmod qca-nss-sfe", "insmod hyfi-bridging",
                                           "insmod ecm front_end_selection="};
    auto ecm_start = [&](const char *selection) {
        std::vector<std::string> calls = concat({unload_shortcut, ecm3});
        calls.back() += selection;
        return calls;
    };
    const row rows[] = {
        {"0", concat({unload_shortcut, unload_ecm}), "0", "111", "", ""},
        {"", concat({unload_shortcut, unload_ecm}), "0", "111", "", ""},
        {"6", concat({unload_shortcut, unload_ecm}), "0", "111", "", ""},
        {"1",
         concat({{"modprobe ipv6", "insmod shortcut-fe", "insmod shortcut-fe-ipv6",
                  "insmod fast-classifier"},
                 unload_ecm}),
         "0", "111", "sfe", "shortcut (SFE) forwarding engine successfully started"},
        {"2", concat({unload_shortcut, unload_ecm}), "1", "111", "ctf",
         "fast path (CTF) forwarding successfully started"},
        {"3", ecm_start("1"), "0", "---", "ecm-nss",
         "Enhanced Connection Manager (ECM) forwarding engine successfully started"},
        {"4", ecm_start("2"), "0", "---", "ecm-nss",
         "shortcut (NSS-SFE) forwarding engine successfully started"},
        {"5", ecm_start("4"), "0", "---", "ecm-nss",
         "Enhanced Connection Manager (ECM+NSS-SFE) forwarding engine successfully started"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string("sfe=") + r.sfe);
        nvram_set("sfe", r.sfe);
        fake_ecm_entries();
        run_capture({"sh", "-c", ": >/qz/log"});
        clear_trace();
        EXPECT_EQ(run_sfe("start"), r.ctf);
        EXPECT_EQ(sandbox_trace(), r.calls);
        EXPECT_EQ(ecm_writes(), r.ecm);
        const std::string log = sandbox_log();
        if (*r.tag) {
            EXPECT_TRUE(wait_log_contains(std::string(" ") + r.tag + "[")) << log;
            EXPECT_TRUE(wait_log_contains(r.log)) << log;
        } else {
            EXPECT_EQ(log.find("successfully started"), std::string::npos) << log;
        }
    }
}

TEST(FastPath, StopUnloadsEveryEngine) {
    nvram_set("sfe", "3");
    fake_ecm_entries();
    clear_trace();
    EXPECT_EQ(run_sfe("stop"), "0");
    EXPECT_EQ(sandbox_trace(), concat({unload_shortcut, unload_ecm}));
    EXPECT_EQ(ecm_writes(), "111");
    EXPECT_TRUE(wait_log_contains("shortcut forwarding engine successfully stopped"));
}

TEST(Conntrack, LimitsAndTimeouts) {
    const std::string tcp = "/proc/sys/net/netfilter/nf_conntrack_tcp_timeout_established";
    const std::string udp = "/proc/sys/net/netfilter/nf_conntrack_udp_timeout";
    ASSERT_TRUE(f_exists(tcp));
    set_all({{"ip_conntrack_max", "16384"},
             {"ip_conntrack_tcp_timeouts", "1800"},
             {"ip_conntrack_udp_timeouts", "90"}});
    start_conntrack();
    EXPECT_EQ(trim(read_text(tcp)), "1800");
    EXPECT_EQ(trim(read_text(udp)), "90");
    // Unset keys: the defaults, written and stored.
    nvram_unset("ip_conntrack_tcp_timeouts");
    nvram_unset("ip_conntrack_udp_timeouts");
    start_conntrack();
    EXPECT_EQ(trim(read_text(tcp)), "3600");
    EXPECT_EQ(trim(read_text(udp)), "180");
    EXPECT_EQ(nvram_safe_get("ip_conntrack_tcp_timeouts"), "3600");
    // A value that is no number is left out; the kernel keeps its own.
    set_all({{"ip_conntrack_tcp_timeouts", "1800\n"}, {"ip_conntrack_udp_timeouts", "-5"}});
    start_conntrack();
    EXPECT_EQ(trim(read_text(tcp)), "3600");
    EXPECT_EQ(trim(read_text(udp)), "180");
    EXPECT_TRUE(wait_log_contains("ip_conntrack_tcp_timeouts: entry \"1800?\" left out"));
    EXPECT_TRUE(wait_log_contains("ip_conntrack_udp_timeouts: entry \"-5\" left out"));
}

TEST(Conntrack, CongestionControlOnThisKernel) {
    const std::string path = "/proc/sys/net/ipv4/tcp_congestion_control";
    for (const char *choice : {"reno", "bbr"}) {
        nvram_set("tcp_congestion_control", choice);
        set_tcp_congestion();
        EXPECT_EQ(trim(read_text(path)), choice);
    }
    nvram_set("tcp_congestion_control", "reno;x");
    set_tcp_congestion();
    EXPECT_EQ(trim(read_text(path)), "bbr");
    EXPECT_TRUE(wait_log_contains("tcp_congestion_control: entry \"reno;x\" left out"));
    // Unset: the default is stored, and only the algorithm's name is written
    // (no switch of the older kernels).
    nvram_unset("tcp_congestion_control");
    set_tcp_congestion();
    EXPECT_EQ(nvram_safe_get("tcp_congestion_control"), "westwood");
    EXPECT_FALSE(f_exists("/proc/sys/net/ipv4/tcp_westwood"));
}

TEST(Conntrack, CongestionControlOnAnOlderKernel) {
    // An older kernel's switches, without the list of available algorithms.
    ASSERT_EQ(run_capture({"mount", "-t", "tmpfs", "none", "/proc/sys/net/ipv4"}).status, 0);
    const char *const names[] = {"tcp_westwood", "tcp_vegas_cong_avoid", "tcp_bic",
                                 "tcp_vegas_alpha", "tcp_vegas_beta"};
    struct row {
        const char *choice; // nullptr: unset
        const char *alpha;
        const char *expected; // the five files in the order of `names`
    };
    const row rows[] = {
        {"westwood", nullptr, "1 0 0 3 3"},
        {"bic", nullptr, "0 0 1 3 3"},
        {"vegas", "5", "0 1 0 5 3"},
        {nullptr, nullptr, "0 1 0 3 3"}, // compared without a default
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.choice ? r.choice : "unset");
        for (const char *n : names)
            write_text(std::string("/proc/sys/net/ipv4/") + n, "", 0644);
        nvram_unset("net.ipv4.vegas_alpha");
        if (r.alpha) nvram_set("net.ipv4.vegas_alpha", r.alpha);
        if (r.choice)
            nvram_set("tcp_congestion_control", r.choice);
        else
            nvram_unset("tcp_congestion_control");
        set_tcp_congestion();
        std::string got;
        for (const char *n : names)
            got += (got.empty() ? "" : " ") + read_text(std::string("/proc/sys/net/ipv4/") + n);
        EXPECT_EQ(got, r.expected);
        EXPECT_FALSE(nvram_exists("tcp_congestion_control") && !r.choice);
    }
}
