// The routing suite's configuration files: each generated from the settings,
// unless the daemon's "_copt" key is 1 and its stored text is used instead.
// Every value from the settings is checked for what the daemon reads before
// it becomes part of a line; a bad one is left out and logged by key.
#pragma once

#include <optional>
#include <string>

// A daemon of the suite, its file and its stored configuration, in the order
// quagga_writememory saves them.
struct routing_daemon {
    const char *name;
    const char *file;
    const char *copt; // "1": the stored text is the file
    const char *conf; // the stored text
};
inline constexpr routing_daemon suite_daemons[] = {
    {"zebra", "/tmp/zebra.conf", "zebra_copt", "zebra_conf"},
    {"ospfd", "/tmp/ospfd.conf", "ospfd_copt", "ospfd_conf"},
    {"ospf6d", "/tmp/ospf6d.conf", "ospf6d_copt", "ospf6d_conf"},
    {"bgpd", "/tmp/bgpd.conf", "bgpd_copt", "bgpd_conf"},
    {"ripd", "/tmp/ripd.conf", "ripd_copt", "ripd_conf"},
};

// The generated texts. The OSPFv3 one covers the WDS links of `radios`
// radios. The BGP one is empty when there is no AS number to run with.
std::string zebra_conf_text();
std::string ospfd_conf_text();
std::string ospf6d_conf_text(int radios);
std::optional<std::string> bgpd_conf_text();
std::string ripd_conf_text();

// The RIP versions a dr_* key asks for, as ripd reads them ("1", "2", "1 2");
// "" for none: "0", unset, or anything else (logged).
std::string rip_version(const char *key);
// Nothing to send or receive on either side.
bool rip_all_off();

// Shared by the writers: the WAN interface ("" when there is none or it is
// no interface name) and the value of `key` when it is a usable IPv4 address
// (set, not 0.0.0.0); a set value that is no address is logged.
std::string routing_wan_face();
std::optional<std::string> routing_address(const std::string &key);
// "<address>/<prefix length>" from two keys; nothing (logged) when either
// is unusable.
std::optional<std::string> routing_prefix(const std::string &address_key,
                                          const std::string &mask_key);
void routing_left_out(const std::string &key, const char *why);
