// What the PPP links share: /tmp/ppp, the link file, and the forms settings
// take in pppd's option files, xl2tpd.conf and the secrets files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/ppp_text.h"

inline constexpr char ppp_link_file[] = "/tmp/ppp/link";

// The hook links and connect-errors linked to /dev/null.
void link_ppp_files();

// A (setting, value) pair for refuse_control_chars.
using named_value = std::pair<const char *, std::string_view>;
// True, with a line under `tag` naming the setting (never its value: it may
// be a secret), when a value holds a control character: a line break would
// start an option or a line of its own.
bool refuse_control_chars(const char *tag, std::initializer_list<named_value> values);

// Appends `text` to `path` (replaced whole, never through a planted link);
// 0, or the error number after perror.
int append_to_file(const std::string &path, std::string_view text);

// A setting that must be a server's host name or dotted quad; "" (logged
// under `tag`) when it is not.
std::string server_setting(const char *tag, const char *key);

// Dials the L2TP link now: "c <l2tp_server_name>" to xl2tpd's control FIFO,
// without blocking; logged when no xl2tpd reads it.
void l2tp_dial();
