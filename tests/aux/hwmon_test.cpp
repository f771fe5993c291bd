// The temperature alarm thresholds, written to the sensor's files of either
// kernel layout (a tmpfs stands in for the board's sysfs directory).
#include <gtest/gtest.h>

#include <string>

#include "aux_support.h"
#include "platform/shutils.h"
#include "services/aux_daemons.h"

using namespace aux_test;

namespace {

// Both paths are relative to the overlay's directory and end in a slash because file names are
// appended directly. Those names differ as well: temp_max in this layout, temp1_max in the other.
const std::string old_layout = "IXP4XX-I2C.0/i2c-adapter:i2c-0/0-0028/";
const std::string new_layout = "IXP4XX-I2C.0/i2c-0/0-0028/";

struct hwmon_case {
    const char *name;
    const char *max, *hyst;
    std::string max_written, hyst_written; // "" when left as it was
};

// Each threshold is judged on its own: in one_bad the second value ends in a letter O, so only the
// 70 is written. In overflowing, 21474837 * 100 = 2147483700 is just past the 32-bit signed
// maximum of 2147483647.
const hwmon_case hwmon_cases[] = {
    {"degrees", "60", "55", "6000", "5500"},
    {"below_zero", "-5", "-10", "-500", "-1000"},
    {"hottest", "1000", "999", "100000", "99900"},
    // Values the sensor would read as 0 degrees are left out.
    {"not_numbers", "hot", "", "", ""},
    {"overflowing", "99999999999", "21474837", "", ""},
    {"one_bad", "70", "6O", "7000", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// hwmon_case.
void PrintTo(const hwmon_case &c, std::ostream *os) {
    *os << c.name;
}

class Hwmon : public testing::TestWithParam<hwmon_case> {};

TEST_P(Hwmon, ThresholdsInHundredthsOfADegree) {
    const hwmon_case &c = GetParam();
    // Files of both layouts exist at once, so a single start has to fill both. The starting text
    // is no number, which tells a skipped write from a written value.
    sys_overlay sensor("/sys/devices/platform", {{old_layout + "temp_max", "untouched"},
                                                 {old_layout + "temp_max_hyst", "untouched"},
                                                 {new_layout + "temp1_max", "untouched"},
                                                 {new_layout + "temp1_max_hyst", "untouched"}});
    factory_settings({{"hwmon_temp_max", c.max}, {"hwmon_temp_hyst", c.hyst}});
    start_hwmon();
    const std::string dir = sensor.dir() + "/";
    const std::string max = c.max_written.empty() ? "untouched" : c.max_written;
    const std::string hyst = c.hyst_written.empty() ? "untouched" : c.hyst_written;
    EXPECT_EQ(read_text(dir + old_layout + "temp_max"), max);
    EXPECT_EQ(read_text(dir + old_layout + "temp_max_hyst"), hyst);
    EXPECT_EQ(read_text(dir + new_layout + "temp1_max"), max);
    EXPECT_EQ(read_text(dir + new_layout + "temp1_max_hyst"), hyst);
    // Expected for every row, even those where both thresholds are rejected.
    EXPECT_TRUE(wait_log_contains("successfully started"));
}

INSTANTIATE_TEST_SUITE_P(Settings, Hwmon, testing::ValuesIn(hwmon_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// Only one layout exists on a board: the other's files are never created.
TEST(HwmonLayout, WritesOnlyWhereTheSensorIs) {
    sys_overlay sensor("/sys/devices/platform",
                       {{new_layout + "temp1_max", "0"}, {new_layout + "temp1_max_hyst", "0"}});
    factory_settings({{"hwmon_temp_max", "60"}, {"hwmon_temp_hyst", "50"}});
    start_hwmon();
    EXPECT_EQ(read_text(sensor.dir() + "/" + new_layout + "temp1_max"), "6000");
    // Checks the directory rather than a file, so even an empty one left behind fails the test.
    EXPECT_FALSE(f_exists(sensor.dir() + "/IXP4XX-I2C.0/i2c-adapter:i2c-0"));
}

} // namespace
