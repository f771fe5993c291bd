// Checks for values that come from outside the program (DHCP and PPP hook
// environments, settings typed by the user, files) before they reach a
// command line, a configuration file or the kernel. One place, so that every
// subsystem accepts and refuses the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ASCII only, whatever the locale.
bool is_digit(char c);
bool is_alpha(char c);
bool is_hexdigit(char c);

// Four decimal octets 0-255 joined by '.', without signs, blanks or leading
// zeros ("010" is refused: some parsers read it as octal).
bool valid_ipv4(std::string_view text);
// The value of such a dotted quad in host byte order; nothing for any other
// text. The one IPv4 parser: every subsystem reads addresses through it.
std::optional<uint32_t> parse_ipv4(std::string_view text);
// The dotted quad of a value in host byte order.
std::string ipv4_text(uint32_t address);
// An IPv6 address in any form inet_pton accepts (no scope, no prefix length).
bool valid_ipv6(std::string_view text);
bool valid_ip_address(std::string_view text); // IPv4 or IPv6

// A dotted quad whose ones are contiguous from the top (0.0.0.0 and
// 255.255.255.255 included).
bool valid_netmask(std::string_view text);

// A host or domain name as text: letters, digits, '-' and '.', 1 to 253
// characters.
bool valid_hostname_text(std::string_view text);
// A DNS name as resolvers and DHCP servers take it: labels of letters,
// digits, '-' and '_' joined by single dots, each 1 to 63 characters and not
// beginning or ending with '-'; at most 253 characters in all.
bool valid_dns_name(std::string_view text);

// A network interface name as the kernel accepts it: 1 to 15 characters from
// [A-Za-z0-9._-], neither "." nor "..".
bool valid_ifname(std::string_view text);

// Only decimal digits, at least one, value at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);
bool valid_unsigned(std::string_view text, uint64_t max = UINT64_MAX);

// A TCP/UDP port 1-65535, decimal; a rule gets port_text's form of it.
bool valid_port(std::string_view text);
// A port or a range "a:b" of two ports with a <= b (port_range_text).
bool valid_port_range(std::string_view text);

// The canonical decimal text of a number typed in decimal: digits only, the
// value from `min` to `max`, written without leading zeros ("080" gives
// "80"). iptables and the kernel read a leading 0 as octal ("0100" is 64,
// "080" an error), so a number reaches a rule only in this form, never as
// typed. Nothing for any other text.
std::optional<std::string> decimal_text(std::string_view text, uint64_t min = 0,
                                        uint64_t max = UINT64_MAX);
// A port 1-65535 in that form.
std::optional<std::string> port_text(std::string_view text);
// A port or "a:b" (a <= b), each in that form.
std::optional<std::string> port_range_text(std::string_view text);

// An address a host may hold in the network of `mask` (host byte order):
// not in 0/8, loopback, multicast or the reserved 240/4 block, and neither
// the network's nor its broadcast address (except in /31 and /32 networks,
// which have none). A /0 mask is no network of a host.
bool valid_host_address(uint32_t address, uint32_t mask);

// Hexadecimal digits, optionally in groups separated by single ':'
// ("0a1b2c", "01:aa:bb"); not empty, no ':' at either end.
bool valid_hex_text(std::string_view text);

// True when the text holds a byte below 0x20 or 0x7f (newline, tab, NUL...).
bool has_control_chars(std::string_view text);
// True when `value` may become part of a line of a generated file; otherwise
// logs under `tag` that `what` was left out, since a control character would
// add a line of its own or cut one short.
bool line_value_ok(const char *tag, std::string_view what, std::string_view value);

// Six pairs of hex digits joined by ':' ("00:11:22:aa:BB:cc").
bool valid_mac(std::string_view text);

// A server a client program is to reach: a dotted quad, or a host name whose
// labels are letters, digits and inner '-' (so it is never read as an option
// and holds nothing a shell or a configuration parser would act on). A name
// of digits and dots only must be a dotted quad: resolvers read "010.1" as
// octal.
bool valid_server_address(std::string_view text);

// One time field of a cron line as cron reads it: "*" or a number from `lo`
// to `hi`, or a range "a-b" of such numbers (a <= b), each optionally with a
// step "/n" (1 to `hi`); several joined by ','. No names, no blanks.
bool valid_cron_field(std::string_view text, unsigned lo, unsigned hi);

// Appends "<keyword><separator><value>\n" to `s` when line_value_ok lets
// `value` through (else it is left out, logged under `tag` as `what`).
void add_checked_line(std::string &s, const char *tag, std::string_view keyword, char separator,
                      std::string_view what, std::string_view value);
