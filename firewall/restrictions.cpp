// The access-restriction step of the FORWARD builder: the lan2wan jumps of
// the rules active now, /tmp/.rule, the cron lines of the timed rules, and
// every rule's chains.
#include "firewall/restrictions.h"
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"

#include <set>

namespace {

std::set<std::string, std::less<>> queued_modules;

// Decides which rules are active now; writes /tmp/.rule and /tmp/crontab.
// False when either file cannot be written: then no rule is applied.
bool record_rule_states(const tod_clock &clock, std::vector<int> &jumps) {
    std::string states, cron;
    for (int n = 1; n <= restriction_rules; ++n) {
        int state = 0;
        if (!fw_nget("filter_rule%d", n).empty()) {
            const std::string key = strprintf("filter_tod%d", n);
            const std::string tod = fw_get(key);
            tod_window w;
            switch (parse_tod(tod, w)) {
            case tod_kind::none:
                jumps.push_back(n);
                break;
            case tod_kind::always:
                jumps.push_back(n);
                state = 1;
                break;
            case tod_kind::timed:
                cron += tod_cron_lines(w, n);
                if (window_open(clock, w)) {
                    jumps.push_back(n);
                    state = 1;
                }
                break;
            case tod_kind::bad:
                fw_left_out(key, tod, "invalid time window; the rule stays off");
                break;
            }
        }
        states += state ? "1," : "0,";
    }
    if (write_file_atomic(rule_state_path, states, 0644) != 0 ||
        write_file_atomic(restriction_crontab_path, cron, 0644) != 0) {
        qz_loginfo("firewall", "cannot write %s or %s; access restrictions not applied",
                   rule_state_path, restriction_crontab_path);
        return false;
    }
    // Without the job file the timed rules would switch only at builds; the
    // rules themselves still hold.
    if (make_private_dir("/tmp/cron.d", 0700) != 0 ||
        write_file_atomic(restriction_cron_job_path, cron, 0644) != 0)
        qz_loginfo("firewall", "cannot write %s; timed rules switch only at firewall builds",
                   restriction_cron_job_path);
    return true;
}

// The rule's input interfaces: none for all ("Any" or empty).
std::vector<std::string> rule_interfaces(int n, const std::string &value) {
    std::vector<std::string> out;
    if (value == "Any") return out;
    for (const std::string &x : split_words(value)) {
        if (x.size() > 31) continue;
        if (valid_ifname(x))
            out.push_back(x);
        else
            fw_left_out(strprintf("filter_rule%d", n), x, "invalid interface name");
    }
    return out;
}

void fill_rule_chains(const std::string &lan_prefix, int n, telemetry_use &telemetry) {
    const std::string rule = fw_nget("filter_rule%d", n);
    if (rule.empty()) return;
    const std::string interfaces_value = find_match_pattern(40, rule, "$IF:");
    const std::string stat = find_match_pattern(15, rule, "$STAT:");
    std::string target;
    if (stat == "1")
        target = drop_target;
    else if (stat == "2")
        target = strprintf("advgrp_%d", n);
    else
        return;
    const std::vector<std::string> interfaces = rule_interfaces(n, interfaces_value);
    if (!fw_nget("filter_mac_grp%d", n).empty()) queue_restriction_modules("ipt_mac xt_mac");
    write_group_mac_rules(n, interfaces, target);
    write_group_ip_rules(lan_prefix, n, interfaces, target);
    write_group_port_rules(n, interfaces, target);
    write_advgrp_rules(n, telemetry);
}

// The DNS server's telemetry switches follow the rules; a key is written
// only when its value changes.
void set_telemetry_keys(const telemetry_use &telemetry) {
    auto set = [](const char *key, const char *value) {
        if (!nvram_match(key, value)) nvram_set(key, value);
    };
    set("dnsmasq_ms_telemetry", telemetry.ms ? "1" : "0");
    set("dnsmasq_ubnt_telemetry", telemetry.ubnt ? "1" : "0");
    if (telemetry.any_service) set("dnsmasq_telemetry", "0");
}

} // namespace

void queue_restriction_modules(std::string_view list) {
    if (queued_modules.contains(list)) return;
    queued_modules.emplace(list);
    fw_queue_modules(list);
}

void write_restrictions(const std::string &lan_prefix) {
    queued_modules.clear();
    const tod_clock clock = read_tod_clock();
    std::vector<int> jumps;
    if (!record_rule_states(clock, jumps)) return;
    for (int n : jumps)
        ipt_append("lan2wan -j grp_%d", n);
    telemetry_use telemetry;
    for (int n = 1; n <= restriction_rules; ++n)
        fill_rule_chains(lan_prefix, n, telemetry);
    set_telemetry_keys(telemetry);
}
