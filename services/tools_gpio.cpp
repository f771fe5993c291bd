// GPIO tools: drive or watch a line, and turn the radio's signal-to-noise
// ratio into beeps or LED blinking while an antenna is aimed. The loops run
// until the process is killed.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gpio.h"
#include "platform/validate.h"
#include "platform/wlstation.h"
#include "services/tools.h"

namespace {

// Reports a bad pin itself and returns no value, so callers can go straight to their error status.
std::optional<int> pin_argument(const char *tool, const char *text) {
    const auto pin = parse_gpio_pin(text);
    if (!pin) fprintf(stderr, "%s: invalid gpio %s\n", tool, text);
    return pin;
}

std::optional<int> polarity_argument(const char *tool, const char *text) {
    // The second argument is the highest value accepted, which leaves 0 and 1.
    const auto p = parse_unsigned(text, 1);
    if (!p) fprintf(stderr, "%s: invalid polarity %s (0 or 1)\n", tool, text);
    return p ? std::optional<int>(static_cast<int>(*p)) : std::nullopt;
}

bool ifname_argument(const char *tool, const char *text) {
    if (valid_ifname(text)) return true;
    fprintf(stderr, "%s: invalid interface %s\n", tool, text);
    return false;
}

// Prints the level each time it changes. Because `last` starts at -1, the first successful reading
// is printed too. The function returns just when the line fails before it was ever read; after one
// good reading, later failures are skipped and polling goes on.
int gpio_poll(int pin) {
    int last = -1;
    for (;;) {
        const int value = get_gpio(pin);
        if (value < 0 && last < 0) {
            fprintf(stderr, "gpio: gpio %d cannot be read\n", pin);
            return 1;
        }
        if (value >= 0 && value != last) {
            printf("%02X\n", value);
            // Output to a pipe is buffered in blocks, so without the flush a reading script would
            // see a change much later.
            fflush(stdout);
            last = value;
        }
        // A short pause keeps a single-core router's other work going; a
        // button press lasts far longer.
        usleep(10000);
    }
}

// The signal-to-noise ratio of the interface's association. None after the
// not-associated wait (also when the signal or the noise is not reported).
std::optional<int> measured_snr(std::string_view ifname) {
    // Each query runs only if the one before it gave a result, so testing `noise` alone covers a
    // missing association, signal or noise.
    const int stations = getassoclist(ifname);
    const auto signal = stations > 0 ? getWifiInfo(ifname, 1) : std::nullopt;
    const auto noise = signal ? getWifiInfo(ifname, 2) : std::nullopt;
    if (!noise) {
        fputs("not associated, wait 5 seconds\n", stderr);
        // The callers retry at once when they get no value, so this wait is what paces their
        // loops.
        sleep(5);
        return std::nullopt;
    }
    // A signal of -60 over a noise of -90 gives 30.
    return *signal - *noise;
}

} // namespace

int gpio_main(int argc, char **argv) {
    if (argc != 3) return tool_usage(argv[0], "<poll | enable | disable> <pin>");
    const auto pin = pin_argument(argv[0], argv[2]);
    if (!pin) return 1;
    const std::string_view op = argv[1];
    if (op == "poll") return gpio_poll(*pin);
    if (op == "init") {
        // For "init" the line is just read, not changed: success means that it can be read.
        if (get_gpio(*pin) >= 0) return 0;
        fprintf(stderr, "%s: gpio %d cannot be read\n", argv[0], *pin);
        return 1;
    }
    if (op == "enable" || op == "disable") {
        if (set_gpio(*pin, op == "enable") == 0) return 0;
        fprintf(stderr, "%s: gpio %d cannot be set\n", argv[0], *pin);
        return 1;
    }
    return 0;
}

