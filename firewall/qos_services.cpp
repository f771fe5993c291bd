// What selects a service's packets, the services a device entry may name,
// and the per-client service filters built from them.
#include "firewall/firewall.h"
#include "firewall/qos.h"
#include "platform/shutils.h"
#include "platform/validate.h"

namespace {

// Each module list is loaded once per start, however many clients use it.
std::vector<std::string> loaded_modules;

// The whole list is the key, compared as exact text, so two lists that share a module count as
// separate entries. The entry is made before insmod runs and the result is not looked at: a load
// that fails is not tried again until qos_modules_reset.
void load_modules(const char *list) {
    for (const std::string &l : loaded_modules)
        if (l == list) return;
    loaded_modules.emplace_back(list);
    insmod(list);
}

// Plain substring test, so one type text may hold several words: "tcp l7" gets both port and
// layer7 matches in qos_service_matches.
bool has(std::string_view type, std::string_view word) {
    return type.find(word) != std::string_view::npos;
}

// "-A <chain> <select...> <match...> <set mark>" for every match of the service.
void add_service_rules(bool mirrored, const std::string &chain,
                       const std::vector<std::string> &select, const qos_service &service,
                       int base) {
    const std::string mark = qos_nfmark(client_class(base, service.level));
    // Without a mark there is nothing to set, so the service gets no rules in this chain.
    if (mark.empty()) return;
    // Words within one match must all hold, while separate matches are alternatives and so need a
    // rule each.
    for (const std::vector<std::string> &match : qos_service_matches(service)) {
        std::vector<std::string> args{"-A", chain};
        args.insert(args.end(), select.begin(), select.end());
        args.insert(args.end(), match.begin(), match.end());
        for (std::string &w : set_qos_mark_words(mark))
            args.push_back(std::move(w));
        qos_mangle(mirrored, std::move(args));
    }
}

} // namespace

// After this the next request for each list calls insmod again. Without it, a module removed since
// the last start would stay out for as long as the process lives.
void qos_modules_reset() {
    loaded_modules.clear();
}

// Each inner vector is the match part of one rule; add_service_rules puts the chain and client in
// front and the mark behind. The kinds add up, and an empty result means the service selects no
// packets.
std::vector<std::vector<std::string>> qos_service_matches(const qos_service &s) {
    std::vector<std::vector<std::string>> rules;
    const bool udp = has(s.type, "udp") || has(s.type, "both");
    const bool tcp = has(s.type, "tcp") || has(s.type, "both");
    // iptables would read "080" as octal: the ports go in canonical decimal.
    const std::optional<std::string> ports = port_range_text(s.ports);
    // Bad ports cost only the port rules: a type that also holds "l7" or "p2p" still gets those
    // matches below.
    if ((udp || tcp) && !ports) {
        qz_loginfo("qos",
                   "svqos_svcs: service \"%s\" has no valid ports (\"%s\"); its port rules "
                   "are left out",
                   s.name.c_str(), s.ports.c_str());
    } else if (udp || tcp) {
        for (const char *proto : {"udp", "tcp"}) {
            if ((proto[0] == 'u' && !udp) || (proto[0] == 't' && !tcp)) continue;
            // Packets towards the server carry the port as destination and its replies carry it as
            // source, so type "both" on port 53 gives four matches.
            rules.push_back({"-p", proto, "-m", proto, "--dport", *ports});
            rules.push_back({"-p", proto, "-m", proto, "--sport", *ports});
        }
    }
    // These names stop here whatever their type says: port matches already collected are kept,
    // layer7 and ipp2p ones are not added.
    if (s.name == "windows-telemetry" || s.name == "ubnt-telemetry" || s.name == "ad-telemetry")
        return rules;
    if (has(s.type, "l7")) {
        load_modules("ipt_layer7 xt_layer7");
        rules.push_back({"-m", "layer7", "--l7proto", s.name});
    }
    const std::string_view option = has(s.type, "p2p") ? ipp2p_option(s.name) : std::string_view();
    if (!option.empty()) {
        load_modules("ipt_ipp2p xt_ipp2p");
        rules.push_back({"-p", "tcp", "-m", "ipp2p", "--" + std::string(option)});
        // BitTorrent alone gets two layer7 patterns besides ipp2p, the first limited to packets of
        // at most 550 bytes.
        if (option == "bit") {
            load_modules("ipt_layer7 xt_layer7");
            rules.push_back(
                {"-m", "length", "--length", "0:550", "-m", "layer7", "--l7proto", "bt"});
            rules.push_back({"-m", "layer7", "--l7proto", "bt2"});
        }
    }
    return rules;
}

