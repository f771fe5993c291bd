// The time zone the daemons are started with, and the local time.
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"

void update_timezone() {
    const std::string tz = nvram_safe_get("time_zone");
    if (tz.empty() || has_control_chars(tz)) return;
    setenv("TZ", tz.c_str(), 1);
}

int local_minute() {
    const time_t now = time(nullptr);
    struct tm local {};
    return localtime_r(&now, &local) ? local.tm_min : 0;
}
