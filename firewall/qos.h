// QoS inside the firewall subsystem: the class tree on the shaped devices
// (tc), the marks that choose a class, the settings lists, and the mangle
// rules that mark packets. The service operations are in firewall.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Marks -------------------------------------------------------------------
// A class or level is chosen by the QoS field of the packet mark. Levels of
// svqos_svcs are the numbers of the five classes: 100, 10, 20, 30, 40.
// The "value/mask" text a MARK target sets and a mark match takes; "" when
// `level` does not fit the field.
std::string qos_nfmark(int level);
// The value (which 1) or mask (which 2) of class `cls`, as tc's u32 mark match
// takes them; "" when the class does not fit the field.
std::string get_tcfmark(int cls, int which);
// The match and target words that give packets with the QoS field still unset
// the mark `mark` (a qos_nfmark text).
std::vector<std::string> set_qos_mark_words(const std::string &mark);

// ---- Class tree --------------------------------------------------------------
// Rates are kbit/s. `type` "htb" or "hfsc"; `wan_device` "xx" for none;
// `lan_imq` null in WAN mode. Replaces the tree on each device that exists:
// the root "1:", the line class 1:1 and the classes 1:100 (the first),
// 1:10, 1:20, 1:30 (unclassified traffic) and 1:40 (bulk). The WAN device
// and `lan_imq` get the uplink, `imq` the downlink. `aqd` is the leaf
// discipline (sfq, codel, fq_codel, pie; another word leaves the default).
void init_qos(const std::string &type, long uplink, long downlink, const std::string &wan_device,
              int mtu, const std::string &imq, const std::string &aqd, const char *lan_imq);
// Removes the trees of those devices.
void deinit_qos(const std::string &wan_device, const std::string &imq0, const std::string &imq1);
// Small TCP acknowledgements out of `dev` go into the first class.
void init_ackprio(const std::string &dev);
// The classes of one client on every device of the tree: 1:<base> limited
// to the client's rate of that direction (a rate of 0 or less: no limit,
// no classes), with the leaves <base>+1 (levels 100 and 10), +2 (20), +3
// (30 and the client's unclassified traffic) and +4 (40), each chosen by
// its mark. The third and fourth numbers are not used by the classes.
void add_client_classes(int base, long uplink, long downlink, int third, int fourth);
// The mark of a client's traffic at `level` (base + 1 to base + 4).
int client_class(int base, int level);

// ---- Settings lists ----------------------------------------------------------
// Entries are separated by "|"; an item ends at a blank or "|". `barred`:
// the entry was closed by a "|" (the last one may not be).
struct qos_entry {
    std::vector<std::string> items;
    bool barred = false;
};
std::vector<qos_entry> qos_entries(std::string_view list);
// A decimal number (an optional "-", digits) within int; false otherwise.
bool qos_number(std::string_view text, int &n);

// One entry of svqos_svcs: name, type, ports, level.
struct qos_service {
    std::string name, type, ports;
    int level = 0;
};
// The entries up to the first one that does not hold its four items.
std::vector<qos_service> qos_services(std::string_view list);
// The match words of the rules that select a service's packets (ports,
// layer7 or ipp2p), one rule each; loads the modules they need. Nothing for
// a service whose values its matches would not take (logged).
std::vector<std::vector<std::string>> qos_service_matches(const qos_service &service);
// The modules those matches need are loaded once until this is called.
void qos_modules_reset();

// The services a device entry may name.
inline constexpr const char *qos_filter_protocols[] = {"tcp", "udp", "both", "l7",
                                                       "dpi", "p2p", "risk"};
struct qos_filter {
    std::string name;
    uint16_t first_port = 0, last_port = 0;
    uint8_t protocol = 0; // index into qos_filter_protocols
};
std::vector<qos_filter> get_filters_list();
void free_filters(std::vector<qos_filter> &list);

// One service filter of a client: its packets of that service get the
// client's mark for the service's level. The MAC and device forms also run
// with ip6tables when IPv6 is on.
void add_client_mac_srvfilter(const std::string &name, const std::string &type,
                              const std::string &ports, int level, int base,
                              const std::string &mac);
void add_client_ip_srvfilter(const std::string &name, const std::string &type,
                             const std::string &ports, int level, int base,
                             const std::string &address);
void add_client_dev_srvfilter(const std::string &name, const std::string &type,
                              const std::string &ports, int level, int base,
                              const std::string &chain);

// ---- Mangle rules --------------------------------------------------------------
// "iptables -t mangle <args>", and with `mirrored` the same with ip6tables
// when ipv6_enable is "1". Deletions, flushes and chain changes run quietly:
// they fail whenever there is nothing to remove.
void qos_mangle(bool mirrored, std::vector<std::string> args);
// The same with one program ("iptables" or "ip6tables").
void qos_mangle_with(const char *program, std::vector<std::string> args);
// A rule made present once: "-D <rule>", then "<op> <rule>" (-A or -I).
void qos_mangle_once(bool mirrored, const char *op, const std::vector<std::string> &rule);

// ---- The start -------------------------------------------------------------------
// Interfaces taken down while the rules are built, raised again at the end.
extern std::string qos_ifaces;
// Appends a blank and `word` (or starts the list with it) unless present.
void list_append_unique(std::string &list, std::string_view word);
void raise_qos_interfaces();
int count_client_bridges();
void build_qos_rules();
void classify_clients();
