// The fields of a restriction rule's description and the blocked-service
// definitions the rules name.
#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "platform/validate.h"

namespace {

// Puts the built-in and the stored service definitions into one text and parses that text into
// records. get_filter_services writes each built-in as three length-prefixed fields closed by this
// separator, then adds the user's stored text; parse_filter_services splits the result here and
// reads the fields back. append_field and read_field must therefore agree on the format.
// find_match_pattern stands apart: it reads fields that simply run to the next '$'.
constexpr std::string_view separator = "<&nbsp;>";

// Services a rule can block by name without defining them. The telemetry
// services are address lists only: no protocol rule of their own.
const filter_service builtin_services[] = {
    {"AIM", "tcp", "5190"},
    {"DNS", "both", "53"},
    {"FTP", "tcp", "20:21"},
    {"HTTP", "tcp", "80"},
    {"HTTPS", "tcp", "443"},
    {"ICMP", "icmp", ""},
    {"IMAP", "tcp", "143"},
    {"IRC", "tcp", "6660:6669"},
    {"NNTP", "tcp", "119"},
    {"POP3", "tcp", "110"},
    {"PPTP", "tcp", "1723"},
    {"SMTP", "tcp", "25"},
    {"SNMP", "udp", "161:162"},
    {"SSH", "tcp", "22"},
    {"Telnet", "tcp", "23"},
    {"TFTP", "udp", "69"},
    {"VNC", "tcp", "5900"},
    {"BitTorrent", "p2p", ""},
    {"eDonkey", "p2p", ""},
    {"Gnutella", "p2p", ""},
    {"Ares", "p2p", ""},
    {"AppleJuice", "p2p", ""},
    {"BearShare", "p2p", ""},
    {"DirectConnect", "p2p", ""},
    {"KaZaA", "p2p", ""},
    {"Mute", "p2p", ""},
    {"SoulSeek", "p2p", ""},
    {"Waste", "p2p", ""},
    {"WinMX", "p2p", ""},
    {"XDCC", "p2p", ""},
    {"windows-telemetry", "p2p", ""},
    {"ad-telemetry", "p2p", ""},
    {"ubnt-telemetry", "p2p", ""},
};

// The length is padded to three digits, "SSH" becoming $NAME:003:SSH. read_field expects exactly
// three, so values have to stay below 1000 bytes.
void append_field(std::string &out, const char *marker, const std::string &value) {
    out += strprintf("%s%03zu:", marker, value.size());
    out += value;
}

// The value of a length-prefixed field: "<marker>NNN:<value>".
bool read_field(std::string_view def, std::string_view marker, std::string &value) {
    const size_t at = def.find(marker);
    if (at == std::string_view::npos) return false;
    const std::string_view rest = def.substr(at + marker.size());
    // Three digits and a colon must follow the marker, and this check also makes the substr calls
    // below valid.
    if (rest.size() < 4 || rest[3] != ':') return false;
    const std::optional<uint64_t> len = parse_unsigned(rest.substr(0, 3));
    // A length beyond the text that is left fails instead of giving a shortened value. For
    // "$PORT:002:22" six bytes follow the marker, and 2 fits the 6 - 4 that remain.
    if (!len || *len > rest.size() - 4) return false;
    value = rest.substr(4, *len);
    return true;
}

} // namespace

// `size` counts like a C buffer with its terminator, so at most size - 1 characters come back, and
// none for 0. A missing marker gives `def`, cut the same way. From "$NAME:abc$X:1" with marker
// "$NAME:" and size 3 the result is "ab".
std::string find_match_pattern(size_t size, std::string_view text, std::string_view marker,
                               std::string_view def) {
    const size_t at = text.find(marker);
    std::string_view value = def;
    if (at != std::string_view::npos) {
        value = text.substr(at + marker.size());
        value = value.substr(0, value.find('$'));
    }
    return std::string(value.substr(0, size > 0 ? size - 1 : 0));
}

std::string get_filter_services() {
    std::string out;
    for (const filter_service &s : builtin_services) {
        append_field(out, "$NAME:", s.name);
        append_field(out, "$PROT:", s.protocol);
        append_field(out, "$PORT:", s.port);
        out += separator;
    }
    // Stored definitions come last, so one that repeats a built-in name is a second entry after
    // it.
    out += fw_get("filter_services");
    return out;
}

std::vector<filter_service> parse_filter_services(std::string_view text) {
    std::vector<filter_service> out;
    while (!text.empty()) {
        const size_t end = text.find(separator);
        const std::string_view def = text.substr(0, end);
        filter_service s;
        // All three fields are required, in any order; a definition lacking one is dropped without
        // a report and parsing goes on.
        if (read_field(def, "$NAME:", s.name) && read_field(def, "$PROT:", s.protocol) &&
            read_field(def, "$PORT:", s.port))
            out.push_back(std::move(s));
        // The last definition needs no separator; without this stop, npos would be used as an
        // offset.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + separator.size());
    }
    return out;
}
