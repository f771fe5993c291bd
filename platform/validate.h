// Checks for values that come from outside the program (DHCP and PPP hook
// environments, settings typed by the user, files) before they reach a
// command line, a configuration file or the kernel. One place, so that every
// subsystem accepts and refuses the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
// A DNS name: labels of 1 to 63 letters, digits and '-', neither first nor
// last a '-', joined by '.' (one '.' may end it), 253 characters at most.
bool valid_dns_name(std::string_view text);

// A network interface name as the kernel accepts it: 1 to 15 characters from
// [A-Za-z0-9._-], neither "." nor "..".
bool valid_ifname(std::string_view text);

// Only decimal digits, at least one, value at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);
bool valid_unsigned(std::string_view text, uint64_t max = UINT64_MAX);

// A TCP/UDP port 1-65535, decimal.
bool valid_port(std::string_view text);
// A port or a range "a:b" of two ports with a <= b.
bool valid_port_range(std::string_view text);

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
