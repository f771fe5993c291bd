// The time zone the daemons are started with.
#include <cstdlib>
#include <string>

#include "platform/nvram.h"
#include "platform/utils.h"

void update_timezone() {
    const std::string tz = nvram_safe_get("time_zone");
    if (tz.empty()) return;
    for (unsigned char c : tz)
        if (c < 0x20 || c == 0x7f) return;
    setenv("TZ", tz.c_str(), 1);
}
