// Shared pieces of the captive portal tests.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "dnsmasq_support.h"
#include "support/sandbox.h"

namespace portal_test {

using dnsmasq_test::settings;

// `base` with `extra` after it (later values win when both set a key).
settings with(settings base, const settings &extra);

// The factory configuration with the LAN on br0 and a DHCP WAN on ixp0
// (198.51.100.2/24, a veth whose far end is up), then `extra` on top.
void router_settings(const settings &extra = {});
// A veth port `name` (its peer "<name>p" up) with `cidr` when not empty.
void add_port(const std::string &name, const std::string &cidr = "");

// The files under `paths` that exist, each as "==> PATH (MODE) <==" and its
// contents, then the stand-ins' calls: what a start wrote and ran, as one text.
std::string written(const std::vector<std::string> &paths);

// Waits until the log, from byte `mark` on, contains `text`; false after timeout_ms.
bool wait_log_contains_after(size_t mark, const std::string &text, int timeout_ms = 3000);
// The number of log lines of `tag` that say `message`, once one is there or
// after timeout_ms.
int logged(const std::string &tag, const std::string &message, int timeout_ms = 3000);
// The log lines that contain `text`.
std::vector<std::string> log_lines_with(const std::string &text);

// How a child (start_named_process) ended: the signal, or 0 when it still
// runs after `timeout_ms`.
int ended_by_signal(pid_t pid, int timeout_ms);

// Puts a stand-in over the absolute path `path`: it records its call in the
// trace as the base name and its arguments, then runs `then` (shell text).
void stand_in_at(const std::string &path, const std::string &then = "");

// Rules of one netfilter table as iptables -S prints them.
std::string rules(const std::string &table = "filter");

} // namespace portal_test
