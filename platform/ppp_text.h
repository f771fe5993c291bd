// The forms values take in pppd's option and secrets files, shared by the PPP
// links and the PPP servers.
#pragma once

#include <string>
#include <string_view>

// `v` between `quote` characters, with the quote and backslash escaped, as
// pppd's word reader takes it back.
std::string ppp_quoted(std::string_view v, char quote);

// One line of a PAP or CHAP secrets file: client, any server, secret and
// the addresses the client may take ("*": any), each quoted but the last.
std::string ppp_secrets_line(std::string_view client, std::string_view secret,
                             std::string_view address);
