// Time windows of the access restrictions: reading filter_tod<n>, testing it
// against the clock, and the cron lines that switch a timed rule.
#include "firewall/firewall.h"
#include "firewall/restrictions.h"
#include "platform/utils.h"
#include "platform/validate.h"

#include <ctime>

namespace {

// One or two decimal digits from 0 to `max`.
bool small_number(std::string_view text, int max, int &out) {
    // Length is checked before any character is read, so the sum below sees one or two digits: "7"
    // and "07" both give 7, "007" is refused.
    if (text.empty() || text.size() > 2 || !valid_unsigned(text)) return false;
    out = text.size() == 1 ? text[0] - '0' : (text[0] - '0') * 10 + (text[1] - '0');
    return out <= max;
}

// "h:m" with the hour 0-23 and the minute 0-59.
bool clock_time(std::string_view text, int &hour, int &minute) {
    // Splits at the first colon only, so a further one lands in the minute part: "1:2:30" leaves
    // "2:30", which is too long for small_number.
    const size_t colon = text.find(':');
    return colon != std::string_view::npos && small_number(text.substr(0, colon), 23, hour) &&
           small_number(text.substr(colon + 1), 59, minute);
}

bool weekday(std::string_view text, int &day) {
    // The length test refuses "06", which small_number alone would take.
    return text.size() == 1 && small_number(text, 6, day);
}

// Checks a day list and marks its weekdays; false (marks not to be used) when
// it is no day list.
bool read_day_list(std::string_view days, bool marked[7]) {
    if (days.empty() || days.front() == ',' || days.back() == ',' ||
        days.find(",,") != std::string_view::npos)
        return false;
    for (std::string_view part : split_blanks(days, ",")) {
        const size_t dash = part.find('-');
        int a = 0, b = 0;
        // A single day is a range of one: "3" gives a = b = 3. Ranges must ascend, so Friday to
        // Monday has to be written "5-6,0-1".
        if (dash == std::string_view::npos) {
            if (!weekday(part, a)) return false;
            b = a;
        } else if (!weekday(part.substr(0, dash), a) || !weekday(part.substr(dash + 1), b) ||
                   a > b) {
            return false;
        }
        // weekday() keeps a and b within 0 to 6, so the index stays inside marked[7]; overlapping
        // parts simply mark a day twice.
        for (int d = a; d <= b; ++d)
            marked[d] = true;
    }
    return true;
}

} // namespace

tod_clock read_tod_clock() {
    // The zone is brought up to date before the conversion; localtime_r is not required to call
    // tzset itself.
    update_timezone();
    tzset();
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    // 14:05 becomes 1405. Such numbers sort like clock times but are no minute counts: 1459 is
    // followed by 1500.
    return {local.tm_hour * 100 + local.tm_min, local.tm_wday};
}

bool valid_day_list(std::string_view days) {
    bool marked[7] = {};
    return read_day_list(days, marked);
}

tod_kind parse_tod(std::string_view text, tod_window &window) {
    if (text.empty()) return tod_kind::none;
    // These are exact texts. Without this test "0-0" would be read as Sunday only.
    if (text == "0:0 23:59 0-0" || text == "0:0 23:59 0-6") return tod_kind::always;
    const std::vector<std::string_view> words = split_blanks(text, " ");
    // On a bad text the window may already be partly filled, so callers may use it only after
    // tod_kind::timed.
    if (words.size() != 3 || !clock_time(words[0], window.h1, window.m1) ||
        !clock_time(words[1], window.h2, window.m2) || !valid_day_list(words[2]))
        return tod_kind::bad;
    // Copied, because words only views `text`, and in tod_state that is a temporary gone before
    // the window is used.
    window.days = words[2];
    return tod_kind::timed;
}

bool time_in_window(const tod_clock &clock, int h1, int m1, int h2, int m2) {
    const unsigned start = static_cast<unsigned>(h1 * 100 + m1);
    const unsigned end = static_cast<unsigned>(h2 * 100 + m2);
    const unsigned now = static_cast<unsigned>(clock.now);
    // 8:30 to 17:00 is 830 to 1700, both ends included.
    if (start < end) return start <= now && now <= end;
    // 22:00 to 6:00 is open at 23:30 (2330 >= 2200) and at 5:00 (500 <= 600), closed at 12:00.
    // Equal start and end make it open at any time.
    return now <= end || now >= start;
}

bool day_matches(const tod_clock &clock, std::string_view days) {
    bool marked[7] = {};
    if (!read_day_list(days, marked)) return false;
    return clock.today >= 0 && clock.today < 7 && marked[clock.today];
}

bool window_open(const tod_clock &clock, const tod_window &w) {
    return day_matches(clock, w.days) && time_in_window(clock, w.h1, w.m1, w.h2, w.m2);
}

int tod_state(const tod_clock &clock, int n) {
    tod_window w;
    switch (parse_tod(fw_nget("filter_tod%d", n), w)) {
    case tod_kind::always:
        return 1;
    case tod_kind::timed:
        return window_open(clock, w) ? 2 : 0;
    case tod_kind::none:
    case tod_kind::bad:
        break;
    }
    return 0;
}

std::string tod_cron_lines(const tod_window &w, int n) {
    // Cron wants the minute first: rule 3 with 8:30 to 17:00 on 1-5 gives "30  8 * * 1-5 root
    // /sbin/filter add 3" and "00 17 * * 1-5 root /sbin/filter del 3".
    return strprintf("%02d %2d * * %s root /sbin/filter add %d\n", w.m1, w.h1, w.days.c_str(), n) +
           strprintf("%02d %2d * * %s root /sbin/filter del %d\n", w.m2, w.h2, w.days.c_str(), n);
}
