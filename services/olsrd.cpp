// The mesh routing daemon: /tmp/olsrd.conf from the settings (or the stored
// text), then olsrd itself. Runs only when wk_mode is "olsr" alone.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"
#include "services/routing_daemons.h"

namespace {

// Turns the settings into an olsrd configuration file and restarts the daemon on it. start_olsrd
// takes the stored text if there is one, else olsrd_conf_text assembles the file section by
// section, each helper appending to the same string. Values are checked before they are appended,
// and a refused one is logged and left out, so one bad setting does not stop the rest. Building
// the text is not free of side effects: the smart gateway step changes a setting and starts a
// service.
const char *const conf_file = "/tmp/olsrd.conf";

void left_out(const std::string &what, const char *why) {
    qz_loginfo("olsrd", "%s left out: %s", what.c_str(), why);
}

// A number as olsrd reads its intervals and factors: digits with at most one
// decimal point ("2", "0.05").
bool olsr_number(std::string_view text) {
    // "0.05" gives three digits and one point and passes; "1.2.3" fails at its second point.
    size_t digits = 0, points = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.' && ++points == 1)
            continue;
        else
            return false;
    }
    // The digit count is tested first because front() and back() are undefined on an empty view.
    // ".5" and "5." are refused here.
    return digits > 0 && text.front() != '.' && text.back() != '.';
}

// "<prefix><value>\n" when `value` is a number; nothing (logged as `what`) else.
void add_number(std::string &out, const char *prefix, const std::string &value,
                const std::string &what) {
    // An empty setting counts as no number too: its line is omitted, which leaves olsrd its own
    // default.
    if (olsr_number(value))
        out += prefix + value + "\n";
    else
        left_out(what, "no number");
}
void add_setting(std::string &out, const char *prefix, const char *key) {
    add_number(out, prefix, nvram_safe_get(key), key);
}

// One "olsrd_interfaces" entry: name>hello>hello validity>tc>tc validity>
// mid>mid validity>hna>hna validity>link quality multiplier.
void add_interface(std::string &out, const std::string &entry, size_t index) {
    const std::string name = getentrybyidx(entry, 0);
    if (!valid_ifname(name)) {
        left_out(strprintf("olsrd_interfaces entry %zu", index + 1), "no interface name");
        return;
    }
    // Order matters: fields[i] labels entry field i + 1, as field 0 is the name. In
    // "eth1>5.0>40.0" the 5.0 becomes HelloInterval and the 40.0 HelloValidityTime.
    static const char *const fields[] = {
        "\tHelloInterval\t",  "\tHelloValidityTime\t", "\tTcInterval\t",
        "\tTcValidityTime\t", "\tMidInterval\t",       "\tMidValidityTime\t",
        "\tHnaInterval\t",    "\tHnaValidityTime\t",   "\tLinkQualityMult\tdefault\t"};
    out += "Interface \"" + name + "\"\n{\n";
    for (int i = 0; i < 9; ++i)
        add_number(out, fields[i], getentrybyidx(entry, i + 1),
                   strprintf("olsrd_interfaces %s field %d", name.c_str(), i + 1));
    out += "}\n";
}

// Hna4 entries: address and netmask pairs, one pair per line.
void add_hna(std::string &out) {
    std::string hna = nvram_safe_get("olsrd_hna");
    if (hna.empty()) return;
    // Line breaks and tabs become blanks, so a list typed one pair per line splits like one typed
    // on a single line.
    for (char &c : hna)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    const std::vector<std::string> words = split_words(hna);
    std::string pairs;
    for (size_t i = 0; i < words.size(); i += 2) {
        // The end test comes first and guards words[i + 1]. With three words, i = 2 finds no
        // partner and the whole list is dropped; since pairs is kept apart from out, no
        // half-written block remains.
        if (i + 1 == words.size() || !valid_ipv4(words[i]) || !valid_netmask(words[i + 1])) {
            left_out("olsrd_hna", "no list of address and netmask pairs");
            return;
        }
        pairs += words[i] + " " + words[i + 1] + "\n";
    }
    out += "Hna4{\n" + pairs + "}\n";
}

