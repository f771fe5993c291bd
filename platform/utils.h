// The platform's general utility functions: WAN face and address, station and
// client-bridge names, bridges, MTU and queue length, MAC helpers, DNS server
// lists, board type, memory, host and domain name, interface lists.
// Grouped by concern; each group is implemented in platform/utils_<concern>.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// ---- DNS (utils_dns.cpp) ----------------------------------------------------
// Rewrites the resolver files from the WAN's DNS list.
void dns_to_resolv();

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

// ---- Interface lists and addresses (utils_netinfo.cpp) --------------------
