// advgrp_<n>: what a "deny only listed services" rule blocks for its group:
// named services, P2P protocols, web hosts and URLs.
#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "platform/validate.h"

#include <cctype>

namespace {

// Fills a group's chain advgrp_<n> from its stored settings. write_advgrp_rules runs the steps in
// a fixed order: named services, the P2P block, web hosts, then URLs; a setting that is missing or
// off adds nothing. Services and P2P matches go to drop_target, web matches to reject_target.
// Kernel modules are queued just ahead of the rules that need them. Lists of names, hosts and URLs
// are cut at this separator by split_pieces, and the telemetry record handed in by the caller is
// updated only in the services step.
constexpr std::string_view separator = "<&nbsp;>";
// The kernel's webstr match holds at most this many bytes of its list.
constexpr size_t webstr_list_max = 255;

// The pieces of a "<&nbsp;>"-separated value; `closed` tells whether a
// separator followed the piece.
struct piece {
    // A view into the value given to split_pieces, which must outlive the piece.
    std::string_view text;
    bool closed;
};

// A value ending in a separator gives no empty last piece: "a<&nbsp;>b" yields a closed "a" and an
// open "b", "a<&nbsp;>" only the closed "a". Two separators in a row do yield an empty closed
// piece.
std::vector<piece> split_pieces(std::string_view value) {
    std::vector<piece> out;
    for (;;) {
        const size_t end = value.find(separator);
        if (end == std::string_view::npos) {
            if (!value.empty()) out.push_back({value, false});
            return out;
        }
        out.push_back({value.substr(0, end), true});
        value.remove_prefix(end + separator.size());
    }
}

void write_telemetry_list(int n, const telemetry_list &list, const char *d) {
    for (size_t i = 0; i < list.size; ++i) {
        const unsigned char *e = list.entries[i];
        // Entries are four address bytes, followed by a prefix length only when with_prefix is
        // set, so e[4] must not be read otherwise.
        if (list.with_prefix)
            ipt_append("advgrp_%d -d %d.%d.%d.%d/%d -j %s", n, e[0], e[1], e[2], e[3], e[4], d);
        else
            ipt_append("advgrp_%d -d %d.%d.%d.%d -j %s", n, e[0], e[1], e[2], e[3], d);
    }
}

// A layer7 protocol name: lower-case letters, digits, '_' and '-'.
bool l7_name(std::string_view name) {
    if (name.empty() || name.size() > 63) return false;
    for (char c : name)
        if (!(std::islower(static_cast<unsigned char>(c)) ||
              std::isdigit(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return false;
    return true;
}

// Port or ICMP rules come first, then those found by name. An invalid port abandons the whole
// service, before the telemetry record is touched.
void write_service_rules(int n, const filter_service &s, telemetry_use &telemetry) {
    const char *d = drop_target.c_str();
    const std::string &p = s.protocol;
    if (p == "tcp" || p == "udp" || p == "both") {
        if (!valid_port_range(s.port)) {
            fw_left_out("filter_services", s.name, "invalid port");
            return;
        }
        // "both" passes this test and the next and gets two rules; "tcp" and "udp" pass one each.
        if (p != "udp") ipt_append("advgrp_%d -p tcp --dport %s -j %s", n, s.port.c_str(), d);
        if (p != "tcp") ipt_append("advgrp_%d -p udp --dport %s -j %s", n, s.port.c_str(), d);
    } else if (p == "icmp") {
        ipt_append("advgrp_%d -p icmp -j %s", n, d);
    }
    // Set for every service that gets this far, even if no rule is written for it below.
    telemetry.any_service = true;
    // Looked up before the protocol is tried: the built-in telemetry services have protocol "p2p"
    // and would otherwise go on to the ipp2p branch.
    if (const telemetry_list *list = find_telemetry_list(s.name)) {
        if (s.name == "windows-telemetry") telemetry.ms = true;
        if (s.name == "ubnt-telemetry") telemetry.ubnt = true;
        write_telemetry_list(n, *list, d);
        return;
    }
    if (p == "l7") {
        // Works on a lower-cased copy because l7_name accepts no capitals, while the report below
        // shows the name as the user wrote it.
        std::string name = s.name;
        for (char &c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!l7_name(name)) {
            fw_left_out("filter_services", s.name, "not a layer7 protocol name");
            return;
        }
        queue_restriction_modules("ipt_layer7 xt_layer7");
        ipt_append("advgrp_%d -m layer7 --l7proto %s -j %s", n, name.c_str(), d);
    } else if (p == "p2p") {
        const std::string option(ipp2p_option(s.name));
        // A name without an ipp2p option is passed over without a report.
        if (option.empty()) return;
        queue_restriction_modules("ipt_ipp2p xt_ipp2p");
        ipt_append("advgrp_%d -m ipp2p --%s -j %s", n, option.c_str(), d);
        // Only BitTorrent goes on to the extra layer7 patterns.
        if (option != "bit") return;
        queue_restriction_modules("ipt_layer7 xt_layer7");
        ipt_append("advgrp_%d -m length --length 0:550 -m layer7 --l7proto bt -j %s", n, d);
        ipt_append("advgrp_%d -m layer7 --l7proto bt1 -j %s", n, d);
        ipt_append("advgrp_%d -m layer7 --l7proto bt2 -j %s", n, d);
    }
}

void write_blocked_services(int n, telemetry_use &telemetry) {
    const std::string listed = fw_nget("filter_port_grp%d", n);
    if (listed.empty()) return;
    const std::vector<filter_service> defs = parse_filter_services(get_filter_services());
    for (const piece &pc : split_pieces(listed)) {
        // An empty piece ends the list, so names after a doubled separator are not read.
        if (pc.text.empty()) break;
        const std::string_view name = pc.text.substr(0, 1023);
        // The search goes on after a hit: a user's own "SSH" definition adds its rules to those of
        // the built-in one instead of replacing them.
        for (const filter_service &s : defs)
            if (s.name == name) write_service_rules(n, s, telemetry);
    }
}

// Blocks the whole P2P family at once, independent of the services listed for the group; only the
// value "1" turns it on.
void write_p2p_block(int n) {
    if (!fw_nmatch("1", "filter_p2p_grp%d", n)) return;
    const char *d = drop_target.c_str();
    queue_restriction_modules("ipt_layer7 xt_layer7 ipt_ipp2p xt_ipp2p");
    for (const char *option : {"edk", "dc", "gnu", "kazaa", "bit", "apple", "soul", "winmx", "ares",
                               "mute", "waste", "xdcc"})
        ipt_append("advgrp_%d -m ipp2p --%s -j %s", n, option, d);
    ipt_append("advgrp_%d -m length --length 0:550 -m layer7 --l7proto bt -j %s", n, d);
    ipt_append("advgrp_%d  -p tcp -m layer7 --l7proto ares -j %s", n, d);
    for (const char *proto : {"bt4", "bt1", "bittorrent", "bt2"})
        ipt_append("advgrp_%d -m layer7 --l7proto %s -j %s", n, proto, d);
    struct l7 {
        const char *proto;
        bool tcp;
    };
    // The flag limits a pattern to TCP: gnutella is written with "-p tcp ", applejuice without any
    // protocol.
    static constexpr l7 rest[] = {
        {"gnutella", true},  {"applejuice", false}, {"directconnect", true}, {"soulseek", true},
        {"openft", true},    {"fasttrack", false},  {"imesh", false},        {"audiogalaxy", false},
        {"bearshare", true}, {"edonkey", false},    {"freenet", false},      {"gnucleuslan", false},
        {"goboogy", false},  {"hotline", false},    {"mute", true},          {"napster", true},
        {"soribada", true},  {"tesla", false},
    };
    for (const l7 &r : rest)
        ipt_append("advgrp_%d %s-m layer7 --l7proto %s -j %s", n, r.tcp ? "-p tcp " : "", r.proto,
                   d);
}

// Web hosts (`match` "--host") or URL parts ("--url"): the webstr rules take
// the whole list, the string rules each piece that a separator closes.
void write_web_rules(int n, const std::string &key, const char *match) {
    const std::string value = fw_get(key);
    if (value.empty()) return;
    const char *r = reject_target.c_str();
    std::vector<piece> good;
    for (const piece &pc : split_pieces(value)) {
        // A bad piece costs only itself; the others still get their rules. Empty pieces are
        // dropped without a report.
        if (web_piece_ok(pc.text))
            good.push_back(pc);
        else if (!pc.text.empty())
            fw_left_out(key, pc.text, "empty, over 128 bytes or a control character");
    }
    // The list as stored, without the bad pieces, in as few webstr rules as
    // its length allows.
    std::string list;
    // Writes what has been collected as one rule and empties the list, so it can run both when the
    // list is full and at the end. The module is queued only if there is a rule to write.
    auto flush = [&] {
        if (list.empty()) return;
        queue_restriction_modules("ipt_webstr");
        ipt_append("advgrp_%d -p tcp -m webstr %s \"%s\" -j %s", n, match,
                   escape_quoted(list).c_str(), r);
        list.clear();
    };
    for (const piece &pc : good) {
        const size_t size = pc.text.size() + (pc.closed ? separator.size() : 0);
        // Sizes count the 8-byte separator but not the escapes added later. Two closed pieces of
        // 120 bytes need 2 * 128 = 256, one over the limit, so the second starts a new rule.
        if (list.size() + size > webstr_list_max) flush();
        list += pc.text;
        if (pc.closed) list += separator;
    }
    flush();
    for (const piece &pc : good) {
        // The text after the last separator appears in the webstr rules only.
        if (!pc.closed) continue;
        std::string_view text = pc.text;
        if (text.find("https://") != std::string_view::npos) text.remove_prefix(8);
        if (text.empty()) continue;
        ipt_append("advgrp_%d -p tcp -m string --string \"%s\" --algo bm --from 1 --to 600 -j %s",
                   n, escape_quoted(text).c_str(), r);
    }
}

} // namespace

// The 128-byte limit also keeps a piece with its separator, 136 bytes at most, within a single
// webstr rule; write_web_rules does not split pieces.
bool web_piece_ok(std::string_view piece) {
    return !piece.empty() && piece.size() <= 128 && !has_control_chars(piece);
}

// For text placed between double quotes in a rule line: an unescaped quote would end the argument
// early. The backslash is escaped as well, so a"b becomes a\"b and a single backslash becomes two.
std::string escape_quoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

void write_advgrp_rules(int n, telemetry_use &telemetry) {
    write_blocked_services(n, telemetry);
    write_p2p_block(n);
    write_web_rules(n, strprintf("filter_web_host%d", n), "--host");
    write_web_rules(n, strprintf("filter_web_url%d", n), "--url");
}
