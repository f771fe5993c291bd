// The alarm thresholds of the board's temperature sensor.
#include <string>

#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/validate.h"
#include "services/aux_daemons.h"

namespace {

// The sensor's directory under one kernel's sysfs layout and its file prefix;
// one of the two exists.
struct sensor {
    const char *dir, *name;
};
constexpr sensor sensors[] = {
    {"/sys/devices/platform/IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028", "temp"},
    {"/sys/devices/platform/IXP4XX-I2C.0/i2c-0/0-0028", "temp1"},
};

// The setting in hundredths of a degree, as the sensor takes it; false
// (logged) for a value that is no whole number of degrees up to 1000.
bool centidegrees(const char *key, int &out) {
    const std::string text = nvram_safe_get(key);
    const bool negative = text.starts_with("-");
    const auto degrees = parse_unsigned(std::string_view(text).substr(negative ? 1 : 0), 1000);
    if (!degrees) {
        qz_log_left_out("hwmon", key, text, "not a temperature in degrees");
        return false;
    }
    out = static_cast<int>(*degrees) * (negative ? -100 : 100);
    return true;
}

} // namespace

void start_hwmon() {
    int max = 0, hyst = 0;
    const bool have_max = centidegrees("hwmon_temp_max", max);
    const bool have_hyst = centidegrees("hwmon_temp_hyst", hyst);
    for (const sensor &s : sensors) {
        const std::string base = std::string(s.dir) + "/" + s.name;
        if (have_max) writeint(base + "_max", max);
        if (have_hyst) writeint(base + "_max_hyst", hyst);
    }
    qz_loginfo("hwmon", "successfully started");
}
