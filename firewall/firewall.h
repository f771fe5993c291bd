// The firewall and traffic-control subsystem: its operations, the routines
// other subsystems call, and the shared pieces of the IPv4 rule-set build.
#pragma once

#include "platform/shutils.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Firewall lock -----------------------------------------------------------
inline constexpr char fw_lock_path[] = "/tmp/.fw_lock";
// Waits for the lock (11 tries one second apart), then takes it, also over a
// holder that did not release it in time.
void lock_firewall();
// Releases it: runs "rm -f /tmp/.fw_lock".
void unlock_firewall();

// ---- The rule file -------------------------------------------------------------
inline constexpr char ipt_path[] = "/tmp/.ipt";
// A build collects the file in memory and writes it once (ipt_save), so two
// builds can never interleave their lines.
void ipt_begin();
// Replaces /tmp/.ipt with the collected text (temporary file and rename).
// 0 on success.
int ipt_save();
// A program a builder needs run before the rules are loaded (a module, a
// direct iptables change): queued so generation itself runs nothing, then run
// in order between ipt_save and iptables-restore. `silent` discards its output.
void fw_queue_command(std::vector<std::string> argv, bool silent = false);
void fw_run_queued_commands();
// Queues the loads of a blank-separated module list, as insmod() runs them.
void fw_queue_modules(std::string_view list);
// The collected text so far.
const std::string &ipt_text();

// One line: "<prefix> <text>\n", or "<text>\n" with a null prefix. A line
// whose text holds a control character (a newline as well, except in raw
// lines) is left out and logged: it would break the file.
void ipt_write(const char *prefix, const char *fmt, ...) QZ_PRINTF(2, 3);
void ipt_prerouting(const char *fmt, ...) QZ_PRINTF(1, 2);         // "-A PREROUTING"
void ipt_postrouting(const char *fmt, ...) QZ_PRINTF(1, 2);        // "-A POSTROUTING"
void ipt_insert_postrouting(const char *fmt, ...) QZ_PRINTF(1, 2); // "-I POSTROUTING"
void ipt_forward(const char *fmt, ...) QZ_PRINTF(1, 2);            // "-A FORWARD"
void ipt_input(const char *fmt, ...) QZ_PRINTF(1, 2);              // "-A INPUT"
void ipt_upnp(const char *fmt, ...) QZ_PRINTF(1, 2);               // "-A upnp"
void ipt_append(const char *fmt, ...) QZ_PRINTF(1, 2);   // "-A", text starts with the chain
void ipt_raw_line(const char *fmt, ...) QZ_PRINTF(1, 2); // no prefix
// The same as ipt_raw_line("%s", text), without formatting a large text.
void ipt_raw_text(std::string_view text);

// Finished filter lines found while the nat table is written; the FORWARD
// builder writes them into the filter table.
extern std::string deferred_rules;
void defer_rule(std::string_view text);
// defer_rule of a formatted text (each line ends with its own "\n").
void defer_rulef(const char *fmt, ...) QZ_PRINTF(1, 2);

// ---- VLAN priority ---------------------------------------------------------------
// The router's own traffic on a VLAN WAN (the DHCP client's, the firewall's
// wan_priority) goes out in the priority class. The egress maps, as commands:
std::vector<std::vector<std::string>> vlan_priority_egress_maps(const std::string &ifname);
// The modules the marks need.
inline constexpr char vlan_priority_modules[] =
    "nf_defrag_ipv6 nf_log_ipv6 ip6_tables nf_conntrack_ipv6 ip6table_filter ip6table_mangle "
    "xt_DSCP xt_CLASSIFY";
// The mangle-table rules, a chain and its arguments each, that mark the
// link's traffic both ways and classify it by the mark; the same for
// iptables and ip6tables.
std::vector<std::vector<std::string>> vlan_priority_marks(const std::string &ifname);
// The DHCPv6 client's packets back in the ordinary class (ip6tables).
std::vector<std::string> vlan_priority_dhcpv6_rule(const std::string &ifname);

