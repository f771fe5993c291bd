// Switching restriction rules at run time: `filter add|del <n>` from the cron
// lines, and `filtersync`, which brings every timed rule in line with the
// clock. Each switch keeps /tmp/.rule and lan2wan in step under the lock.
#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "platform/nvram.h"
#include "platform/validate.h"

#include <cstdio>

namespace {

// The rule number of a command line: 1 to 20, else 0.
int rule_number(const char *text) {
    const std::optional<uint64_t> n = parse_unsigned(text, restriction_rules);
    return n ? static_cast<int>(*n) : 0;
}

// The rules whose time window says otherwise than tod<n>_enabled.
bool needs_change(int state, int n) {
    const bool enabled = nvram_nmatch("1", "tod%d_enabled", n);
    return (state == 0 && enabled) || (state == 2 && !enabled);
}

} // namespace

int set_rule_state(int state, int n) {
    std::string text;
    if (!read_file_limited(rule_state_path, 100, text)) return -1;
    text = text.substr(0, text.find('\n'));
    std::vector<int> values;
    for (const std::string &token : split_words(text, ',')) {
        if (token[0] != '0' && token[0] != '1') break;
        values.push_back(token[0] - '0');
    }
    if (n < 1 || static_cast<size_t>(n) > values.size()) return -1;
    int before = 0;
    for (int i = 0; i + 1 < n; ++i)
        before += values[static_cast<size_t>(i)];
    values[static_cast<size_t>(n - 1)] = state ? 1 : 0;
    std::string out;
    for (int v : values)
        out += v ? "1," : "0,";
    write_file_atomic(rule_state_path, out, 0644);
    return before;
}

void apply_restriction(bool add, int n) {
    lock_firewall();
    const int before = set_rule_state(add ? 1 : 0, n);
    if (before >= 0) {
        const std::string chain = strprintf("grp_%d", n);
        eval_va_silence("iptables", "-D", "lan2wan", "-j", chain);
        // A jump that belongs among fewer jumps than the file counts (the
        // chain was loaded without some) is appended instead.
        if (add && eval_va_silence("iptables", "-I", "lan2wan", std::to_string(before + 1), "-j",
                                   chain) != 0) {
            qz_loginfo("filter", "lan2wan holds fewer jumps than %s counts; %s appended",
                       rule_state_path, chain.c_str());
            eval_va_silence("iptables", "-A", "lan2wan", "-j", chain);
        }
    }
    unlock_firewall();
}

int filter_main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: filter [add|del] number\n", stderr);
        return -1;
    }
    const int n = rule_number(argv[2]);
    if (n < 1) return 0;
    const std::string verb = argv[1];
    if (verb == "add")
        apply_restriction(true, n);
    else if (verb == "del")
        apply_restriction(false, n);
    return 0;
}

int filtersync_main(int, char **) {
    if (!f_exists(rule_state_path)) return 0;
    const tod_clock clock = read_tod_clock();
    int states[restriction_rules + 1] = {};
    bool change = false;
    for (int n = 1; n <= restriction_rules; ++n) {
        states[n] = tod_state(clock, n);
        change = change || needs_change(states[n], n);
    }
    const bool fast_path = !nvram_match("sfe", "0");
    if (change && fast_path) stop_sfe();
    for (int n = 1; n <= restriction_rules; ++n) {
        if (!needs_change(states[n], n)) continue;
        const std::string key = strprintf("tod%d_enabled", n);
        if (states[n] == 0) {
            nvram_unset(key);
            apply_restriction(false, n);
        } else {
            nvram_set(key, "1");
            apply_restriction(true, n);
        }
    }
    if (change && fast_path) start_sfe();
    return 0;
}
