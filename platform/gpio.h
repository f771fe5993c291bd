// GPIO lines through the kernel's sysfs interface (/sys/class/gpio). A line
// is exported at its first use; the paths are built from the pin number only.
#pragma once

#include <optional>
#include <string_view>

constexpr int gpio_pin_max = 65535;
// A pin number as plain decimal text from 0 to gpio_pin_max.
std::optional<int> parse_gpio_pin(std::string_view text);

int get_gpio(int pin);            // 0 or 1; -1 when the line cannot be read
int set_gpio(int pin, int value); // drives the line (an output from then on); 0, or -1
