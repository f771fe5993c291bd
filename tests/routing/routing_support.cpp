/*
 * Runs programs and turns what they print, log or leave in sysfs into strings and lists of lines
 * that the routing tests compare whole. Kernel state is read afresh through ip or sysfs at each
 * call, so a result is a snapshot of that moment. The calls the service made come from the trace
 * instead, and for ip and iptables record_ip_calls has to run first. Log checks go through
 * settled_log, because a message may arrive after the program that sent it has ended.
 */
#include "routing/routing_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "network/lan_wan_support.h"

namespace routing_test {

namespace {

// Spaces go from both ends but newlines from the end alone, so a sysfs value "1\n" becomes "1".
// Text of nothing but spaces and newlines gives an empty string.
std::string trimmed(std::string text) {
    size_t end = text.find_last_not_of(" \n");
    text.erase(end == std::string::npos ? 0 : end + 1);
    size_t begin = text.find_first_not_of(' ');
    return begin == std::string::npos ? "" : text.substr(begin);
}

std::vector<std::string> trimmed_lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!trimmed(line).empty()) out.push_back(trimmed(line));
    return out;
}

} // namespace

run_result service(const std::string &name, const std::string &op,
                   const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env) {
    std::vector<std::string> argv = {"/sbin/service", name, op};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, env);
}

void add_veth_pair(const std::string &name, const std::string &peer, const std::string &address) {
    run_result r = run_capture({"ip", "link", "add", name, "type", "veth", "peer", "name", peer});
    // ASSERT_EQ in a helper leaves just this function; the calling test goes on with the failure
    // recorded.
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    run_capture({"ip", "link", "set", name, "up"});
    run_capture({"ip", "link", "set", peer, "up"});
    if (!address.empty()) run_capture({"ip", "addr", "add", address, "dev", name});
}

std::vector<std::string> routes_all() {
    std::vector<std::string> out;
    for (const std::string &line :
         trimmed_lines(run_capture({"ip", "-4", "route", "show", "table", "all"}).out))
        if (line.find(" table local ") == std::string::npos) out.push_back(line);
    return out;
}

std::vector<std::string> user_rules() {
    std::vector<std::string> out;
    // The default rules are matched as whole lines, tab included, so a rule that also looks up
    // main but has another priority or selector is kept.
    for (const std::string &line : trimmed_lines(run_capture({"ip", "-4", "rule"}).out))
        if (line != "0:\tfrom all lookup local" && line != "32766:\tfrom all lookup main" &&
            line != "32767:\tfrom all lookup default")
            out.push_back(line);
    return out;
}

bool contains(const std::vector<std::string> &lines, const std::string &line) {
    return count_of(lines, line) > 0;
}

size_t count_of(const std::vector<std::string> &lines, const std::string &line) {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

std::vector<std::string> calls(const std::string &program, const std::string &words) {
    return calls_of(program + " " + words);
}

void record_ip_calls() {
    record_calls("ip", "/usr/sbin/ip");
    record_calls("iptables", "/usr/sbin/iptables");
}

std::string settled_log() {
    static int markers = 0;
    // The number makes each marker new: an earlier "settled 1" cannot satisfy the wait for
    // "settled 2", which would then return before the latest messages are in.
    const std::string marker = "settled " + std::to_string(++markers);
    qz_loginfo("routing_test", "%s", marker.c_str());
    EXPECT_TRUE(wait_log_contains(marker)) << marker;
    return sandbox_log();
}

std::string bridge_value(const std::string &bridge, const std::string &attribute) {
    return trimmed(read_text("/sys/class/net/" + bridge + "/bridge/" + attribute));
}

std::string port_value(const std::string &port, const std::string &attribute) {
    return trimmed(read_text("/sys/class/net/" + port + "/brport/" + attribute));
}

bool is_port_of(const std::string &port, const std::string &bridge) {
    return is_bridged_in(port, bridge);
}

} // namespace routing_test
