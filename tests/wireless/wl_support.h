// Helpers of the wireless tests: radios from a table, an iw stand-in that
// makes the interfaces it is asked for (veth pairs), and the real hostapd and
// wpa_supplicant as parsers of the generated files.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/nvram.h"
#include "platform/wlutils.h"
#include "support/sandbox.h"

namespace wl_test {

using settings = std::vector<std::pair<std::string, std::string>>;
inline void apply(const settings &s) {
    for (const auto &[k, v] : s)
        nvram_set(k, v);
}
// A dual-band radio with HT and VHT (ath9k-like capabilities, beacon limit,
// SMPS, U-APSD, airtime fairness), MAC 02:00:00:00:10:0<n>.
inline std::string radio_line(int n, const std::string &extra = "") {
    return "radio driver=ath9k mac=02:00:00:00:10:0" + std::to_string(n) +
           " bands=2g,5g ht=0x19ef vht=0x338001b2 antennas=3,3"
           " features=uapsd,static_smps,dynamic_smps,airtime,beacon_limit " +
           extra + "\n";
}

// Describes the radios to this process and to every program it starts.
inline void use_radios(const std::string &table) {
    write_text("/tmp/wiphy", table);
    setenv("QZ_WIPHY_TABLE", "/tmp/wiphy", 1);
    invalidate_channelcache();
}

// "iw" records its call in the trace; "interface add NAME" makes NAME (a veth
// pair NAME/vNAME, its peer up), "dev NAME del" removes it.
inline void iw_makes_interfaces() {
    unlink("/qz/stubs/iw"); // the sandbox's plain stand-in
    write_text("/qz/stubs/iw",
               "#!/bin/sh\nline=iw\nfor a; do line=\"$line $a\"; done\n"
               "exec 9>>/qz/trace\nflock 9\nprintf '%s\\n' \"$line\" >&9\nexec 9>&-\n"
               "if [ \"$1\" = phy ] && [ \"$3\" = interface ] && [ \"$4\" = add ]; then\n"
               "  ip link add \"$5\" type veth peer name \"v$5\" && ip link set \"v$5\" up\n"
               "elif [ \"$1\" = dev ] && [ \"$3\" = del ]; then\n"
               "  ip link del \"$2\"\nfi\nexit 0\n",
               0755);
}

// How often `text` is in the system log; waiting (up to 3 s) until it is
// there more often than `before`.
size_t log_count(const std::string &text);
bool wait_log_more(const std::string &text, size_t before);

// The trace lines of the programs the radio configuration runs, in order.
std::vector<std::string> radio_calls();

// The file with every line whose key is in `keys` commented out ("#" in
// front), so the line numbers stay.
std::string without_keys(const std::string &text, const std::vector<std::string> &keys);

// What the real daemon says about a file: empty when it parsed it (and only
// the missing nl80211 stopped it), else its complaint.
// `also`: further keys this Debian daemon does not know (the legacy driver's
// "driver=madwifi").
std::string hostapd_verdict(const std::string &path, const std::vector<std::string> &also = {});
std::string supplicant_verdict(const std::string &path);

// The settings keys of every "key=value" line (tabs removed), in order.
std::vector<std::string> keys_of(const std::string &text);

} // namespace wl_test
