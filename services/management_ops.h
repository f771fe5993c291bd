// What the management daemons' own sources share; callers use
// services/management.h.
#pragma once

#include "platform/daemon.h" // stop_process, reload_process

// The telnet and SSH servers log root in with the administrator's password
// (http_passwd): they stay off while that is the factory one, or empty.
// True, with a log line under `tag`, when the server is to stay off.
bool login_held_back(const char *tag);