std::vector<qos_filter> get_filters_list() {
    // The values follow from position, tcp being 0 and risk 6, so moving a word changes the number
    // stored in the list. Entries of type l7 and p2p have ports 0, 0 because they are not selected
    // by port.
    enum : uint8_t { tcp, udp, both, l7, dpi, p2p, risk };
    return {
        {"ftp", 20, 21, tcp},      {"ssh", 22, 22, tcp},      {"telnet", 23, 23, tcp},
        {"smtp", 25, 25, tcp},     {"dns", 53, 53, both},     {"http", 80, 80, tcp},
        {"pop3", 110, 110, tcp},   {"ntp", 123, 123, udp},    {"imap", 143, 143, tcp},
        {"snmp", 161, 162, udp},   {"https", 443, 443, tcp},  {"smtps", 465, 465, tcp},
        {"imaps", 993, 993, tcp},  {"pop3s", 995, 995, tcp},  {"openvpn", 1194, 1194, both},
        {"pptp", 1723, 1723, tcp}, {"rdp", 3389, 3389, tcp},  {"sip", 5060, 5061, both},
        {"xmpp", 5222, 5223, tcp}, {"irc", 6667, 6669, tcp},  {"skypetoskype", 0, 0, l7},
        {"skypeout", 0, 0, l7},    {"applejuice", 0, 0, p2p}, {"ares", 0, 0, p2p},
        {"bearshare", 0, 0, p2p},  {"bittorrent", 0, 0, p2p}, {"directconnect", 0, 0, p2p},
        {"edonkey", 0, 0, p2p},    {"gnutella", 0, 0, p2p},   {"kazaa", 0, 0, p2p},
        {"mute", 0, 0, p2p},       {"soulseek", 0, 0, p2p},   {"waste", 0, 0, p2p},
        {"winmx", 0, 0, p2p},      {"xdcc", 0, 0, p2p},
    };
}

void free_filters(std::vector<qos_filter> &list) {
    list.clear();
    // clear() keeps the allocated memory; this asks for it to be given back.
    list.shrink_to_fit();
}

void add_client_mac_srvfilter(const std::string &name, const std::string &type,
                              const std::string &ports, int level, int base,
                              const std::string &mac) {
    // The mac match sees only the source address of an arriving frame, hence the single chain and
    // no rule for the other direction.
    add_service_rules(true, "FILTER_IN", {"-m", "mac", "--mac-source", mac},
                      {name, type, ports, level}, base);
}

void add_client_ip_srvfilter(const std::string &name, const std::string &type,
                             const std::string &ports, int level, int base,
                             const std::string &address) {
    // Two chains times two sides make four rules per match: a TCP service with one port has two
    // matches and so takes eight rules.
    for (const char *chain : {"FILTER_OUT", "FILTER_IN"})
        for (const char *side : {"-s", "-d"})
            add_service_rules(false, chain, {side, address}, {name, type, ports, level}, base);
}

void add_client_dev_srvfilter(const std::string &name, const std::string &type,
                              const std::string &ports, int level, int base,
                              const std::string &chain) {
    // With no selecting words every packet in the chain that matches the service is marked, so the
    // caller's chain has to hold this device's traffic only.
    add_service_rules(true, chain, {}, {name, type, ports, level}, base);
}
