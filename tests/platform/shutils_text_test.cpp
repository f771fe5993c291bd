// Word lists, entry fields and the bounded text helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/shutils.h"

namespace {

// Shows the loop callers are meant to write: the returned cursor goes back into foreach_last, and
// an empty word marks the end of the list. A word can therefore never be empty.
std::vector<std::string> walk(std::string_view list, char sep = ' ', size_t size = 0) {
    std::vector<std::string> words;
    std::string word;
    for (size_t c = foreach_first(list, word, sep, size); !word.empty();
         c = foreach_last(list, c, word, sep, size))
        words.push_back(word);
    return words;
}

} // namespace

TEST(WordList, Walks) {
    struct Case {
        std::string list;
        char sep;
        size_t size;
        std::vector<std::string> want;
    } cases[] = {
        {"", ' ', 0, {}},
        {"   ", ' ', 0, {}},
        {"one", ' ', 0, {"one"}},
        {"eth0 eth1  wlan0", ' ', 0, {"eth0", "eth1", "wlan0"}},
        {"  lead and trail  ", ' ', 0, {"lead", "and", "trail"}},
        {"a,b,,c", ',', 0, {"a", "b", "c"}},
        {"a b,c", ',', 0, {"a b", "c"}},
        // size bounds each word to size-1 bytes; the walk goes on after it.
        {"abcdef gh", ' ', 4, {"abc", "gh"}},
        {"abc", ' ', 4, {"abc"}},
        {"x", ' ', 1, {}}, // nothing fits: the loop ends at once
    };
    for (const auto &c : cases) {
        EXPECT_EQ(walk(c.list, c.sep, c.size), c.want) << '"' << c.list << '"';
        // split_words takes no size, so it is compared just on the rows without a bound, where
        // both ways must agree.
        if (c.size == 0) {
            EXPECT_EQ(split_words(c.list, c.sep), c.want) << '"' << c.list << '"';
        }
    }
}

TEST(WordList, CursorPastTheEndGivesNothing) {
    std::string word = "stale";
    // The cursor is pulled back to the length of the list, 3, and the stale word is cleared. A
    // caller's loop that tests for an empty word thus ends.
    EXPECT_EQ(foreach_last("a b", 100, word), 3u);
    EXPECT_EQ(word, "");
}

// Fields count from 0, and ':' and '>' may be mixed in one entry. An index that is negative or
// past the end gives the same empty text as an empty field, so the result cannot tell them apart.
TEST(Fields, ByColonOrGreater) {
    struct Case {
        std::string entry;
        int n;
        std::string want;
    } cases[] = {
        {"web:on:tcp:80:192.168.1.2:8080", 0, "web"},
        {"web:on:tcp:80:192.168.1.2:8080", 5, "8080"},
        {"web:on:tcp:80:192.168.1.2:8080", 6, ""},
        {"br1>On>32768>1400", 2, "32768"},
        {"80-90>192.168.1.5:8080:tcp", 1, "192.168.1.5"},
        {"a::c", 1, ""}, // an empty field is a field
        {"a::c", 2, "c"},
        {"", 0, ""},
        {"only", 0, "only"},
        {"only", 1, ""},
        {"a:b", -1, ""},
        {"a,b:c", 0, "a,b"}, // ',' is not a separator here
    };
    for (const auto &c : cases)
        EXPECT_EQ(getentrybyidx(c.entry, c.n), c.want) << c.entry << " #" << c.n;
}

TEST(Fields, GivenDelimiters) {
    const std::string e = "1-2>10.0.0.1:3,tcp<x";
    EXPECT_EQ(getentrybyidx_d(e, 0, "><:,"), "1-2");
    EXPECT_EQ(getentrybyidx_d(e, 2, "><:,"), "3");
    EXPECT_EQ(getentrybyidx_d(e, 3, "><:,"), "tcp");
    EXPECT_EQ(getentrybyidx_d(e, 4, "><:,"), "x");
    EXPECT_EQ(getentrybyidx_d(e, 5, "><:,"), "");
    // With '>' as the sole delimiter, the other marks stay inside the field.
    EXPECT_EQ(getentrybyidx_d(e, 1, ">"), "10.0.0.1:3,tcp<x");
}

TEST(BoundedText, StrncatNeverPassesTheBuffer) {
    char buf[8] = "abc";
    EXPECT_EQ(qz_strncat(buf, sizeof buf, "de"), 5u);
    EXPECT_STREQ(buf, "abcde");
    // 5 + 5 characters would need 11 bytes with the NUL, so two are dropped. The result is the
    // length stored, 7, not the length wanted as strlcat would report.
    EXPECT_EQ(qz_strncat(buf, sizeof buf, "fghij"), 7u); // cut to fit
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(qz_strncat(buf, sizeof buf, "z"), 7u);
    EXPECT_STREQ(buf, "abcdefg");
    // No NUL within the size: the last byte is given up for one, which leaves "wxy" and no room
    // for the "q".
    char unended[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(qz_strncat(unended, sizeof unended, "q"), 3u);
    EXPECT_EQ(std::string(unended), "wxy");
    // With size 0 not even a terminator may be written.
    char guard[3] = {'a', 'b', 'c'};
    EXPECT_EQ(qz_strncat(guard, 0, "q"), 0u);
    EXPECT_EQ(guard[0], 'a');
}

TEST(BoundedText, SnprintfEndsTheTextAndReportsWhatItStored) {
    char buf[6];
    // Filled with X so that a missing terminator would show.
    memset(buf, 'X', sizeof buf);
    EXPECT_EQ(qz_snprintf(buf, sizeof buf, "%s-%d", "ab", 12), 5);
    EXPECT_STREQ(buf, "ab-12");
    // The standard snprintf would return 13 here, the full length; this returns the 5 characters
    // stored.
    EXPECT_EQ(qz_snprintf(buf, sizeof buf, "%s", "much too long"), 5);
    EXPECT_STREQ(buf, "much ");
    // Chained appends stay inside the buffer.
    char line[10];
    // pos goes 2, 5, 8; then two bytes are left, so "33," stores one digit and pos is 9. The last
    // round has room for the NUL alone and adds 0. Because stored lengths are added, the remaining
    // size does not drop below 1.
    int pos = 0;
    for (int i = 0; i < 5; ++i)
        pos += qz_snprintf(line + pos, sizeof line - pos, "%d,", i * 11);
    EXPECT_STREQ(line, "0,11,22,3");
    EXPECT_EQ(pos, 9);
    EXPECT_EQ(qz_snprintf(buf, 0, "x"), 0);
}

TEST(BoundedText, Strprintf) {
    EXPECT_EQ(strprintf("%s_%d", "wlan0", 3), "wlan0_3");
    EXPECT_EQ(strprintf("%s", ""), "");
    std::string big(5000, 'a');
    EXPECT_EQ(strprintf("<%s>", big.c_str()), "<" + big + ">");
}
