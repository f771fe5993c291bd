/*
 * Puts a router's settings and network links in place for the routing and dynamic-DNS tests, and
 * asks the real daemons what they think of a configuration text. Settings go through nvram, so a
 * test fills them before it starts the service that reads them. The two checkers write the text to
 * a file under /tmp, run the daemon's own check on it and return its complaints as a string, where
 * an empty string means accepted.
 */
#include "dynamic_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "platform/nvram.h"

namespace dynamic_test {

void set_all(const settings &values) {
    for (const auto &[key, value] : values)
        nvram_set(key, value);
}

void router_settings(const settings &extra) {
    nvram_clear();
    // The table of defaults ends at an entry whose name is null. It is loaded before the two
    // set_all calls so that the values set there win over it.
    for (const nvram_tuple *t = load_defaults(); t->name; ++t)
        nvram_set(t->name, t->value);
    set_all({{"lan_ifname", "br0"},
             {"lan_ipaddr", "192.168.1.1"},
             {"lan_netmask", "255.255.255.0"},
             {"wan_proto", "dhcp"},
             {"wan_ifname", "ixp0"},
             {"wan_ipaddr", "198.51.100.7"},
             {"wan_netmask", "255.255.255.0"},
             {"wan_gateway", "198.51.100.1"},
             {"wanup", "1"},
             {"router_name", "qzrouter"}});
    // Comes last, so a key in both lists ends with the caller's value: {"wan_proto", "disabled"}
    // replaces "dhcp".
    set_all(extra);
}

void router_links() {
    run_ok({"ip", "link", "add", "br0", "type", "bridge"});
    run_ok({"ip", "addr", "add", "192.168.1.1/24", "dev", "br0"});
    run_ok({"ip", "link", "set", "br0", "up"});
    // The namespace has to exist before the veth pair is made, because the pair's far end, wan0,
    // is created directly inside it.
    run_ok({"ip", "netns", "add", "isp"});
    run_ok({"ip", "link", "add", "ixp0", "type", "veth", "peer", "name", "wan0", "netns", "isp"});
    run_ok({"ip", "addr", "add", "198.51.100.7/24", "dev", "ixp0"});
    run_ok({"ip", "link", "set", "ixp0", "up"});
}

run_result service(const std::vector<std::string> &args,
                   const std::map<std::string, std::string> &env) {
    std::vector<std::string> argv = {"/sbin/service"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv, env);
}

std::string frr_complaints(const std::string &daemon, const std::string &text) {
    // The daemons read their file as the frr user, and open their log files
    // as it too.
    mkdir("/tmp/frr-check", 0755);
    const std::string path = "/tmp/frr-check/" + daemon + ".conf";
    write_text(path, text, 0644);
    // A text with a "log file" line makes the daemon open that file, so all three are prepared
    // whichever daemon is asked.
    for (const char *log : {"zebra", "ospf", "ospf6"}) {
        const std::string file = std::string("/var/log/") + log + ".log";
        write_text(file, "", 0644);
        run_ok({"chown", "frr:frr", file});
    }
    run_result r = run_capture({"/usr/lib/frr/" + daemon, "-C", "-f", path});
    std::string complaints;
    // Both streams are searched. The last test, rfind at position 0, matches only lines that begin
    // with "% ".
    for (const std::string &line : lines_of(r.out + r.err))
        if (line.find("No such command") != std::string::npos ||
            line.find("Config Failed") != std::string::npos ||
            line.find("Unknown command") != std::string::npos ||
            line.find("can't open") != std::string::npos || line.rfind("% ", 0) == 0)
            complaints += line + "\n";
    return complaints;
}

std::string inadyn_complaints(const std::string &text) {
    write_text("/tmp/inadyn-check.conf", text, 0600);
    run_result r = run_capture({"inadyn", "--check-config", "-f", "/tmp/inadyn-check.conf"});
    // Here the exit status decides. The status is added to the text so that a failure that prints
    // nothing still gives a non-empty result.
    return r.status == 0 ? "" : r.out + r.err + "(exit " + std::to_string(r.status) + ")";
}

} // namespace dynamic_test
