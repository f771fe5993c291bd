// Shared pieces of the OpenVPN client and server tests: keys made with
// openssl and openvpn at test time, and the real daemon's verdict on a
// generated configuration.
#pragma once

#include <string>

#include "support/sandbox.h"

namespace openvpn_test {

// Key material in /tmp/keys, made once per test program run: a CA, a server
// and a client certificate with their keys, a static key (also the tls-auth
// and tls-crypt key), a tls-crypt-v2 server key and a client key made from it.
struct test_keys {
    std::string ca, server_crt, server_key, client_crt, client_key, static_key, v2_server,
        v2_client;
};
const test_keys &keys();

// Stops every OpenVPN daemon of the sandbox and waits until they are gone.
void stop_daemons();

// Runs the real openvpn in the foreground on a copy of `conf` without its
// "syslog" line (its complaints then reach the output) for two seconds.
// Status 124 (still running, killed by timeout): accepted.
run_result openvpn_verdict(const std::string &conf);

} // namespace openvpn_test
