/*
 * Prepares the sandbox for the IPv6 tests and reports what the code under test did there. Settings
 * go into nvram, links are made with the real ip command, and the daemons' verdicts come from
 * running their binaries through run_capture. A verdict is an empty string on acceptance, so a
 * test compares with "" and a failure prints the daemon's own words. Launches are read back from
 * the sandbox's trace.
 */
#include "ipv6/ipv6_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

#include "platform/nvram.h"

namespace ipv6_test {

void apply(const settings &pairs) {
    for (const auto &[key, value] : pairs) {
        if (value == "<unset>")
            nvram_unset(key);
        else
            nvram_set(key, value);
    }
}

void make_links() {
    run_result r =
        run_capture({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "isp0"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run_capture({"ip", "link", "add", "br0", "address", "02:00:00:00:00:01", "type", "bridge"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"ixp0", "isp0", "br0"})
        run_capture({"ip", "link", "set", name, "up"});
}

namespace {

// A daemon that keeps running past one second has parsed its file.
std::string foreground_verdict(const std::vector<std::string> &argv) {
    // Debian's daemons keep their DUID here.
    mkdir("/var/lib/dhcpv6", 0755);
    // timeout stops the daemon after one second and then exits with 124 itself.
    std::vector<std::string> timed = {"timeout", "1"};
    timed.insert(timed.end(), argv.begin(), argv.end());
    run_result r = run_capture(timed);
    // Any other status means the daemon ended by itself, which counts as a refusal even when the
    // status is 0.
    return r.status == 124 ? "" : "status " + std::to_string(r.status) + ": " + r.err;
}

} // namespace

std::string radvd_refuses(const std::string &path) {
    run_result r = run_capture({"/usr/sbin/radvd", "--configtest", "-C", path});
    return r.status == 0 ? "" : r.err;
}

std::string dhcp6c_refuses(const std::string &path, const std::string &ifname) {
    return foreground_verdict({"/usr/sbin/dhcp6c", "-f", "-c", path, ifname});
}

std::string dhcp6s_refuses(const std::string &path, const std::string &ifname) {
    return foreground_verdict({"/usr/sbin/dhcp6s", "-f", "-c", path, ifname});
}

std::vector<std::string> global_addresses(const std::string &ifname) {
    // With -o each address is on a line of its own, where the word after inet6 is the address with
    // its length.
    std::istringstream in(
        run_capture({"ip", "-6", "-o", "addr", "show", "dev", ifname, "scope", "global"}).out);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        for (std::string w; words >> w;)
            if (w == "inet6" && words >> w) out.push_back(w);
    }
    return out;
}

std::vector<std::string> call_args_of(const std::string &name, size_t at_least) {
    std::vector<std::string> out;
    // 50 rounds of 100 ms make the 5 s. Each round reads the whole trace again, so the list is
    // emptied first. When time runs out the shorter list is returned, and the caller's comparison
    // fails instead of hanging.
    for (int tries = 0; tries < 50; ++tries) {
        out.clear();
        for (const std::string &line : sandbox_trace())
            if (line.rfind(name + " ", 0) == 0) out.push_back(line.substr(name.size() + 1));
        if (out.size() >= at_least) break;
        usleep(100000);
    }
    return out;
}

} // namespace ipv6_test
