// Building a daemon's configuration file as text, one setting per line.
#pragma once

#include <string>
#include <string_view>

#include "platform/shutils.h"

inline void put_line(std::string &out, std::string_view line) {
    out.append(line).push_back('\n');
}

inline void put_setting(std::string &out, std::string_view key, std::string_view value) {
    out.append(key).append("=").append(value).push_back('\n');
}
