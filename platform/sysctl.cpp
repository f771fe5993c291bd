// The kernel tunables a router owner may set. Each is kept in the settings
// under its sysctl name ("net.ipv4.tcp_fin_timeout"), applied at every
// firewall build (sysctl_config) and forgotten by sysctl_cleanup.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/sysctl.h"

namespace {

// One row ties a settings key to the kernel file its value goes to. Key and path are written out
// separately and nothing compares them, so a new row needs both spelled to agree: "vm.swappiness"
// goes with "/proc/sys/vm" and "swappiness".
struct tunable {
    // The full path without a trailing slash, because apply_sysctl_value puts the slash in before
    // the name.
    const char *directory; // under /proc/sys
    // Values are stored under this exact text. After a change to it, a value kept under the old
    // key is neither applied nor forgotten.
    const char *key;       // settings key
    // Not unique by itself: rp_filter stands under both conf/all and conf/default, so it takes
    // directory and name together to pick out a file.
    const char *name;      // file in the directory
};

// Rows are visited from top to bottom, for applying and for cleaning up alike, so one new row is
// enough to cover both. Dropping a row also ends the clean-up of its key, and a value already
// stored stays in the settings.
constexpr tunable tunables[] = {
    // net.ipv4: TCP behaviour, ICMP, ports and TTL
    {"/proc/sys/net/ipv4", "net.ipv4.icmp_echo_ignore_all", "icmp_echo_ignore_all"},
    {"/proc/sys/net/ipv4", "net.ipv4.icmp_echo_ignore_broadcasts", "icmp_echo_ignore_broadcasts"},
    {"/proc/sys/net/ipv4", "net.ipv4.icmp_ignore_bogus_error_responses",
     "icmp_ignore_bogus_error_responses"},
    {"/proc/sys/net/ipv4", "net.ipv4.icmp_ratelimit", "icmp_ratelimit"},
    {"/proc/sys/net/ipv4", "net.ipv4.ip_default_ttl", "ip_default_ttl"},
    {"/proc/sys/net/ipv4", "net.ipv4.ip_local_port_range", "ip_local_port_range"},
    {"/proc/sys/net/ipv4", "net.ipv4.ip_no_pmtu_disc", "ip_no_pmtu_disc"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_ecn", "tcp_ecn"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_fin_timeout", "tcp_fin_timeout"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_keepalive_intvl", "tcp_keepalive_intvl"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_keepalive_probes", "tcp_keepalive_probes"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_keepalive_time", "tcp_keepalive_time"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_max_syn_backlog", "tcp_max_syn_backlog"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_mtu_probing", "tcp_mtu_probing"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_retries1", "tcp_retries1"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_retries2", "tcp_retries2"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_rfc1337", "tcp_rfc1337"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_rmem", "tcp_rmem"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_sack", "tcp_sack"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_syn_retries", "tcp_syn_retries"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_synack_retries", "tcp_synack_retries"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_syncookies", "tcp_syncookies"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_timestamps", "tcp_timestamps"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_tw_reuse", "tcp_tw_reuse"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_window_scaling", "tcp_window_scaling"},
    {"/proc/sys/net/ipv4", "net.ipv4.tcp_wmem", "tcp_wmem"},
    // net.ipv4.conf: per-interface defaults
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.accept_redirects", "accept_redirects"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.accept_source_route", "accept_source_route"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.arp_announce", "arp_announce"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.arp_ignore", "arp_ignore"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.log_martians", "log_martians"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.rp_filter", "rp_filter"},
    {"/proc/sys/net/ipv4/conf/all", "net.ipv4.conf.all.send_redirects", "send_redirects"},
    {"/proc/sys/net/ipv4/conf/default", "net.ipv4.conf.default.accept_redirects",
     "accept_redirects"},
    {"/proc/sys/net/ipv4/conf/default", "net.ipv4.conf.default.arp_announce", "arp_announce"},
    {"/proc/sys/net/ipv4/conf/default", "net.ipv4.conf.default.arp_ignore", "arp_ignore"},
    {"/proc/sys/net/ipv4/conf/default", "net.ipv4.conf.default.rp_filter", "rp_filter"},
    {"/proc/sys/net/ipv4/conf/default", "net.ipv4.conf.default.send_redirects", "send_redirects"},
    // net.ipv4.neigh: the ARP table
    {"/proc/sys/net/ipv4/neigh/default", "net.ipv4.neigh.default.gc_interval", "gc_interval"},
    {"/proc/sys/net/ipv4/neigh/default", "net.ipv4.neigh.default.gc_stale_time", "gc_stale_time"},
    {"/proc/sys/net/ipv4/neigh/default", "net.ipv4.neigh.default.gc_thresh1", "gc_thresh1"},
    {"/proc/sys/net/ipv4/neigh/default", "net.ipv4.neigh.default.gc_thresh2", "gc_thresh2"},
    {"/proc/sys/net/ipv4/neigh/default", "net.ipv4.neigh.default.gc_thresh3", "gc_thresh3"},
    // net.core: socket buffers and the receive backlog
    {"/proc/sys/net/core", "net.core.dev_weight", "dev_weight"},
    {"/proc/sys/net/core", "net.core.netdev_budget", "netdev_budget"},
    {"/proc/sys/net/core", "net.core.netdev_max_backlog", "netdev_max_backlog"},
    {"/proc/sys/net/core", "net.core.optmem_max", "optmem_max"},
    {"/proc/sys/net/core", "net.core.rmem_default", "rmem_default"},
    {"/proc/sys/net/core", "net.core.rmem_max", "rmem_max"},
    {"/proc/sys/net/core", "net.core.somaxconn", "somaxconn"},
    {"/proc/sys/net/core", "net.core.wmem_default", "wmem_default"},
    {"/proc/sys/net/core", "net.core.wmem_max", "wmem_max"},
    // net.netfilter: connection tracking
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_acct", "nf_conntrack_acct"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_checksum", "nf_conntrack_checksum"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_expect_max", "nf_conntrack_expect_max"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_generic_timeout",
     "nf_conntrack_generic_timeout"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_helper", "nf_conntrack_helper"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_icmp_timeout",
     "nf_conntrack_icmp_timeout"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_be_liberal",
     "nf_conntrack_tcp_be_liberal"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_loose", "nf_conntrack_tcp_loose"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_close_wait",
     "nf_conntrack_tcp_timeout_close_wait"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_established",
     "nf_conntrack_tcp_timeout_established"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_fin_wait",
     "nf_conntrack_tcp_timeout_fin_wait"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_syn_recv",
     "nf_conntrack_tcp_timeout_syn_recv"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_syn_sent",
     "nf_conntrack_tcp_timeout_syn_sent"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_tcp_timeout_time_wait",
     "nf_conntrack_tcp_timeout_time_wait"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_udp_timeout",
     "nf_conntrack_udp_timeout"},
    {"/proc/sys/net/netfilter", "net.netfilter.nf_conntrack_udp_timeout_stream",
     "nf_conntrack_udp_timeout_stream"},
    // vm: memory pressure and write-back
    {"/proc/sys/vm", "vm.dirty_background_ratio", "dirty_background_ratio"},
    {"/proc/sys/vm", "vm.dirty_expire_centisecs", "dirty_expire_centisecs"},
    {"/proc/sys/vm", "vm.dirty_ratio", "dirty_ratio"},
    {"/proc/sys/vm", "vm.dirty_writeback_centisecs", "dirty_writeback_centisecs"},
    {"/proc/sys/vm", "vm.min_free_kbytes", "min_free_kbytes"},
    {"/proc/sys/vm", "vm.overcommit_memory", "overcommit_memory"},
    {"/proc/sys/vm", "vm.overcommit_ratio", "overcommit_ratio"},
    {"/proc/sys/vm", "vm.page-cluster", "page-cluster"},
    {"/proc/sys/vm", "vm.panic_on_oom", "panic_on_oom"},
    {"/proc/sys/vm", "vm.swappiness", "swappiness"},
    {"/proc/sys/vm", "vm.vfs_cache_pressure", "vfs_cache_pressure"},
};

} // namespace

