// The platform's general utility functions: WAN face and address, station and
// client-bridge names, bridges, MTU and queue length, MAC helpers, DNS server
// lists, board type, memory, host and domain name, interface lists.
// Grouped by concern; each group is implemented in platform/utils_<concern>.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- DNS (utils_dns.cpp) ----------------------------------------------------
// A list of DNS servers: one address text per entry (its size is the count).
using dns_list = std::vector<std::string>;
// The configured DNS servers, each once, in this order: the user's `wan_dns`,
// the WAN's `wan_get_dns`, the second PPPoE link's `wan_get_dns_1`, and, when
// `ipv6_enable` is 1, the DHCPv6 client's `ipv6_get_dns`. Words that are no IP
// address are left out.
//   which 0: the WAN's IPv4 servers (host routes, PPP servers' hand-out);
//   which 1: all of them, IPv4 and IPv6 (dnsmasq's upstream list);
//   which 2: the IPv6 servers only (router advertisements).
dns_list get_dns_list(int which);
void free_dns_list(dns_list &list); // empties it
// Rewrites the resolver files: /tmp/resolv.dnsmasq (dnsmasq's upstream
// servers, one "nameserver" line each: the VPN client's `openvpn_get_dns` while
// it has replaced them, else get_dns_list(1)) and /tmp/resolv.conf (the
// router's own: a "search" line with the WAN domain, then get_dns_list(1), or
// 127.0.0.1 when there is none).
void dns_to_resolv();
// The configuration file a daemon is to read: /jffs/etc/<name>/<file> when the
// flash file system is mounted and the user keeps one there, else /tmp/<file>
// (the file the start has just written). `name` is the daemon's service name.
std::string getdefaultconfig(std::string_view name, std::string_view file);
// The first IPv4 address `name` resolves to, as dotted text; a dotted name is
// returned as it is; "0.0.0.0" when it does not resolve.
std::string getIPFromName(const std::string &name);

// ---- Board and memory (utils_board.cpp) -----------------------------------
// The board type number comes from "/etc/qz_board" when that file exists: lines
// "type=<n>", "hwtype=<n>", "nowboot=<0|1>" and "name=<board name>", each
// optional. Otherwise the kernel's /proc/cpuinfo "Hardware" line is matched
// against the known network-processor boards; anything else is type 0.
int getRouterBrand(); // also fills "QZ_BOARD" with the board name when it is empty
int check_hw_type();  // hardware type number ("hwtype", else 0)
int check_now_boot(); // board property: "nowboot" is 1 (else 0)
// Index of the flash partition named `name` in /proc/mtd (or in the file the
// environment's QZ_MTD_TABLE names, for tests), or -1 when none.
int getMTD(std::string_view name);
unsigned long long getmemfree();  // bytes
unsigned long long getmemtotal(); // bytes
int online_processors();          // at least 1
// The switch ports: `mapping` holds the identity 0..5 of logical to physical
// ports, replaced where the board wires them otherwise (this one does not).
void getPortMapping(int (&mapping)[6]);
// The directory of the switch driver's control files, /proc/switch (or the
// one the environment's QZ_PROC_SWITCH names, for tests).
std::string switch_proc_dir();
// Octet `n` (0-3) of a dotted address as a number; 0 when the text has no such octet.
int get_single_ip(std::string_view address, int n);
// Appends `word` to the blank-separated `text` (a blank before it unless `text` is empty).
void strspcattach(std::string &text, std::string_view word);
// Gives every radio without a passphrase ("wlan<n>_wpa_psk") a random one.
void setWifiPass();
// Removes the security settings of WDS link `index` of radio `unit`.
void del_wds_wsec(int unit, int index);

// ---- Factory credentials (factory_defaults.cpp) -----------------------------
// MD5-crypt hashes (34 characters) of the factory user name "root" and password
// "admin". The telnet and SSH servers stay off while both are in place.
extern const char factory_http_username_hash[];
extern const char factory_http_passwd_hash[];

// ---- Device set-up (utils_device.cpp) ---------------------------------------
// Thin wrappers of the system calls the early boot makes; each returns 0 on
// success and -1 on failure, and a failure is left to the caller to ignore.
int mount_fs(const std::string &source, const std::string &target, const std::string &type);
int make_char_device(const std::string &path, int major, int minor); // mode 0644
int set_console_loglevel(int level);                                 // kernel log action 8
int set_system_clock(long seconds);                                  // seconds since the epoch

