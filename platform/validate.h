// Checks for values that come from outside the program (DHCP and PPP hook
// environments, settings typed by the user, files) before they reach a
// command line, a configuration file or the kernel. One place, so that every
// subsystem accepts and refuses the same texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Four decimal octets 0-255 joined by '.', without signs, blanks or leading
// zeros ("010" is refused: some parsers read it as octal).
bool is_ipv4(std::string_view text);
// An IPv6 address in any form inet_pton accepts (no scope, no prefix length).
bool is_ipv6(std::string_view text);
bool is_ip_address(std::string_view text); // IPv4 or IPv6

// A dotted quad whose ones are contiguous from the top (0.0.0.0 and
// 255.255.255.255 included).
bool is_netmask(std::string_view text);

// A host or domain name as text: letters, digits, '-' and '.', 1 to 253
// characters.
bool is_hostname_text(std::string_view text);

// A network interface name as the kernel accepts it: 1 to 15 characters from
// [A-Za-z0-9._-], neither "." nor "..".
bool is_ifname(std::string_view text);

// Only decimal digits, at least one, value at most `max`.
std::optional<uint64_t> parse_unsigned(std::string_view text, uint64_t max = UINT64_MAX);
bool is_unsigned_decimal(std::string_view text, uint64_t max = UINT64_MAX);

// A TCP/UDP port 1-65535, decimal.
bool is_port(std::string_view text);
// A port or a range "a:b" of two ports with a <= b.
bool is_port_range(std::string_view text);

// Hexadecimal digits, optionally in groups separated by single ':'
// ("0a1b2c", "01:aa:bb"); not empty, no ':' at either end.
bool is_hex_text(std::string_view text);

// True when the text holds a byte below 0x20 or 0x7f (newline, tab, NUL...).
bool has_control_chars(std::string_view text);