void add_smart_gateway(std::string &out) {
    if (!nvram_matchi("olsrd_smartgw", 1)) {
        out += "SmartGateway no\n";
        return;
    }
    // The IPv6 start lives above this layer: it runs as its own request.
    nvram_seti("ipv6_enable", 1);
    // ipv6_enable is set before this request so that the service starts with the new value.
    eval_va("startservice", "ipv6", "-f");
    out += "RtTable auto\nRtTableDefault auto\nRtTableTunnel auto\nRtTablePriority auto\n"
           "RtTableDefaultOlsrPriority auto\nRtTableTunnelPriority auto\n"
           "RtTableDefaultPriority auto\nSmartGateway yes\nSmartGatewayAllowNAT yes\n"
           "SmartGatewayUplink \"both\"\nSmartGatewayUplinkNAT yes\n"
           "SmartGatewaySpeed 128 1024\n";
}

std::string olsrd_conf_text() {
    const std::string lan_ip = nvram_safe_get("lan_ipaddr");
    const bool lan_ok = valid_ipv4(lan_ip);
    if (!lan_ok) left_out("lan_ipaddr", "no IPv4 address");
    // Stays empty without a valid LAN address; each line below that uses it is under the same
    // lan_ok test.
    const std::string lan_net = lan_ok ? get_complete_ip(lan_ip, 0) : "";

    std::string out = "DebugLevel\t0\nIpVersion\t4\nAllowNoInt\tyes\n";
    add_setting(out, "Pollrate\t", "olsrd_pollsize");
    add_setting(out, "TcRedundancy\t", "olsrd_redundancy");
    add_setting(out, "MprCoverage\t", "olsrd_coverage");
    if (lan_ok) out += "MainIp " + lan_ip + "\n";
    add_smart_gateway(out);
    add_setting(out, "LinkQualityFishEye\t", "olsrd_lqfisheye");
    add_setting(out, "LinkQualityAging\t", "olsrd_lqaging");
    out += "LinkQualityAlgorithm    \"etx_ff\"\n";
    const bool hysteresis = nvram_matchi("olsrd_hysteresis", 1);
    out += std::string("UseHysteresis\t") + (hysteresis ? "yes" : "no") + "\n";
    // Three outcomes: 0 writes "no" with the configured level, 1 writes "yes" with level 0, and
    // any other value writes "no" with level 0.
    if (nvram_matchi("olsrd_hysteresis", 0))
        add_setting(out, "LinkQualityLevel\t", "olsrd_lqlevel");
    else
        out += "LinkQualityLevel\t0\n";
    // The ping lines have no line end of their own: the brace closes them.
    out += "LoadPlugin \"olsrd_dyn_gw.so\"\n{\n"
           "\tPlParam \"ping\"\t\"8.8.8.8\"\tPlParam \"ping\"\t\"8.8.4.4\""
           "\tPlParam \"ping\"\t\"141.1.1.1\"}\n";
    // This block stays open across the optional Net line. The brace at the start of the later
    // append closes it and the same string opens IpcConnect, so keep these appends in order.
    out += "LoadPlugin \"olsrd_httpinfo.so\"\n{\n\tPlParam \"port\"\t\"8080\"\n"
           "\tPlParam \"Host\"\t\"127.0.0.1\"\n";
    if (lan_ok) out += "\tPlParam \"Net\"\t\"" + lan_net + " 255.255.255.0\"\n";
    out += "}\nIpcConnect\n{\n\tMaxConnections\t1\n\tHost\t127.0.0.1\n";
    if (lan_ok) out += "\tNet\t" + lan_net + " 255.255.255.0\n";
    out += "}\n";
    const std::vector<std::string> entries = split_words(nvram_safe_get("olsrd_interfaces"));
    for (size_t i = 0; i < entries.size(); ++i)
        add_interface(out, entries[i], i);
    add_hna(out);
    return out;
}

} // namespace

void start_olsrd() {
    // In another mode this returns before the stop, so a running olsrd is not touched.
    if (!nvram_match("wk_mode", "olsr")) return;
    stop_olsrd();
    insmod("ipip");
    const std::string stored = nvram_safe_get("olsrd_conf");
    // Stored text is written as it stands, without the checks above, and olsrd_conf_text is then
    // not called, so its IPv6 start does not happen either. If the write fails, the old daemon is
    // already stopped and no new one starts.
    if (write_file_atomic(conf_file, stored.empty() ? olsrd_conf_text() : stored) != 0) {
        perror(conf_file);
        return;
    }
    // No configuration path is passed, so olsrd opens its built-in default, which has to lead to
    // conf_file.
    log_eval_va("olsrd");
}

void stop_olsrd() {
    stop_process("olsrd", "daemon");
}
