// The QoS tests' router: the firewall baseline, the IMQ side standing in,
// the programs whose calls are read back, and the kernel's view of a class
// tree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fw_support.h"

// The devices the imq module makes on the device: ifb devices of the same
// names here, so the trees built on them can be read back (this kernel has
// no IMQ target: nothing is diverted to them).
void imq_devices();
// Shaping on in WAN mode: uplink 2000, downlink 8000 kbit/s, HTB, sfq leaves.
void qos_settings();
// The baseline router with shaping on and tc, iptables and ip6tables recorded.
void qos_baseline();

// From now on `name` on PATH runs the real program and then records the
// call with its exit status and error output (recorded_calls).
void record_calls(const std::string &name);
struct recorded_call {
    std::string line; // as in the trace: name and arguments joined by blanks
    int status = 0;
    std::string err;
};
std::vector<recorded_call> recorded_calls();
// Forgets the trace and the recorded calls.
void clear_recorded();
// The recorded calls of `program` whose line contains `needle`.
std::vector<std::string> calls_with(const std::string &program, const std::string &needle);

// Standard output of a command that must succeed.
std::string output_of(const std::vector<std::string> &argv);

// One class as `tc class show` reads it back.
struct tc_class {
    std::string kind, parent, rate, ceil, prio;
    bool operator==(const tc_class &) const = default;
};
std::map<std::string, tc_class> tc_classes(const std::string &dev);
// The root qdisc's kind and handle ("htb 1:"), "" when the device has none
// of its own.
std::string tc_root(const std::string &dev);
// The filters as "<protocol> pref <n> flowid <class>", sorted; the mark a
// u32 filter matches is not shown by this kernel (see the trace instead).
std::vector<std::string> tc_filters(const std::string &dev);

// `iptables -t mangle -S <chain>` (or ip6tables) without the "-N" line.
std::vector<std::string> mangle_rules(const char *program, const std::string &chain);
// Rules of the mangle table (-A lines), all chains.
int mangle_rule_count(const char *program);
