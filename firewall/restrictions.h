// Access restrictions: the numbered rules that block a group of LAN clients
// (all their WAN access, or only some services, web sites or P2P protocols),
// always or inside a daily time window. The FORWARD builder's step fills the
// rules' chains; `filter` and `filtersync` switch the timed ones at run time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int restriction_rules = 20;
// Which rules have their jump in lan2wan: "1," or "0," for each rule in order.
inline constexpr char rule_state_path[] = "/tmp/.rule";
// The cron lines that switch the timed rules on and off.
inline constexpr char restriction_crontab_path[] = "/tmp/crontab";
// The same lines as a job file of the cron daemon, which reads /tmp/cron.d.
inline constexpr char restriction_cron_job_path[] = "/tmp/cron.d/access_restrictions";

// ---- Time windows ----------------------------------------------------------------
// The local clock as the windows see it, read once per build or sync (in the
// zone of time_zone).
struct tod_clock {
    int now;   // hour * 100 + minute
    int today; // 0 = Sunday
};
tod_clock read_tod_clock();

// "filter_tod<n>": "h1:m1 h2:m2 days", the days a comma-separated list of
// weekdays and ascending ranges of them ("1-5", "0,6").
struct tod_window {
    int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
    std::string days;
};
enum class tod_kind {
    none,   // empty: the rule is always on, but recorded as off
    always, // "0:0 23:59 0-0" or "0:0 23:59 0-6"
    timed,
    bad, // hours, minutes or days out of range or unreadable: inactive
};
tod_kind parse_tod(std::string_view text, tod_window &window);
// Weekdays 0-6 and ranges a-b of them with a <= b, joined by ','.
bool valid_day_list(std::string_view days);
// NOW within [h1:m1, h2:m2]; a start not before the end wraps past midnight.
bool time_in_window(const tod_clock &clock, int h1, int m1, int h2, int m2);
bool day_matches(const tod_clock &clock, std::string_view days);
// Today is one of the window's days and NOW within its times.
bool window_open(const tod_clock &clock, const tod_window &window);
// For filter_tod<n>: 0 off (empty, unreadable or outside its window), 1
// always, 2 inside its window now.
int tod_state(const tod_clock &clock, int n);
// The two cron lines that add rule n at the window's start and delete it at
// its end.
std::string tod_cron_lines(const tod_window &window, int n);

// ---- Rule fields and service definitions --------------------------------------------
// The value after `marker` in `text` up to the next '$', at most size - 1
// bytes; `def` when the marker is absent.
std::string find_match_pattern(size_t size, std::string_view text, std::string_view marker,
                               std::string_view def = "");

// A blocked-service definition: its name, protocol ("tcp", "udp", "both",
// "icmp", "l7" or "p2p") and port or range.
struct filter_service {
    std::string name, protocol, port;
};
// The built-in definitions and the user's own (filter_services), each as
// "$NAME:%03d:<name>$PROT:%03d:<protocol>$PORT:%03d:<port>", joined by "<&nbsp;>".
std::string get_filter_services();
// The definitions of such a text; damaged ones are skipped.
std::vector<filter_service> parse_filter_services(std::string_view text);

// ---- The rules' chains ------------------------------------------------------------------
// Which telemetry address lists the rules named, for the DNS server's keys.
struct telemetry_use {
    bool any_service = false; // a blocked service matched a definition
    bool ms = false;
    bool ubnt = false;
};
// The address rules of rule n in grp_<n>, for the interfaces (none: all).
void write_group_ip_rules(const std::string &lan_prefix, int n,
                          const std::vector<std::string> &interfaces, const std::string &target);
// The MAC and port-filter rules of rule n in grp_<n>.
void write_group_mac_rules(int n, const std::vector<std::string> &interfaces,
                           const std::string &target);
void write_group_port_rules(int n, const std::vector<std::string> &interfaces,
                            const std::string &target);
// Fills advgrp_<n>: blocked services, P2P protocols, web hosts and URLs.
void write_advgrp_rules(int n, telemetry_use &telemetry);
// The built-in address lists of the telemetry services; entries are written
// with their prefix length unless `with_prefix` is false.
struct telemetry_list {
    const char *service;
    const unsigned char (*entries)[5]; // four octets and a prefix length
    size_t size;
    bool with_prefix;
};
const telemetry_list *find_telemetry_list(std::string_view service);
// A web host or URL piece the string matches take: not empty, at most 128
// bytes (the longest pattern the kernel's string match holds), no control
// character.
bool web_piece_ok(std::string_view piece);
// The text for inside a double-quoted iptables-restore word: '\' and '"'
// escaped.
std::string escape_quoted(std::string_view text);
// Loads a module list once per build, however many rules need it.
void queue_restriction_modules(std::string_view list);

// ---- Run-time switching ------------------------------------------------------------------
// Records `state` for rule n in /tmp/.rule and returns how many rules before
// it are active; -1 (nothing changed) when the file is missing or holds no
// state for rule n.
int set_rule_state(int state, int n);
// Adds (at its place among the active rules) or removes rule n's jump in
// lan2wan, under the firewall lock.
void apply_restriction(bool add, int n);