// ---- WAN, LAN, bridges and MACs (utils_wan.cpp) ---------------------------
// ---- WAN protocol ---------------------------------------------------------------
// wan_proto as the program reads it: each stored text ("disabled", "dhcp",
// "dhcp_auth", "static", "pppoe", "pppoe_dual", "pppoa", "pptp", "l2tp",
// "heartbeat", "3g", "iphone", "android") once; any other text is `other`.
enum class wan_protocol {
    other,
    disabled,
    dhcp,
    dhcp_auth,
    static_ip,
    pppoe,
    pppoe_dual,
    pppoa,
    pptp,
    l2tp,
    heartbeat,
    mobile_3g,
    iphone,
    android,
};
wan_protocol parse_wan_proto(std::string_view text);
wan_protocol get_wan_proto(); // the stored wan_proto
// A PPP link carries the WAN: pppoe, pppoe_dual, pptp and l2tp.
bool is_ppp_wan(wan_protocol proto);

// The interface that carries WAN traffic now; "" when there is none ("disabled").
// For "pppoe", "pppoe_dual", "pptp" and "l2tp" the PPP interface
// (pppd_pppifname, "ppp0" before the link is up); otherwise the wireless
// station interface when there is one, else wan_ifname.
std::string safe_get_wan_face();
// The wireless interface working as a station towards the WAN (modes "sta",
// "wdssta", "wdssta_mtik", "infra"), or "" when there is none.
std::string getSTA();
// The wireless interface in client-bridge mode ("wet"), or "" when none.
std::string getWET();
std::string get_wdev(); // the wireless base device
// The fields of the route, rule, bridge, VLAN and bonding lists (static_route,
// pbr_rule, bridges, bridgesif, vlan_tags, bondings) are separated by any of
// these (getentrybyidx_d).
inline constexpr char list_field_delims[] = "><:,";
// The bridge `ifname` is to join: the first "bridgesif" entry naming it, else
// lan_ifname ("br0" when unset).
std::string getBridge(const std::string &ifname);
// Spanning-tree settings of a bridge from its "bridges" entry (fields 1, 5,
// 4); a bridge without an entry has STP off, maximum age 20, forward delay 15.
std::string getBridgeSTPType(const std::string &bridge); // field 1, "Off" for none
int getBridgeSTP(const std::string &bridge);             // 1 on, 0 off
int getBridgeMaxAge(const std::string &bridge);          // seconds
int getBridgeForwardDelay(const std::string &bridge);    // seconds
// Configured MTU and transmit queue length ("<if>_mtu", "<if>_txq"; "1500"
// and "1000" when unset), as text for an ifconfig command line. The text is
// the setting as stored: callers check it with valid_unsigned.
std::string getMTU(const std::string &ifname);
std::string getTXQ(const std::string &ifname);
// The WAN MTU: the kernel's MTU of the WAN face, else wan_mtu, else 1500
// (utils_mtu.cpp).
int get_mtu_val();
// The kernel has that interface (in this network namespace).
bool ifexists(std::string_view ifname);
// Host name (wan_hostname, else router_name) and domain name (wan_domain, else
// wan_get_domain) applied to the kernel; an empty one is left as it is.
void set_host_domain_name();
// The point-to-point destination of an interface as dotted text; false (and
// `addr` untouched) when unreadable. (Its own address: osl_ifaddr.)
bool get_ifdstaddr_ipv4(std::string_view ifname, std::string &addr);

