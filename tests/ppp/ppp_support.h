// Shared by the PPP tests: pppd's and xl2tpd's own parsers as the judges of
// generated files, the hooks called as pppd calls them, and file facts.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace ppp_test {

// Debian's pppd over a copy of `options`, `dryrun nodetach` with `extra`
// options after it. Set aside, because Debian's build lacks them or this
// kernel cannot serve them: "mppe required,stateless" and MPPC, the PPPoE
// plug-in and its options; "pty true" is added when the file names no
// device. Exit status 2 is an option error; 0 or 4 means parsed.
run_result pppd_dryrun(const std::string &options, const std::vector<std::string> &extra = {});
// Parsed without error or warning.
bool pppd_accepts(const std::string &options, const std::vector<std::string> &extra = {});
// pppd's own reading of `option` in the file (its `dump` line without the
// comment), "" when it does not appear.
std::string pppd_reads(const std::string &options, const std::string &option,
                       const std::vector<std::string> &extra = {});

// Debian's xl2tpd over `conf` for 2 s in a network namespace of its own:
// true when it came up listening, false when it refused the file (its
// output in `why`).
bool xl2tpd_accepts(const std::string &conf, std::string &why);

// `/tmp/ppp/ip-up` or `ip-down` (links to /sbin/rc, as pppd runs them) with
// exactly `env` as the environment (PATH added) and `args` after argv[0].
run_result ppp_hook(const std::string &hook, const std::vector<std::string> &args,
                    const std::vector<std::string> &env);
// pppd's six hook arguments for `ifname`.
std::vector<std::string> hook_args(const std::string &ifname, const std::string &local,
                                   const std::string &remote);

// The IPv4 routes, one per line as `ip -4 route show` prints them.
std::string routes();
// A ppp0 veth (peer ppp0p up) addressed as pppd leaves a link before its
// hook runs: `local` with the point-to-point peer `remote`.
void make_ppp_link(const std::string &local, const std::string &remote);

// Waits up to 3 s for `text` in the system log past its first `from` bytes.
bool wait_log_since(size_t from, const std::string &text);

// From now on iptables-restore loads the firewall's rule file without the
// rules this kernel lacks (TRIGGER, IMQ, webstr, layer7, ipp2p, the
// destination-MAC match), which would make it refuse the whole table.
void load_rules_this_kernel_has();

} // namespace ppp_test
