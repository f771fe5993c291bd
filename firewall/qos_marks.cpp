// The QoS field of the packet mark, and the mangle commands that set it.
#include "firewall/qos.h"
#include "platform/nfmark.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

// Turns class levels into mark text and sends mangle rules. Level 0 stands for an unset QoS field;
// get_tcfmark and set_qos_mark_words both build on qos_nfmark. Rules pass from qos_mangle_once
// through qos_mangle to qos_mangle_with, which runs the program.
std::string qos_nfmark(int level) {
    if (level < 0) return "";
    return get_NFServiceMark("QOS", static_cast<unsigned long>(level));
}

std::string get_tcfmark(int cls, int which) {
    const std::string mark = qos_nfmark(cls);
    const size_t slash = mark.find('/');
    if (slash == std::string::npos) return "";
    return which == 1 ? mark.substr(0, slash) : mark.substr(slash + 1);
}

// The match asks for level 0, so once one such rule has set a level, later ones pass the packet
// by.
std::vector<std::string> set_qos_mark_words(const std::string &mark) {
    return {"-m", "mark", "--mark", qos_nfmark(0), "-j", "MARK", "--set-mark", mark};
}

// With base 210, levels 100 and 10 give 211, 20 gives 212, 40 gives 214 and other levels 213.
int client_class(int base, int level) {
    switch (level) {
    case 100:
    case 10:
        return base + 1;
    case 20:
        return base + 2;
    case 40:
        return base + 4;
    default:
        return base + 3;
    }
}

void qos_mangle_with(const char *program, std::vector<std::string> args) {
    // Must be worked out before the program name and table go in front of the command word.
    const bool quiet =
        !args.empty() && (args[0] == "-D" || args[0] == "-F" || args[0] == "-X" || args[0] == "-N");
    args.insert(args.begin(), {program, "-t", "mangle"});
    _evalpid(args, quiet ? ">/dev/null" : nullptr, 0, nullptr);
}

void qos_mangle(bool mirrored, std::vector<std::string> args) {
    qos_mangle_with("iptables", args);
    if (mirrored && nvram_match("ipv6_enable", "1")) qos_mangle_with("ip6tables", std::move(args));
}

void qos_mangle_once(bool mirrored, const char *op, const std::vector<std::string> &rule) {
    std::vector<std::string> args{"-D"};
    args.insert(args.end(), rule.begin(), rule.end());
    qos_mangle(mirrored, args);
    args[0] = op;
    qos_mangle(mirrored, std::move(args));
}