// ---- Firewall-wide values, set once at the start of each build ---------------
extern std::string drop_target;   // "DROP" or "logdrop"
extern std::string accept_target; // "ACCEPT" or "logaccept"
extern std::string reject_target; // "REJECT --reject-with tcp-reset" or "logreject"
extern int web_lanport;           // the router's own web server port
// The log level L: log_level when log_enable is 1, else 0.
int fw_log_level();
// Sets the three targets and web_lanport for log level `level`.
void set_fw_targets(int level);

// ---- Settings as one build sees them ---------------------------------------------
// Inside a build every key is read from the store once and kept until the
// build ends, so all rules of one build agree and large lists are read once.
void fw_settings_begin();
void fw_settings_end();
std::string fw_get(std::string_view key);
std::string fw_nget(const char *fmt, ...) QZ_PRINTF(1, 2);
bool fw_match(std::string_view key, std::string_view value);
bool fw_nmatch(std::string_view value, const char *fmt, ...) QZ_PRINTF(2, 3);
bool fw_matchi(std::string_view key, int n); // the value is the decimal text of n
int fw_geti(std::string_view key);           // leading decimal number; 0 when none
// True when `word` is one of the blank-separated words of the value.
bool fw_has_word(std::string_view key, std::string_view word);
// An unset key reads `def`, which is also stored (later readers see it).
std::string fw_default_nget(std::string_view def, const char *fmt, ...) QZ_PRINTF(2, 3);
// The fields of a settings-list entry split at every one of `delims`, as
// getentrybyidx_d numbers them.
std::vector<std::string> fw_fields(std::string_view entry, std::string_view delims = ":>");

// ---- Value checks for the rule builders -----------------------------------------
// Logs that an entry of setting `key` is left out, and why. Control
// characters of the entry are shown as '?'.
void fw_left_out(std::string_view key, std::string_view entry, const char *reason);
// Numbers are written in their canonical decimal form (decimal_text): the
// forms below give nothing for a text that is not one.
// An address, address/prefix length or address/netmask.
std::optional<std::string> ipv4_net_text(std::string_view text);
// Two ports a and b with a <= b, as "a:b".
std::optional<std::string> port_pair_text(std::string_view first, std::string_view last);
// A host number 1-254 of the LAN (port-range targets, the DMZ host).
std::optional<std::string> host_number_text(std::string_view text);
// The DMZ host's address: lan_prefix and the host number of dmz_ipaddr; ""
// when either is not valid.
std::string dmz_host_address(const std::string &lan_prefix);
bool valid_protocol(std::string_view proto); // "tcp", "udp" or "both"
// True when `lan_prefix` is the first three octets of a valid address and a dot.
bool valid_lan_prefix(std::string_view lan_prefix);
// The sources remote management is opened to: true with empty `blocks` for
// any source, true with the CIDR blocks of remote_ip, false for nobody (a
// remote_ip that is not a start address and a last octet; logged).
bool remote_sources(std::string &blocks);

// ---- Service operations and shared routines ----------------------------------
void start_firewall();
void stop_firewall();
void start_loadfwmodules();
// The PPTP/GRE pass-through modules, loaded while pptp_pass is 1.
inline constexpr char vpn_modules_deps_keys[] = "pptp_pass";
void start_vpn_modules();
void stop_vpn_modules();
// The user scripts with the suffix ".firewall" and the stored script
// rc_firewall, run once the rules they add to exist.
void run_firewall_scripts();
// True when <ifname>_bridged is "0" or the interface is a bridge.
bool is_own_network_if(std::string_view ifname);
// The NOTRACK rule of builds without an active WAN, unless the fast path
// needs tracking; the WAN-side ports stay tracked. clear_notrack_rules
// removes them again.
void set_notrack_rules();
void clear_notrack_rules();
// The interfaces on the WAN side: the WAN face, the wireless station and
// wan_ifname (the port under a PPP link), without the LAN, each once.
std::vector<std::string> wan_ports();
// The rule set loaded after a failed load: closed to everything but the
// loopback and `lan_if`, replies and established traffic kept.
std::string fallback_rules(const std::string &lan_if);
void load_fallback_rules(const std::string &lan_if);