int beep_main(int argc, char **argv) {
    if (argc != 4) return tool_usage(argv[0], "<interface> <gpio> <polarity>");
    // Both arguments are parsed before the joint check below, and the interface is tested first
    // there, so one run reports all the bad arguments.
    const auto pin = pin_argument(argv[0], argv[2]);
    const auto polarity = polarity_argument(argv[0], argv[3]);
    if (!ifname_argument(argv[0], argv[1]) || !pin || !polarity) return 1;
    // The polarity is the level at which the beeper is silent: polarity 0 sounds at 1, polarity 1
    // sounds at 0.
    const int on = 1 - *polarity;
    for (;;) {
        const auto snr = measured_snr(argv[1]);
        if (!snr) continue;
        if (*snr < 0) {
            fprintf(stderr, "snr is %d, invalid\n", *snr);
            continue;
        }
        // Handling values above 30 here also keeps the formula below positive: at 31 the interval
        // would be 0, and beyond that negative.
        if (*snr > 30) {
            fprintf(stderr, "snr perfect, full beep (%d)\n", *snr);
            set_gpio(*pin, on);
            continue;
        }
        // A ratio of 0 gives 2046 ms and 30 gives 66 ms. The interval is used once for sound and
        // once for silence, so a whole cycle takes twice as long.
        const int interval = (31 - *snr) * 66; // milliseconds
        fprintf(stderr, "snr is %d, beep interval %d\n", *snr, interval);
        set_gpio(*pin, on);
        usleep(static_cast<useconds_t>(interval) * 1000);
        set_gpio(*pin, *polarity);
        usleep(static_cast<useconds_t>(interval) * 1000);
    }
}

int ledtracking_main(int argc, char **argv) {
    if (argc < 5) return tool_usage(argv[0], "<interfacex> <gpio> <polarity> <snr-max>");
    const auto pin = pin_argument(argv[0], argv[2]);
    const auto polarity = polarity_argument(argv[0], argv[3]);
    const auto snr_max = parse_unsigned(argv[4], 1000);
    if (!snr_max || *snr_max == 0) fprintf(stderr, "%s: invalid snr-max %s\n", argv[0], argv[4]);
    if (!ifname_argument(argv[0], argv[1]) || !pin || !polarity || !snr_max || *snr_max == 0)
        return 1;
    std::optional<int> test_snr;
    // An optional fifth argument replaces the measurement with a fixed ratio, so the LED can be
    // tried without an association.
    if (argc > 5) {
        const auto t = parse_unsigned(argv[5], 1000);
        if (!t) {
            fprintf(stderr, "%s: invalid test snr %s\n", argv[0], argv[5]);
            return 1;
        }
        test_snr = static_cast<int>(*t);
        fprintf(stderr, "use testsnr %d\n", *test_snr);
    }
    // Blinking speeds up between a sixth of snr-max and snr-max itself: 60 gives min 10 and range
    // 50. Since snr-max is at least 1, the range is at least 1 too, and the division below cannot
    // be by zero.
    const int max = static_cast<int>(*snr_max), min = max / 6, range = max - min;
    int value = 0;
    for (;;) {
        const auto snr = test_snr ? test_snr : measured_snr(argv[1]);
        if (!snr) continue;
        if (*snr < 0) {
            fprintf(stderr, "snr is %d, invalid\n", *snr);
            continue;
        }
        // Ratios below `min` count as level 0 and blink at the slowest rate.
        const int level = std::max(*snr - min, 0);
        // The same test as *snr >= max, because `min` was taken off both sides. The LED then holds
        // one level instead of blinking.
        if (level >= range) {
            fputs("snr >= snr_max - snr_min\n", stderr);
            usleep(50000);
            value = *polarity;
        } else {
            fputs("else\n", stderr);
            value = 1 - value;
            // From 500 ms towards 62.5 ms as the signal improves.
            usleep(static_cast<useconds_t>(500 * (1000 - level * 875 / range)));
        }
        set_gpio(*pin, value);
        printf("%d,%d\n", *pin, value);
        fflush(stdout);
    }
}
