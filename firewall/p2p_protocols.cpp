// P2P protocol names and the ipp2p options that match them.
#include "firewall/firewall.h"

#include <strings.h>

namespace {

struct p2p_protocol {
    const char *name;
    const char *option;
};

// Names may share an option: gnutella and bearshare both map to "gnu".
constexpr p2p_protocol p2p_protocols[] = {
    {"bittorrent", "bit"},   {"edonkey", "edk"},   {"gnutella", "gnu"},     {"ares", "ares"},
    {"applejuice", "apple"}, {"bearshare", "gnu"}, {"directconnect", "dc"}, {"kazaa", "kazaa"},
    {"mute", "mute"},        {"soulseek", "soul"}, {"waste", "waste"},      {"winmx", "winmx"},
    {"xdcc", "xdcc"},
};

} // namespace

// Ignores case but needs the whole name: "BitTorrent" gives "bit", "bit" gives an empty view.
// Comparing sizes first rules out prefixes and keeps strncasecmp within both strings.
std::string_view ipp2p_option(std::string_view name) {
    for (const p2p_protocol &p : p2p_protocols) {
        const std::string_view known = p.name;
        if (known.size() == name.size() && strncasecmp(known.data(), name.data(), name.size()) == 0)
            return p.option;
    }
    return {};
}
