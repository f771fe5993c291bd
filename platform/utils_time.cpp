// The time zone the daemons are started with.
#include <cstdlib>
#include <string>

#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"

void update_timezone() {
    const std::string tz = nvram_safe_get("time_zone");
    if (tz.empty() || has_control_chars(tz)) return;
    setenv("TZ", tz.c_str(), 1);
}
