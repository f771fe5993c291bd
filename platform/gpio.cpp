#include "platform/gpio.h"

#include <string>

#include "platform/shutils.h"
#include "platform/utils.h"
#include "platform/validate.h"

namespace {

const char *const gpio_root = "/sys/class/gpio";

bool valid_pin(int pin) {
    return pin >= 0 && pin <= gpio_pin_max;
}

std::string line_dir(int pin) {
    return strprintf("%s/gpio%d", gpio_root, pin);
}

// The line's directory appears once the kernel has exported it.
bool exported(int pin) {
    const std::string dir = line_dir(pin);
    if (f_exists(dir)) return true;
    writeint(std::string(gpio_root) + "/export", pin);
    return f_exists(dir);
}

std::string attribute(int pin, const char *name) {
    std::string text = read_file(line_dir(pin) + "/" + name);
    chomp(text);
    return text;
}

} // namespace

std::optional<int> parse_gpio_pin(std::string_view text) {
    std::optional<uint64_t> pin = parse_unsigned(text, gpio_pin_max);
    if (!pin) return std::nullopt;
    return static_cast<int>(*pin);
}

int get_gpio(int pin) {
    if (!valid_pin(pin) || !exported(pin)) return -1;
    const std::string value = attribute(pin, "value");
    if (value == "0") return 0;
    if (value == "1") return 1;
    return -1;
}

int set_gpio(int pin, int value) {
    if (!valid_pin(pin) || !exported(pin)) return -1;
    const std::string dir = line_dir(pin);
    // "high" and "low" make the line an output at that level in one step, so
    // it never shows the kernel's default level in between.
    if (attribute(pin, "direction") != "out" &&
        writeproc(dir + "/direction", value ? "high" : "low") != 0)
        return -1;
    return writeproc(dir + "/value", value ? "1" : "0");
}
