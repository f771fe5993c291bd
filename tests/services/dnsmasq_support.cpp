/*
 * Prepares the configuration store for a test and reads back what a start of the server left
 * behind: the generated configuration and the sandbox log. A test fills the store, starts the
 * server, then asks the query helpers. Nothing is cached, so each query reads the file or log
 * again and reflects the latest start.
 */
#include "dnsmasq_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/nvram.h"

namespace dnsmasq_test {

void factory_settings(const settings &extra) {
    nvram_clear();
    for (const nvram_tuple *t = load_defaults(); t->name; ++t)
        nvram_set(t->name, t->value);
    // The LAN's own addressing, as the LAN's factory group has it.
    set_all(
        {{"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"}, {"lan_netmask", "255.255.255.0"}});
    // Applied last, so a test's value replaces a factory default or a LAN address under the same
    // key.
    set_all(extra);
}

void set_all(const settings &values) {
    for (const auto &[key, value] : values)
        nvram_set(key, value);
}

std::string conf() {
    return read_text("/tmp/dnsmasq.conf");
}

std::vector<std::string> conf_lines() {
    std::vector<std::string> lines;
    std::istringstream in(conf());
    // A newline at the end of the file adds no empty last line, so the last element is the last
    // written line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line(const std::string &line) {
    for (const std::string &l : conf_lines())
        if (l == line) return true;
    return false;
}

std::vector<std::string> lines_starting(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &l : conf_lines())
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
}

run_result dnsmasq_check(const std::string &path) {
    return run_capture({"dnsmasq", "--test", "-C", path});
}

int count_in_log(const std::string &text) {
    const std::string log = sandbox_log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        n++;
    return n;
}

} // namespace dnsmasq_test
