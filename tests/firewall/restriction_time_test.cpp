// Time windows of the access restrictions: what a filter_tod value reads as,
// the window and weekday tests against a clock, and the clock itself in the
// configured zone.
#include <gtest/gtest.h>

#include <ctime>

#include "firewall/restrictions.h"
#include "platform/nvram.h"

// Checks the parts of a time restriction one by one: the text form read into a tod_window, a clock
// held against a window, a weekday held against a day list, and the clock read in the zone kept in
// nvram. The first three run from tables with fixed values, so the hour of the test run has no
// influence; the last one compares with the real time. Clock values are hour * 100 + minute, so
// 23:30 is 2330, and weekdays count from 0 for Sunday as in tm_wday.
TEST(RestrictionTime, ParsedWindows) {
    struct row {
        const char *text;
        tod_kind kind;
        int h1, m1, h2, m2;
        const char *days;
    };
    const row rows[] = {
        {"", tod_kind::none, 0, 0, 0, 0, ""},
        {"0:0 23:59 0-0", tod_kind::always, 0, 0, 0, 0, ""},
        {"0:0 23:59 0-6", tod_kind::always, 0, 0, 0, 0, ""},
        {"8:30 17:05 1-5", tod_kind::timed, 8, 30, 17, 5, "1-5"},
        {"22:00 06:00 0,6", tod_kind::timed, 22, 0, 6, 0, "0,6"},
        {"0:0 23:59 1-5", tod_kind::timed, 0, 0, 23, 59, "1-5"},
        {"7:15 7:15 3", tod_kind::timed, 7, 15, 7, 15, "3"},
        {"0:0 0:0 0,2-4,6", tod_kind::timed, 0, 0, 0, 0, "0,2-4,6"},
        // Hours, minutes and days out of range or unreadable.
        {"24:00 06:00 1-5", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:60 9:00 1-5", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1-7", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 5-1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1,,2", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1,", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 12", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 -1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"-1:00 9:00 1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"+8:00 9:00 1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:000 9:00 1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8 9:00 1", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1-5 root", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1-5%", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 *", tod_kind::bad, 0, 0, 0, 0, ""},
        {"8:00 9:00 1\n* * * * * root /bin/sh", tod_kind::bad, 0, 0, 0, 0, ""},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.text);
        tod_window w;
        ASSERT_EQ(parse_tod(r.text, w), r.kind);
        // The zeros and the empty day list in the other rows are fillers; nothing is said about
        // what parse_tod leaves in w for them.
        if (r.kind != tod_kind::timed) continue;
        EXPECT_EQ(w.h1, r.h1);
        EXPECT_EQ(w.m1, r.m1);
        EXPECT_EQ(w.h2, r.h2);
        EXPECT_EQ(w.m2, r.m2);
        EXPECT_EQ(w.days, r.days);
    }
}

TEST(RestrictionTime, WindowAgainstClock) {
    struct row {
        int now;
        int h1, m1, h2, m2;
        bool inside;
    };
    // When the start is later than the end, a time is inside if it reaches the start or has not
    // passed the end: 2330 >= 2200 and 500 <= 600 are inside, 1200 meets neither.
    const row rows[] = {
        // 22:00-06:00 wraps past midnight.
        {2330, 22, 0, 6, 0, true},
        {500, 22, 0, 6, 0, true},
        {1200, 22, 0, 6, 0, false},
        {2200, 22, 0, 6, 0, true},
        {600, 22, 0, 6, 0, true},
        {601, 22, 0, 6, 0, false},
        // An ordinary day window includes both ends.
        {830, 8, 30, 17, 0, true},
        {1700, 8, 30, 17, 0, true},
        {829, 8, 30, 17, 0, false},
        {1701, 8, 30, 17, 0, false},
        // Start equal to end: every time is inside.
        {0, 7, 15, 7, 15, true},
        {2359, 7, 15, 7, 15, true},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.now);
        EXPECT_EQ(time_in_window({r.now, 0}, r.h1, r.m1, r.h2, r.m2), r.inside);
    }
}

TEST(RestrictionTime, WeekdayLists) {
    struct row {
        const char *days;
        int today;
        bool matches;
    };
    const row rows[] = {
        {"1-5", 1, true},  {"1-5", 5, true},   {"1-5", 6, false},   {"1-5", 0, false},
        {"0,6", 6, true},  {"0,6", 0, true},   {"0,6", 3, false},   {"0-0", 0, true},
        {"0-0", 1, false}, {"2,4-5", 4, true}, {"2,4-5", 3, false}, {"3", 3, true},
        {"1-7", 1, false}, // not a day list: matches no day
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.days) + " on " + std::to_string(r.today));
        EXPECT_EQ(day_matches({1200, r.today}, r.days), r.matches);
    }
}

TEST(RestrictionTime, ClockInConfiguredZone) {
    // The same moment in two zones twelve hours apart (read again when a
    // minute ended in between).
    time_t t = 0;
    tod_clock utc{}, east{};
    for (int attempt = 0; attempt < 3; ++attempt) {
        t = time(nullptr);
        nvram_set("time_zone", "UTC0");
        utc = read_tod_clock();
        // POSIX zone strings count hours west of Greenwich, so the minus sign puts this zone
        // twelve hours ahead of UTC.
        nvram_set("time_zone", "QZT-12");
        east = read_tod_clock();
        // The readings are comparable only if no minute ended since t was taken. With t at
        // 12:00:59 and a reading at 12:01:00 the clock would show 1201 against an expected 1200.
        if (time(nullptr) / 60 == t / 60) break;
    }
    struct tm u {};
    gmtime_r(&t, &u);
    EXPECT_EQ(utc.now, u.tm_hour * 100 + u.tm_min);
    EXPECT_EQ(utc.today, u.tm_wday);
    EXPECT_EQ(east.now, ((u.tm_hour + 12) % 24) * 100 + u.tm_min);
    // From 12:00 UTC on, the eastern zone is already in the next day, and % 7 takes Saturday (6)
    // to Sunday (0). Saturday 15:20 UTC must read as now 320, today 0.
    EXPECT_EQ(east.today, u.tm_hour >= 12 ? (u.tm_wday + 1) % 7 : u.tm_wday);
}
