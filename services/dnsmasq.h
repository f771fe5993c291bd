// The DNS and DHCP server: its operations, and the pieces shared by its start
// and its configuration writer.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

void start_dnsmasq();
void stop_dnsmasq();
void restart_dnsmasq(); // stop, then start
// The WAN-up completion's restart: the files are written as a start writes
// them, but a running daemon is replaced only when what it reads (its
// configuration, the hosts files) changed. Its server list it re-reads by
// itself; a restart would drop its pending offers, their address checks and
// its cache.
void restart_dnsmasq_on_change();
void start_dns_clear_resolv();
void stop_dns_clear_resolv();
int restart_dns_main(int argc, char **argv);

// /tmp/dnsmasq.conf from the settings. `static_changed`: static_leases
// changed since the last start (the stored leases of those addresses go, and
// /tmp/hosts gets their names); `flash_leases`: the lease file lives on /jffs.
std::string dnsmasq_conf_text(bool static_changed, bool flash_leases);
// Writes it. False, after perror, when the file cannot be created.
bool write_dnsmasq_conf(const std::string &text);

// The extra DHCP pools ("mdhcpd": "<if>>On|Off|fwd>..." entries): the
// entries, and field n of entry i ("" when there are fewer entries).
std::vector<std::string> mdhcpd_entries();
std::string get_mdhcpd_field(const std::vector<std::string> &entries, int n, size_t i);

// The lease script dnsmasq runs with dhcpd_usenvram 1 (leases kept in the
// settings as dnsmasq_lease_<address>), and the program it hands over to.
inline constexpr const char *lease_script = "/etc/lease_update.sh";
inline constexpr const char *lease_program = "/sbin/lease_update";

// Domains answered with nothing when the telemetry blocking switches are on.
// (Constant tables: a request that never writes the file builds nothing.)
extern const std::span<const std::string_view> ms_telemetry_domains;
extern const std::span<const std::string_view> ubnt_telemetry_domains;