// ---- NAT and port forwarding ---------------------------------------------------
void build_nat_prerouting(const std::string &wan_if, const std::string &wan_ip,
                          const std::string &lan_prefix, bool dmz_on, bool remote_ssh,
                          bool remote_telnet, bool remote_web, const std::string &if_list);
void build_nat_postrouting(const std::string &wan_if, const std::string &wan_ip,
                           const std::string &if_list);
// `exclude_if` may be empty.
void build_dns_redirect(const std::string &exclude_if, const std::string &if_list);
void write_forward_spec(const std::string &wan_if, const std::string &protocol,
                        const std::string &source, const std::string &wan_ip,
                        const std::string &wan_port, const std::string &target_ip,
                        const std::string &target_port, bool off);
// The persisted UPnP mappings forward_port0 to forward_port49.
void write_upnp_forwards(const std::string &wan_if, const std::string &wan_ip,
                         const std::string &lan_prefix);
// The port-range forwards of forward_port.
void write_forward_ranges(const std::string &wan_if, const std::string &wan_ip,
                          const std::string &lan_prefix, bool dmz_on);
// Mode 0: the DNAT side of one-to-one NAT; mode 1: the SNAT side.
void write_forward_ip(int mode, const std::string &wan_if);
void clear_forward_ip_aliases(const std::string &wan_if);
void write_port_triggers(const std::string &list);
// Covers start..end with the fewest aligned CIDR blocks, ascending, each
// followed by a blank. False (and `out` empty) when either text is not an
// address or start is above end.
bool range_to_cidr(std::string_view start, std::string_view end, std::string &out);
// Dual access: the physical WAN port reaches a second network besides the tunnel.
bool dual_access();

// ---- Input and forward filtering -----------------------------------------------
void build_filter_input(const std::string &wan_if, const std::string &lan_if,
                        const std::string &wan_ip, bool remote_ssh, bool remote_telnet,
                        bool remote_web, const std::string &if_list);
void build_filter_forward(const std::string &wan_if, const std::string &lan_if,
                          const std::string &lan_prefix, bool dmz_on, int block_flags,
                          const std::string &if_list);
// INPUT rules for the interfaces of `if_list` other than the WAN face and
// the LAN: DHCP and DNS only for isolated ones, everything for own networks.
// With `untracked` (packets that bypass connection tracking) the isolation
// drop also names the UNTRACKED state.
void write_own_networks_input(const std::string &if_list, bool untracked = false);
// FORWARD drops keeping isolated networks and the LAN apart (new
// connections, and untracked packets with `untracked`).
void write_isolation_forward(const std::string &if_list, bool untracked = false);
void write_bridge_rules(const std::string &wan_if, const std::string &chain, bool forward);

// ---- Access restrictions ---------------------------------------------------------
int filter_main(int argc, char **argv);
int filtersync_main(int argc, char **argv);
// The access-restriction step of the FORWARD builder.
void write_restrictions(const std::string &lan_prefix);
// The ipp2p match option ("bit", "edk", ...) of a P2P protocol name, in any
// case ("BitTorrent", "edonkey"); empty for a name ipp2p does not know. The
// restrictions' and QoS's services share the table.
std::string_view ipp2p_option(std::string_view name);

// ---- IPv6 rules -------------------------------------------------------------------
// Rebuilds the IPv6 filter table (one ip6tables-restore file, /tmp/.ipt6;
// rule by rule when the kernel refuses it), the IPv6 mangle rules and the
// IPv4 tunnel rules. `if_list`, the log level and the remote-management flags
// are the build's own.
void build_ipv6_firewall(const std::string &if_list, int log_level, bool remote_web,
                         bool remote_ssh, bool remote_telnet);

// ---- QoS ---------------------------------------------------------------------------
void start_qos();
void stop_qos();

// ---- Fast path and conntrack tuning ------------------------------------------------
void start_conntrack();
void stop_conntrack();
void start_sfe();
void stop_sfe();
// The TCP congestion-control choice and the connection-tracking settings,
// applied by the boot after the system initialisation.
void set_tcp_congestion();
