// Connection-tracking limits and time-outs, and the TCP congestion control.
// Each value goes to the path of the older and of the newer kernel
// interface; the one this kernel lacks fails quietly.
#include "firewall/firewall.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"

#include <cctype>

namespace {

// A decimal value for a kernel entry; an empty one (an unset key) writes
// nothing, anything else that is no number is left out and logged.
bool kernel_number(const char *key, const std::string &value) {
    if (value.empty()) return false;
    if (valid_unsigned(value, 0xffffffffu)) return true;
    qz_log_left_out("conntrack", key, value, "not a decimal number");
    return false;
}

void write_number(const char *key, const std::string &value,
                  std::initializer_list<const char *> paths) {
    if (!kernel_number(key, value)) return;
    for (const char *path : paths)
        writeprocsysnet(path, value);
}

// A congestion-control algorithm's name as the kernel keeps it.
bool algorithm_name(std::string_view name) {
    if (name.empty() || name.size() > 15) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

} // namespace

void start_conntrack() {
    write_number("ip_conntrack_max", nvram_safe_get("ip_conntrack_max"),
                 {"ipv4/ip_conntrack_max", "ipv4/netfilter/ip_conntrack_max", "nf_conntrack_max"});
    write_number("ip_conntrack_tcp_timeouts",
                 nvram_default_get("ip_conntrack_tcp_timeouts", "3600"),
                 {"ipv4/netfilter/ip_conntrack_tcp_timeout_established",
                  "netfilter/nf_conntrack_tcp_timeout_established"});
    write_number("ip_conntrack_udp_timeouts", nvram_default_get("ip_conntrack_udp_timeouts", "180"),
                 {"ipv4/netfilter/ip_conntrack_udp_timeout", "netfilter/nf_conntrack_udp_timeout"});
}

void set_tcp_congestion() {
    start_conntrack();
    if (f_exists("/proc/sys/net/ipv4/tcp_available_congestion_control")) {
        const std::string choice = nvram_default_get("tcp_congestion_control", "westwood");
        if (algorithm_name(choice))
            writeprocsysnet("ipv4/tcp_congestion_control", choice);
        else
            qz_log_left_out("conntrack", "tcp_congestion_control", choice, "not an algorithm name");
        return;
    }
    // Older kernels switch each algorithm on its own.
    const std::string choice = nvram_safe_get("tcp_congestion_control");
    const bool westwood = choice == "westwood", bic = choice == "bic";
    writeprocsysnet("ipv4/tcp_westwood", westwood ? "1" : "0");
    writeprocsysnet("ipv4/tcp_vegas_cong_avoid", westwood || bic ? "0" : "1");
    writeprocsysnet("ipv4/tcp_bic", bic ? "1" : "0");
    write_number("net.ipv4.vegas_alpha", nvram_default_get("net.ipv4.vegas_alpha", "3"),
                 {"ipv4/tcp_vegas_alpha"});
    write_number("net.ipv4.vegas_beta", nvram_default_get("net.ipv4.vegas_beta", "3"),
                 {"ipv4/tcp_vegas_beta"});
}
