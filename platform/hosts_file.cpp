// /tmp/hosts: the router's own names for the DNS server, one
// "address<TAB>name" line each.
#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/hosts.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

constexpr const char hosts_path[] = "/tmp/hosts";
constexpr size_t max_entry_name = 99;

// A control character (newline, tab...) or an empty field would break the
// one-entry-per-line format.
bool fits_hosts_line(std::string_view field) {
    return !field.empty() && !has_control_chars(field);
}

// Any blank-separated word of the file counts, addresses included.
bool hosts_has_word(std::string_view word) {
    const std::string text = read_own_file(hosts_path);
    for (std::string_view w : split_blanks(text, " \t\n\r"))
        if (w == word) return true;
    return false;
}

// A name with blanks would be several names on its line, the first the
// host's and the rest its aliases: it stays one name, each run of blanks a '-'.
std::string one_name(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c != ' ')
            out += c;
        else if (out.empty() || out.back() != '-')
            out += '-';
    }
    return out;
}

} // namespace

void append_host_entry(const char *name, const char *address, bool with_domain) {
    if (!name || !address) return;
    std::string entry = one_name(name).substr(0, max_entry_name);
    std::string domain = nvram_safe_get("lan_domain");
    if (with_domain && !domain.empty() && entry != "localhost")
        entry = one_name(std::string(name) + "." + domain).substr(0, max_entry_name);
    if (!fits_hosts_line(entry) || !fits_hosts_line(address)) {
        qz_loginfo("hosts", "skipping a host entry that does not fit /tmp/hosts");
        return;
    }
    if (hosts_has_word(entry)) return;
    // The whole file again (it is a few lines): never appended through a link
    // planted at its path.
    write_file_atomic(hosts_path, read_own_file(hosts_path) + address + "\t" + entry + "\n");
}

void build_hosts_file() {
    remove_file(hosts_path);
    append_host_entry("localhost", "127.0.0.1", false);
    std::string name = nvram_safe_get("wan_hostname");
    if (name.empty()) name = nvram_safe_get("router_name");
    if (name.empty()) return;
    std::string lan_ip = nvram_safe_get("lan_ipaddr");
    append_host_entry(name.c_str(), lan_ip.c_str(), false);
    append_host_entry(name.c_str(), lan_ip.c_str(), true);
}
