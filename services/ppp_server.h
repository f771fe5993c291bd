// What the PPTP and PPPoE servers share: checked option lines, the status
// files their session hooks keep, and the peer statistics' persistent copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// stop_process, which both stops use.
#include "platform/daemon.h"

// "<option> <n>\n" for a decimal setting, in the form pppd's number parser
// reads as meant (it takes "010" as octal); nothing when the setting is
// empty, logged by key when it is no number.
std::string number_line(const char *tag, const char *option, const char *key);
// `v` is a number from 1 to INT32_MAX as written canonically (a process id,
// a count): no sign, no leading zero.
bool positive_decimal(std::string_view v);
// "<option> <value>\n" for a dotted quad; nothing for "" (and for
// `unset_value`), logged by `key` for anything else.
std::string ipv4_line(const char *tag, const char *option, std::string_view key,
                      std::string_view value, std::string_view unset_value = "");
// "ms-dns <server>\n" for each IPv4 server of the current upstream list.
std::string upstream_dns_lines(const char *tag);

// A RADIUS server's "host" or "host:port" (the client's default port
// without one); "" when the port is set but no port, logged by key.
std::string radius_server(const char *tag, const std::string &host, const char *port_key);
// A RADIUS shared secret as a word of the servers file; false, logged by
// key, when it is empty or holds a blank or control character.
bool radius_secret_ok(const char *tag, const char *key, std::string_view secret);

// The session scripts' shell lines that limit the interface "$1" to the
// rates (kbit/s) the RADIUS server gave, read from the plug-in's attribute
// file as numbers only; and the lines that take the limits off again.
std::string radius_rate_limit_lines();
std::string radius_rate_limit_removal();

// USB storage mounted on "jffs", or /jffs itself: the peer statistics have
// a persistent copy.
bool peer_db_persistent();
// The persistent copy `saved` over the live `live`, when there is one.
void fetch_peer_db(const char *tag, const std::string &saved, const std::string &live);
// `live` over `saved`, unless `saved` is larger: a live database that never
// held the saved one (started before the storage came up) would lose every
// total kept there.
void save_peer_db(const char *tag, const std::string &live, const std::string &saved);

// The fields of a status line split at `sep` (every occurrence).
std::vector<std::string_view> record_fields(std::string_view line, std::string_view sep);
// Rewrites the status file `path` under its lock: every line `keep` accepts
// (each ending with a newline), then what `append` makes of the file as it
// was. 0, or -1 (logged) when the lock was not taken or the file not written.
using record_keep = std::function<bool(std::string_view line)>;
using record_append = std::function<std::string(std::string_view old)>;
int rewrite_records(const char *tag, const std::string &path, const record_keep &keep,
                    const record_append &append);
// For each line of `text` (without its newline).
void for_each_line(std::string_view text, const std::function<void(std::string_view)> &f);

// A counter of the PPP hook environment: a decimal of 64 bits, else 0
// (logged by name).
uint64_t hook_counter(const char *tag, const char *name, std::string_view value);
// `a` + `b`, held at the largest value instead of wrapping.
uint64_t saturated_sum(uint64_t a, uint64_t b);
