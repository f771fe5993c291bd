// Helpers every daemon-controlling service shares.
#pragma once

#include <string_view>

// SIGTERM to every process of `name`, up to ~2 s of 100 ms polls, then
// SIGKILL. 1 when one was running, 0 when none was.
int stop_process(const char *name, const char *description);
// SIGHUP to the process pidof finds; 0 when signalled, -1 when none runs.
int reload_process(const char *name);
// Writes the user script kept in setting `key` to /tmp/.<key>, mode 0700.
void create_rc_file(const char *key);

// The settings snapshot of a start decision (nvram_states). Runs `start`,
// then records the snapshot of `keys` again, so that the next decision sees
// the settings as this start left them (a stop may have dropped it).
void start_with_snapshot(const char *keys, void (*start)());
// Runs start_with_snapshot when `keys` changed since their last snapshot
// (or have none); true when it ran.
bool start_if_changed(const char *keys, void (*start)());