// MACs (utils_mac.cpp). MAC text is upper-case "%02X" joined by ':'.
// The system's base MAC: et0macaddr_safe, else et0macaddr, else the MAC of
// ixp0; "" when none of them is a MAC.
std::string getSystemMac();
// Add or subtract one, carrying across all six bytes (wrapping at the ends);
// the text is rewritten in the canonical form. False, text unchanged, when it
// is no MAC.
bool MAC_ADD(std::string &mac);
bool MAC_SUB(std::string &mac);
// "XX:XX:XX:XX:XX:XX" (hex digits in either case) to six bytes; false when the
// text is no MAC.
bool ether_atoe(std::string_view text, unsigned char bytes[6]);
std::string ether_etoa(const unsigned char bytes[6]);
// Chooses the LAN MAC (lan_hwaddr, filled once) and sets it on `ifname`
// (utils_lanmac.cpp).
void apply_lan_mac(const std::string &ifname);
// The LAN side's base MAC: the system MAC, or with port_swap 1 et1macaddr
// (else the system MAC plus one); "" when the system MAC is unknown.
std::string get_lan_base_mac();

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------
// The kernel's view of the current network namespace.
// Blank-separated names of all network interfaces except lo, in index order.
std::string getIfLists();
// Those whose names begin with `prefix`, and the bridges (utils_iflists.cpp).
std::string getIfList(std::string_view prefix);
std::string getIfListB();
bool isbridge(std::string_view ifname);
bool isvlan(std::string_view ifname);
// The interface's IPv4 address as dotted text; false when it has none.
bool osl_ifaddr(std::string_view ifname, std::string &addr);
// The WAN address as dotted text: the WAN face's address, "0.0.0.0" when it
// has none or the WAN is disabled.
std::string get_wan_ipaddr();
// True when the WAN connection is up with the address `wan_ip`.
bool wanactive(std::string_view wan_ip);
// True when the device works in gateway (NAT) mode: "gateway" is a word of wk_mode.
bool has_gateway();
// Number of networks multicast is forwarded to (the LAN when block_multicast
// is 0, own networks with <if>_multicast 1); 0 when none.
int doMultiCast();
// Prefix length of a dotted netmask (counted bits; 0 for an invalid mask).
int getmask(std::string_view netmask);
// The first three octets of `start` with `last` as the fourth.
std::string get_complete_ip(std::string_view start, int last);
// A strict dotted-quad address.
bool sv_valid_ipaddr(std::string_view text);
// True for a decimal number from `lo` to `hi`.
bool sv_valid_range(std::string_view text, int lo, int hi);

// ---- WAN address and hook helpers (utils_hooks.cpp) ------------------------
// Non-zero while a configuration change is being applied: the number in
// /tmp/action (0 when the file is absent). The DHCP and PPP hooks then leave
// everything alone.
int check_action();
// Removes trailing white space in place.
void chomp(std::string &text);
// The broadcast address of `address` under `netmask`; "" when either is not
// a dotted IPv4 address.
std::string get_broadcast(const std::string &address, const std::string &netmask);
// True when WAN link `num` is up: 0 the WAN itself (`wanup`), 1 the second
// link of a dual PPPoE set-up (the interface `wan_ifname_1` is up).
bool check_wan_link(int num);

// ---- Passwords (utils_crypt.cpp) --------------------------------------------
// MD5-crypt ("$1$", 34 characters) of `text` with a fresh random salt; "" when
// no hash could be made.
std::string zencrypt(std::string_view text);

// ---- MD5 (utils_md5.cpp) ------------------------------------------------------
// The digest of RFC 1321 over the bytes passed to qz_md5_hash, in any pieces.
struct qz_md5_ctx {
    uint32_t state[4];
    uint64_t length; // bytes so far
    unsigned char block[64];
};
void qz_md5_begin(qz_md5_ctx &context);
void qz_md5_hash(const void *data, size_t length, qz_md5_ctx &context);
void qz_md5_end(unsigned char digest[16], qz_md5_ctx &context);

// ---- Driver probing (utils_probe.cpp) -------------------------------------------
// A fingerprint of hardware lists: the MD5 of `text`, or of a file's contents
// (at most 1 MiB), as 32 lower-case hexadecimal digits; "" when the file
// cannot be read.
std::string hash_string(std::string_view text);
std::string hash_file_string(const std::string &path);
// The decimal number (an optional '-' and digits, within `long`) a file such
// as a sysfs value starts with; false when it cannot be read or holds none.
bool getValueFromPath(const std::string &path, long &value);
// The number of interfaces whose names begin with `prefix`.
int getifcount(std::string_view prefix);

// ---- IP forwarding (utils_forward.cpp) ----------------------------------------
// Writes `c` ('0' or '1') as the IPv4 forwarding switch of this network namespace.
void set_ip_forward(char c);

// ---- Addresses by family (utils_ifaddr.cpp) ---------------------------------
// An address of `ifname` in `family` (AF_INET, or AF_INET6 = 10) as text, a
// global one before a link-local one (with `global_only`, never a link-local
// one); "" when it has none.
std::string getifaddr_any(const std::string &ifname, int family, bool global_only = false);

// ---- Time zone (utils_time.cpp) ---------------------------------------------
// Sets the time zone the daemons this process starts inherit: the environment
// variable TZ from `time_zone` (a POSIX TZ text). Left alone when the setting
// is empty or holds a control character.
void update_timezone();
// The minute of the hour (0-59) in local time, in the zone update_timezone set.
int local_minute();
