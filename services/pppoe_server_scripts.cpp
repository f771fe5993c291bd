// The PPPoE server's session scripts. pppd runs them as root with the
// peer's name in PEERNAME: every value is quoted and reaches the status
// files only through the three mains, which check it; the earlier totals
// are read by exact field, never by a pattern made of the name.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "services/ppp_server.h"
#include "services/pppoe_server_files.h"

namespace {

// The user's totals plus this session's, "seconds sent received"; counts
// that are no plain numbers count as 0.
constexpr char totals[] =
    "{ cat /tmp/pppoe_peer.db 2>/dev/null; } |\n"
    "awk -F '\\t\\t' 'function n(v) { return v ~ /^[0-9]+$/ ? v : 0 }\n"
    "$4 == ENVIRON[\"PEERNAME\"] { c = $1; s = $2; r = $3 }\n"
    "END { printf \"%.0f %.0f %.0f\\n\", n(c) + n(ENVIRON[\"CONNECT_TIME\"]), "
    "n(s) + n(ENVIRON[\"BYTES_SENT\"]), n(r) + n(ENVIRON[\"BYTES_RCVD\"]) }' |\n"
    "{ read -r CONTIME SENT RCVD; addpppoetime \"$PEERNAME\" \"$CONTIME\" \"$SENT\" \"$RCVD\"; }\n";

} // namespace

void write_pppoe_server_scripts() {
    const bool filter = nvram_match("filter", "on");
    const bool ppp_wan = pppoe_server_wan_is_ppp();
    const bool radius = pppoe_server_radius();
    std::string up = "#!/bin/sh\n";
    if (filter) up += "iptables -I INPUT -i \"$1\" -j ACCEPT\n";
    if (ppp_wan)
        up += "iptables -I FORWARD -i \"$1\" -j ACCEPT\niptables -I FORWARD -o \"$1\" -j ACCEPT\n";
    up += "addpppoeconnected \"$PPPD_PID\" \"$1\" \"$5\" \"$PEERNAME\"\n";
    if (radius) up += radius_rate_limit_lines();

    std::string down = "#!/bin/sh\ndelpppoeconnected \"$PPPD_PID\" \"$PEERNAME\"\n";
    down += totals;
    if (ppp_wan)
        down +=
            "iptables -D FORWARD -i \"$1\" -j ACCEPT\niptables -D FORWARD -o \"$1\" -j ACCEPT\n";
    if (filter) down += "iptables -D INPUT -i \"$1\" -j ACCEPT\n";
    if (radius) down += radius_rate_limit_removal();

    write_file_atomic("/tmp/pppoeserver/ip-up.sh", up, 0700);
    write_file_atomic("/tmp/pppoeserver/ip-down.sh", down, 0700);
}
