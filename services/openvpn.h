// The OpenVPN client (/tmp/openvpncl, device tun1/tap1, policy table 10) and
// server (/tmp/openvpn, device tun2/tap2, run as /tmp/openvpnserver): their
// operations and the pieces both configurations share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- Client (services/openvpn_client.cpp) ------------------------------------
void start_openvpn();
void stop_openvpn();
void stop_openvpn_wandone();

// ---- Server (services/openvpn_server.cpp) ------------------------------------
void start_openvpnserver();
void stop_openvpnserver();
// The server with the WAN (openvpn_onwan 1) or with the system services (0)
// (services/openvpn_onwan.cpp).
void start_openvpnserverwan();
void stop_openvpnserverwan();
void start_openvpnserversys();
void stop_openvpnserversys();

// ---- Shared (services/openvpn_launch.cpp) ------------------------------------
// Starts `program` on /tmp/<dir>/openvpn.conf as a daemon, with the kernel's
// crypto engine when use_crypto is 1.
void launch_openvpn(const char *program, const char *dir);

// The cipher modules both load before a start (absent ones are skipped).
void load_openvpn_modules(bool client);

// "data-ciphers" value from <prefix>_dc1..3: the set ones joined by ':' (a
// separator before each set item after the first position); "" when none.
std::string openvpn_data_ciphers(const std::string &prefix);

// The compression line for <prefix>_lzo; "" when it is "off".
std::string openvpn_compress_line(const std::string &prefix);

// A TLS cipher list to name: <prefix>_tlscip unless it is unset, empty or "0".
std::string openvpn_tls_cipher(const std::string &prefix);

// The value of setting `key` when the daemon's configuration parser reads it
// as one word (no blank, quote, backslash or control character, no leading
// '#' or ';') and `check`, when given, accepts it; otherwise "", and a set
// value that was refused is logged by its key.
std::string openvpn_word(const std::string &key, bool (*check)(std::string_view) = nullptr);

// Writes the value of `key` to `path`, mode 0600 (key material).
void write_key_file(const std::string &path, const char *key);

// A /bin/sh function every generated script defines: `put FILE [MODE]`
// replaces FILE by its standard input through a fresh temporary file, so a
// link planted under FILE's name is replaced, never written through.
extern const char openvpn_sh_put[];
// A /bin/sh function `is_ip TEXT`: true for an IPv4 or IPv6 literal only.
// Values the server pushes pass it before they reach a file, the settings or
// a route.
extern const char openvpn_sh_is_ip[];

// A /bin/sh snippet that empties ifconfig_local and ifconfig_netmask when
// they are no addresses (they are written into firewall scripts).
extern const char openvpn_sh_tunnel_addresses[];

// The firewall script a route-up writes: it opens a here-document into a
// fresh temporary file $fw; after the "EOF", openvpn_fw_install renames it
// to `path` and runs it.
std::string openvpn_fw_begin(const char *path);
std::string openvpn_fw_install(const char *path);
// The firewall script's lines that keep multicast off the tunnel device.
extern const char openvpn_fw_block_multicast[];

// A /bin/sh snippet that sets `wanface` to what get_wanface prints, or ""
// when that is no interface name (it is written into firewall scripts).
extern const char openvpn_sh_wanface[];

// ---- Policy routing (services/openvpn_pbr.cpp) ------------------------------
// Empties table 10 and removes the rules that point to it.
void reset_vpn_policy_table();

// One line of openvpncl_route as `ip rule add` words: "from " is put before a
// line that begins with a digit, a "#" ends it. `ok` is false for a line that
// is refused (an address that is no dotted quad with an optional prefix
// length, a character outside addresses and selectors); `words` is empty for
// a comment or blank line.
struct pbr_rule {
    std::string text; // the line without its comment, as the scripts read it
    std::vector<std::string> words;
    bool ok = true;
};
pbr_rule parse_pbr_line(std::string_view line);

// Adds the accepted lines of openvpncl_route to table 10 and returns them,
// one per line (the policy_ips file the scripts read).
std::string apply_pbr_rules(const std::string &rules);
