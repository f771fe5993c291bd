// Shared by the PPTP and PPPoE server tests: pppd's parser as the judge of
// the servers' option files, the session scripts run as pppd runs them, and
// the peer names a client may choose.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace ppp_server_test {

// The options only the device's pppd knows (Debian's 2.4.9 refuses them):
// MPPE's "mppe ..." form, MPPC and LZS, "chap-secrets FILE" and
// "ms-ignore-domain".
bool device_only(const std::string &line);
// Debian's pppd over `options` without those lines ("pty true" as the
// device): exit 0 or 4 with no warning is a file pppd took whole. The lines
// set aside are returned in `aside`; the file "chap-secrets" names becomes
// /etc/ppp/chap-secrets, so pppd must find a secret there for `auth`.
bool server_options_parse(const std::string &options, std::vector<std::string> &aside,
                          std::string &why);

// pppd's environment for a session's scripts.
std::vector<std::string> session_env(const std::string &pid, const std::string &peer,
                                     const char *seconds = "60", const char *sent = "4096",
                                     const char *rcvd = "10240");

// Peer names a client may give: shell words, patterns, line breaks, other
// peers' names and prefixes of them.
extern const std::vector<std::string> hostile_names;

// True when a command of a hostile name ran (it would touch this file).
bool pwned();

} // namespace ppp_server_test
