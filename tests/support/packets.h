// Real packets between the sandbox's network namespaces (`ip netns add`), for
// tests that check what the router's routes and rules do to them.
#pragma once

#include <string>
#include <sys/types.h>

// Moves the calling process into namespace `name` ("": stays in its own).
bool enter_netns(const std::string &name);

// A TCP server in namespace `ns` on `address`:`port` ("" for any address)
// that answers every connection with `reply`, for 20 s. Returns its pid once
// it listens (end it with end_process), -1 when it could not start.
pid_t serve_text(const std::string &ns, const std::string &address, int port,
                 const std::string &reply);

// What the server at `address`:`port` answers a client in namespace `ns`
// whose socket is bound to `source` ("" for the kernel's choice); "" when no
// answer came within two seconds.
std::string fetch_text(const std::string &ns, const std::string &address, int port,
                       const std::string &source = "");