// Only walks the table; what happens to a row is up to the callback. It is called directly for
// each row, so it must not be null, and as it returns nothing, a row that could not be applied
// does not stop the ones after it.
void sysctl_apply(int mode, sysctl_callback callback) {
    // The mode is handed on unread. The texts passed are string literals, so a callback may keep
    // the pointers after it returns.
    for (const tunable &t : tunables)
        callback(t.directory, t.key, t.name, "", mode);
}

// Handles one row and has the exact signature of sysctl_callback, so it can be passed to
// sysctl_apply. For example, with "30" stored under "net.ipv4.tcp_fin_timeout", mode 0 writes "30"
// to /proc/sys/net/ipv4/tcp_fin_timeout, and mode 1 removes the stored "30" without touching that
// file.
void apply_sysctl_value(const char *directory, const char *key, const char *name,
                        const char *unused, int mode) {
    (void)unused;
    // Tested before the mode, so a null directory also keeps the key from being forgotten. No row
    // of the table has one; this matters only to a direct caller.
    if (directory == nullptr) return;
    // Any mode other than 0 cleans up, not just 1.
    if (mode != 0) {
        nvram_unset(key);
        // Returning here keeps clean-up away from /proc: the running kernel goes on with the value
        // it has.
        return;
    }
    std::string value = nvram_safe_get(key);
    // An unset or empty setting leaves the kernel's present value alone. Emptying a setting
    // therefore does not undo a value written by an earlier run.
    if (value.empty()) return;
    // The first operand has to be a std::string, since two C strings cannot be joined with +.
    std::string path = std::string(directory) + "/" + name;
    // Paths are kept to 127 characters. The longest in the table,
    // nf_conntrack_tcp_timeout_established under /proc/sys/net/netfilter, has 23 + 1 + 36 = 60, so
    // none of them is cut. A longer one would lose the end of its file name, which is worth
    // checking before adding deep directories.
    if (path.size() > 127) path.resize(127);
    // The value goes over as one text, which matters for the files that take several numbers, such
    // as tcp_rmem with three and ip_local_port_range with two.
    writeproc(path, value); // as it is, without a newline; a failed open is ignored
}
