// The GPIO tools against GPIO lines (a tmpfs with the kernel's files stands
// in for /sys/class/gpio), and the signal-quality tools with the radio's
// readings from the iw stand-in: what they print, how fast they toggle, and
// where the line ends up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "aux_support.h"

using namespace aux_test;

namespace {

using clock_type = std::chrono::steady_clock;

// GPIO line 5, exported, an input at level 0.
sys_overlay gpio_lines() {
    return sys_overlay(
        "/sys/class",
        {{"gpio/export", ""}, {"gpio/gpio5/direction", "in\n"}, {"gpio/gpio5/value", "0\n"}});
}

std::string line_file(const char *name) {
    return read_text(std::string("/sys/class/gpio/gpio5/") + name);
}

// A tool that runs until killed, its outputs in files.
class running_tool {
  public:
    explicit running_tool(const std::vector<std::string> &args) {
        std::vector<std::string> argv = {"/sbin/service", args[0], "main"};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        pid_ = fork();
        if (pid_ == 0) {
            int out = open("/tmp/tool.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("/tmp/tool.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> v;
            for (std::string &a : argv)
                v.push_back(a.data());
            v.push_back(nullptr);
            execv(v[0], v.data());
            _exit(127);
        }
    }
    ~running_tool() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    running_tool(const running_tool &) = delete;
    running_tool &operator=(const running_tool &) = delete;

    static std::string out() { return read_text("/tmp/tool.out"); }
    static std::string err() { return read_text("/tmp/tool.err"); }
    // Waits (at most 5 s) until `done` holds.
    static bool wait(const std::function<bool()> &done) {
        const auto until = clock_type::now() + std::chrono::seconds(5);
        while (!done()) {
            if (clock_type::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool alive() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

  private:
    pid_t pid_ = -1;
};

size_t count_of(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// What iw reports for wlan0: one station at `signal` dBm on a channel whose
// noise is `noise` dBm (the station and the survey dump read the same text).
void radio_readings(int signal, int noise) {
    stub_set("iw", 0,
             "Station 00:11:22:33:44:55 (on wlan0)\n\tinactive time:\t10 ms\n\tsignal:  \t" +
                 std::to_string(signal) + " [" + std::to_string(signal) +
                 "] dBm\nSurvey data from wlan0\n\tfrequency:\t\t5180 MHz\n\tnoise:\t\t\t-20 "
                 "dBm\nSurvey data from wlan0\n\tfrequency:\t\t5200 MHz [in use]\n\tnoise:\t\t\t" +
                 std::to_string(noise) + " dBm\n");
}

} // namespace

// ---- gpio ------------------------------------------------------------------

TEST(Gpio, EnableAndDisableDriveTheLine) {
    sys_overlay lines = gpio_lines();
    EXPECT_EQ(run_capture({"service", "gpio", "main", "enable", "5"}).status, 0);
    // Made an output at the new level in one step, then set.
    EXPECT_EQ(line_file("direction"), "high");
    EXPECT_EQ(line_file("value"), "1");
    write_text("/sys/class/gpio/gpio5/direction", "out\n");
    EXPECT_EQ(run_capture({"service", "gpio", "main", "disable", "5"}).status, 0);
    EXPECT_EQ(line_file("direction"), "out\n") << "an output is left as it is";
    EXPECT_EQ(line_file("value"), "0");
}

TEST(Gpio, ALineTheKernelDoesNotExportIsAnError) {
    sys_overlay lines = gpio_lines();
    for (const char *op : {"enable", "init", "poll"}) {
        const run_result r = run_capture({"service", "gpio", "main", op, "7"});
        EXPECT_EQ(r.status, 1) << op;
        EXPECT_NE(r.err.find("gpio 7 cannot be"), std::string::npos) << op << ": " << r.err;
    }
    EXPECT_EQ(read_text("/sys/class/gpio/export"), "7") << "asked the kernel for it";
    EXPECT_EQ(run_capture({"service", "gpio", "main", "init", "5"}).status, 0);
}

TEST(Gpio, PollPrintsEachChange) {
    sys_overlay lines = gpio_lines();
    running_tool poll({"gpio", "poll", "5"});
    EXPECT_TRUE(running_tool::wait([] { return running_tool::out() == "00\n"; }));
    write_text("/sys/class/gpio/gpio5/value", "1\n");
    EXPECT_TRUE(running_tool::wait([] { return running_tool::out() == "00\n01\n"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(running_tool::out(), "00\n01\n") << "an unchanged value is printed again";
    write_text("/sys/class/gpio/gpio5/value", "0\n");
    EXPECT_TRUE(running_tool::wait([] { return running_tool::out() == "00\n01\n00\n"; }));
    EXPECT_TRUE(poll.alive());
}

// ---- beep ------------------------------------------------------------------

struct beep_case {
    const char *name;
    int signal, noise;
    std::string message;
    const char *line_after; // the pin's value once the message is out
};

const beep_case beep_cases[] = {
    {"snr_30", -60, -90, "snr is 30, beep interval 66\n", nullptr},
    {"snr_0", -90, -90, "snr is 0, beep interval 2046\n", nullptr},
    // Polarity 0: on is 1; it stays on.
    {"snr_31_full", -59, -90, "snr perfect, full beep (31)\n", "1"},
    {"snr_negative", -95, -90, "snr is -5, invalid\n", "0\n"},
};

void PrintTo(const beep_case &c, std::ostream *os) {
    *os << c.name;
}

class Beep : public testing::TestWithParam<beep_case> {};

TEST_P(Beep, MessageForTheSignal) {
    const beep_case &c = GetParam();
    sys_overlay lines = gpio_lines();
    radio_readings(c.signal, c.noise);
    running_tool beep({"beep", "wlan0", "5", "0"});
    EXPECT_TRUE(running_tool::wait([&] { return running_tool::err().starts_with(c.message); }))
        << running_tool::err();
    // The pin is set just after the message is out.
    if (c.line_after) {
        EXPECT_TRUE(running_tool::wait([&] { return line_file("value") == c.line_after; }))
            << line_file("value");
    }
    const std::vector<std::string> calls = calls_of("iw");
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "iw dev wlan0 station dump");
    EXPECT_EQ(calls[1], "iw dev wlan0 station dump");
    EXPECT_EQ(calls[2], "iw dev wlan0 survey dump");
}

INSTANTIATE_TEST_SUITE_P(Signals, Beep, testing::ValuesIn(beep_cases),
                         [](const auto &row) { return std::string(row.param.name); });

// At SNR 30 each half of a beep lasts 66 ms: ten beeps take at least 1.3 s.
TEST(BeepTiming, SnrThirtyBeepsEvery132Milliseconds) {
    sys_overlay lines = gpio_lines();
    radio_readings(-60, -90);
    const auto t0 = clock_type::now();
    running_tool beep({"beep", "wlan0", "5", "1"});
    EXPECT_TRUE(running_tool::wait(
        [] { return count_of(running_tool::err(), "beep interval 66\n") >= 11; }));
    EXPECT_GE(clock_type::now() - t0, std::chrono::milliseconds(10 * 132));
}

TEST(BeepNotAssociated, WaitsFiveSeconds) {
    sys_overlay lines = gpio_lines();
    stub_set("iw", 0, "");
    running_tool beep({"beep", "wlan0", "5", "0"});
    EXPECT_TRUE(running_tool::wait(
        [] { return running_tool::err() == "not associated, wait 5 seconds\n"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(running_tool::err(), "not associated, wait 5 seconds\n") << "asked again too soon";
    EXPECT_EQ(line_file("value"), "0\n") << "no beep without a signal";
}

// ---- ledtracking -------------------------------------------------------------

// Maximum 60, so the minimum is 10. Test SNR 70: steady at the polarity.
TEST(LedTracking, AboveTheRangeTheLedIsSteady) {
    sys_overlay lines = gpio_lines();
    running_tool led({"ledtracking", "wlan0", "5", "1", "60", "70"});
    EXPECT_TRUE(running_tool::wait([] { return count_of(running_tool::out(), "\n") >= 3; }));
    EXPECT_TRUE(running_tool::out().starts_with("5,1\n5,1\n5,1\n")) << running_tool::out();
    EXPECT_TRUE(running_tool::err().starts_with("use testsnr 70\nsnr >= snr_max - snr_min\n"))
        << running_tool::err();
    EXPECT_EQ(line_file("value"), "1");
    EXPECT_TRUE(calls_of("iw").empty()) << "the test SNR needs no reading";
}

// Test SNR 10 is the minimum: it blinks, 500 ms each half, starting at 1.
TEST(LedTracking, AtTheMinimumItBlinksSlowly) {
    sys_overlay lines = gpio_lines();
    const auto t0 = clock_type::now();
    running_tool led({"ledtracking", "wlan0", "5", "0", "60", "10"});
    EXPECT_TRUE(running_tool::wait([] { return count_of(running_tool::out(), "\n") >= 3; }));
    EXPECT_GE(clock_type::now() - t0, std::chrono::milliseconds(3 * 500));
    EXPECT_TRUE(running_tool::out().starts_with("5,1\n5,0\n5,1\n")) << running_tool::out();
    EXPECT_TRUE(running_tool::err().starts_with("use testsnr 10\nelse\n")) << running_tool::err();
}

// Near the maximum the half period is short: SNR 59 (level 49 of 50) gives
// 500 * (1000 - 49 * 875 / 50) us = 71.5 ms.
TEST(LedTracking, MeasuredSignalNearTheTopBlinksFast) {
    sys_overlay lines = gpio_lines();
    radio_readings(-31, -90);
    const auto t0 = clock_type::now();
    running_tool led({"ledtracking", "wlan0", "5", "0", "60"});
    EXPECT_TRUE(running_tool::wait([] { return count_of(running_tool::out(), "\n") >= 10; }));
    EXPECT_GE(clock_type::now() - t0, std::chrono::milliseconds(10 * 71));
    EXPECT_TRUE(running_tool::out().starts_with("5,1\n5,0\n")) << running_tool::out();
}
