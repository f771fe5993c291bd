// The store as its callers read and write it: numbers, comparisons, defaults
// that store themselves, formatted keys, bounds, raw contents and files.
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>

#include "nvram_test_env.h"

namespace {

// An empty optional makes the key absent, which the tables keep apart from a key set to "". A
// failed ASSERT returns from put alone, so the calling loop goes on with its next checks.
void put(const char *key, const std::optional<std::string> &value) {
    if (value)
        ASSERT_EQ(nvram_set(key, *value), 0);
    else
        ASSERT_EQ(nvram_unset(key), 0);
}

} // namespace

using NvramApi = NvramTest;

// The whole value must be an optional minus sign and digits that fit an int. Anything else reads
// as 0, so the result alone cannot tell an unset or malformed value from a stored "0".
TEST_F(NvramApi, GetiReadsStrictDecimal) {
    struct row {
        std::optional<std::string> value;
        int want;
    };
    // The rows pair each int limit with its neighbour: 2147483647 is read, 2147483648 gives 0 and
    // is neither clamped nor wrapped. Leading zeros stay decimal, so "007" is 7.
    const row rows[] = {
        {std::nullopt, 0},
        {"", 0},
        {"0", 0},
        {"42", 42},
        {"-7", -7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"99999999999999999999", 0},
        {" 5", 0},
        {"5 ", 0},
        {"+5", 0},
        {"5x", 0},
        {"x5", 0},
        {"-", 0},
        {"--5", 0},
        {"0x10", 0},
        {"1e3", 0},
        {"5\n", 0},
        {"1.5", 0},
    };
    for (const row &r : rows) {
        put("n", r.value);
        EXPECT_EQ(nvram_geti("n"), r.want) << (r.value ? "\"" + *r.value + "\"" : "unset");
        // The formatted form builds its key first; "%s" with "n" names the same key, so both reads
        // must agree.
        EXPECT_EQ(nvram_ngeti("%s", "n"), r.want);
    }
}

// An unset key matches nothing, not even "", while a key set to "" does match "". The inverse is
// therefore true for an unset key whatever it is compared with.
TEST_F(NvramApi, MatchAndInvmatchAreExactNegations) {
    struct row {
        std::optional<std::string> value;
        std::string s;
        bool match;
    };
    const row rows[] = {
        {std::nullopt, "", false}, {std::nullopt, "x", false}, {"", "", true},
        {"", "x", false},          {"x", "x", true},           {"x", "X", false},
        {"x ", "x", false},        {"a=b", "a=b", true},       {"x", "", false},
    };
    for (const row &r : rows) {
        put("m", r.value);
        std::string what = (r.value ? "\"" + *r.value + "\"" : "unset") + " vs \"" + r.s + "\"";
        EXPECT_EQ(nvram_match("m", r.s), r.match) << what;
        EXPECT_EQ(nvram_invmatch("m", r.s), !r.match) << what;
        // The formatted form takes the expected value first and the key's format last; "%c" with
        // 'm' gives the key "m".
        EXPECT_EQ(nvram_nmatch(r.s, "%c", 'm'), r.match) << what;
    }
}

// The stored text must be exactly what the number prints as. "01" does not match 1, although
// nvram_geti would read it as 1, and "-0" does not match 0.
TEST_F(NvramApi, MatchiComparesDecimalText) {
    struct row {
        std::optional<std::string> value;
        int n;
        bool match;
    };
    const row rows[] = {
        {std::nullopt, 0, false}, {"", 0, false},   {"0", 0, true},
        {"1", 1, true},           {"01", 1, false}, {" 1", 1, false},
        {"1 ", 1, false},         {"-3", -3, true}, {"-0", 0, false},
        {"+1", 1, false},         {"2", 1, false},  {"-2147483648", INT_MIN, true},
    };
    for (const row &r : rows) {
        put("i", r.value);
        std::string what =
            (r.value ? "\"" + *r.value + "\"" : "unset") + " vs " + std::to_string(r.n);
        EXPECT_EQ(nvram_matchi("i", r.n), r.match) << what;
        EXPECT_EQ(nvram_invmatchi("i", r.n), !r.match) << what;
    }
}

// Empty covers both an unset key and one set to "", and nvram_safe_get returns "" for an unset
// key, so nvram_exists is needed to tell the two apart.
TEST_F(NvramApi, ExistsEmptyAndNvhas) {
    EXPECT_FALSE(nvram_exists("e"));
    EXPECT_TRUE(nvram_empty("e"));
    EXPECT_EQ(nvram_safe_get("e"), "");
    nvram_set("e", "");
    EXPECT_TRUE(nvram_exists("e"));
    EXPECT_TRUE(nvram_empty("e"));
    nvram_set("e", "v");
    EXPECT_FALSE(nvram_empty("e"));
    EXPECT_EQ(nvram_get("e"), "v");

    struct row {
        std::string value, word;
        bool has;
    };
    // The list is split at spaces and whole words are compared, so "b" is not found in "bb". The
    // double space in "a bb  c" does not count as an empty word, and a comma separates nothing:
    // "a,b" is one word.
    const row rows[] = {
        {"a bb  c", "bb", true}, {"a bb  c", "b", false}, {"a bb  c", "c", true},
        {"a bb  c", "a", true},  {"a bb  c", "", false},  {"abc", "abc", true},
        {"abc", "ab", false},    {"", "a", false},        {"a,b", "a", false},
    };
    for (const row &r : rows) {
        nvram_set("list", r.value);
        EXPECT_EQ(nvhas("list", r.word), r.has) << "\"" << r.value << "\" has \"" << r.word << "\"";
    }
    EXPECT_FALSE(nvhas("nolist", "a"));
}

// Each default form is followed by a plain read of the same key, which shows that the default was
// stored and not just returned.
TEST_F(NvramApi, DefaultFormsStoreIntoUnsetKeysOnly) {
    EXPECT_EQ(nvram_default_get("d1", "dv"), "dv");
    EXPECT_TRUE(nvram_match("d1", "dv"));
    nvram_set("d2", "");
    EXPECT_EQ(nvram_default_get("d2", "dv"), ""); // set, even empty: kept
    EXPECT_TRUE(nvram_match("d2", ""));

    EXPECT_EQ(nvram_default_geti("d3", 5), 5);
    EXPECT_TRUE(nvram_match("d3", "5"));
    nvram_set("d4", "x");
    // "x" counts as set, so the default 5 is not used; the text is then read as a number and gives
    // 0.
    EXPECT_EQ(nvram_default_geti("d4", 5), 0);
    EXPECT_TRUE(nvram_match("d4", "x"));

    EXPECT_TRUE(nvram_default_match("d5", "on", "on"));
    EXPECT_TRUE(nvram_match("d5", "on"));
    // The second argument is compared and the third is the default: "off" is stored in the unset
    // key and then differs from "on".
    EXPECT_FALSE(nvram_default_match("d6", "on", "off"));
    EXPECT_TRUE(nvram_match("d6", "off"));
    EXPECT_TRUE(nvram_default_matchi("d7", -1, -1));
    EXPECT_TRUE(nvram_match("d7", "-1"));
    EXPECT_FALSE(nvram_default_matchi("d8", 1, 0));
    EXPECT_TRUE(nvram_match("d8", "0"));

    // The formatted forms put the default ahead of the format, since the format's own arguments
    // must come last. Here the key becomes wlan1_mode.
    EXPECT_EQ(nvram_default_nget("ng", "wlan%d_%s", 1, "mode"), "ng");
    EXPECT_TRUE(nvram_match("wlan1_mode", "ng"));
    EXPECT_EQ(nvram_default_ngeti(11, "wlan%d_channel", 1), 11);
    EXPECT_TRUE(nvram_match("wlan1_channel", "11"));
    EXPECT_TRUE(nvram_default_nmatchi(20, 20, "wlan%d_width", 1));
    EXPECT_TRUE(nvram_match("wlan1_width", "20"));
    // The first number is the one compared: the stored 20 differs from 40. Had 40 been taken as
    // the default to compare with 20, the result would be true.
    EXPECT_FALSE(nvram_default_nmatchi(40, 20, "wlan%d_width", 1)); // already 20
    EXPECT_EQ(nvram_geti("wlan1_width"), 20);

    // Stored for every process, not only remembered here.
    run_result r = nvram_cmd({"get", "d1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "dv\n");
}

TEST_F(NvramApi, FormattedAndPrefixedKeys) {
    EXPECT_EQ(nvram_nset("v1", "%s_%s", "lan", "ipaddr"), 0);
    EXPECT_EQ(nvram_safe_get("lan_ipaddr"), "v1");
    EXPECT_EQ(nvram_nseti(-12, "wlan%d.%d_x", 0, 1), 0);
    EXPECT_EQ(nvram_safe_get("wlan0.1_x"), "-12");
    EXPECT_EQ(nvram_nget("wlan%d.%d_x", 0, 1), "-12");
    EXPECT_EQ(nvram_ngeti("wlan%d.%d_x", 0, 1), -12);
    EXPECT_TRUE(nvram_nmatch("v1", "lan_%s", "ipaddr"));
    // The prefix is the second argument and is joined to the name with an underscore, giving
    // lan_ipaddr.
    EXPECT_EQ(nvram_prefix_get("ipaddr", "lan"), "v1");
    EXPECT_EQ(nvram_prefix_get("netmask", "lan"), "");
    // INT_MIN has no positive counterpart in an int, so it checks that the conversion works at
    // that end both ways.
    EXPECT_EQ(nvram_seti("s", INT_MIN), 0);
    EXPECT_EQ(nvram_geti("s"), INT_MIN);
}

// In the raw contents a record is KEY=VALUE closed by a NUL. An '=' in a key, or a NUL in either
// part, would make a record read back as something else, so such input is refused with -1.
TEST_F(NvramApi, KeysAndValuesOutsideTheBoundsAreRefused) {
    // The explicit length keeps the text after the NUL; without it the key would be plain "a".
    const std::string nul_key("a\0b", 3), nul_value("x\0y", 3);
    for (const std::string &key :
         {std::string(), std::string("="), std::string("a=b"), std::string("a="), nul_key,
          std::string(NVRAM_KEY_MAX + 1, 'k')}) {
        EXPECT_EQ(nvram_set(key, "v"), -1) << key.size();
        EXPECT_EQ(nvram_unset(key), 0); // never set, so nothing to do
    }
    EXPECT_EQ(nvram_set("k", nul_value), -1);
    EXPECT_EQ(nvram_set("k", std::string(NVRAM_VALUE_MAX + 1, 'v')), -1);
    // The refusals above must leave no partial or shortened entry behind.
    EXPECT_EQ(nvram_getall_pairs().size(), 0u);

    // Lengths exactly at both limits are accepted; one byte more was refused above.
    const std::string long_key(NVRAM_KEY_MAX, 'k'), long_value(NVRAM_VALUE_MAX, 'v');
    EXPECT_EQ(nvram_set(long_key, long_value), 0);
    EXPECT_EQ(nvram_safe_get(long_key), long_value);
    EXPECT_EQ(nvram_set("weird key\t\"'\n", "v"), 0);
    EXPECT_EQ(nvram_safe_get("weird key\t\"'\n"), "v");
}

// Removing an absent key returns 0 like removing a present one, so callers need not check first. A
// key set to "" is present and is removed by nvram_safe_unset too.
TEST_F(NvramApi, UnsetAndSafeUnset) {
    nvram_set("u", "1");
    EXPECT_EQ(nvram_unset("u"), 0);
    EXPECT_FALSE(nvram_exists("u"));
    EXPECT_EQ(nvram_unset("u"), 0);
    EXPECT_EQ(nvram_safe_unset("u"), 0);
    nvram_set("u", "");
    EXPECT_EQ(nvram_safe_unset("u"), 0);
    EXPECT_FALSE(nvram_exists("u"));
}

TEST_F(NvramApi, RawContentsAndSize) {
    nvram_set("c", "x=y\nz");
    nvram_set("a", "1");
    nvram_set("b", "");
    // Records come sorted by key, not in the order they were set. They take 4, 3 and 8 bytes, and
    // one more NUL closes the image: 16. The length is given because the literal contains NULs.
    const std::string image("a=1\0b=\0c=x=y\nz\0\0", 16);
    ASSERT_EQ(nvram_size(), image.size());

    // The '#' filler would show up in the comparison wherever nvram_getall left a byte unwritten.
    std::vector<char> buf(nvram_size(), '#');
    EXPECT_EQ(nvram_getall(buf.data(), buf.size()), 0);
    EXPECT_EQ(std::string(buf.data(), buf.size()), image);

    // Too small: whole records only, still closed.
    std::vector<char> small(9, '#');
    EXPECT_EQ(nvram_getall(small.data(), small.size()), -1);
    // The first two records take 7 bytes and the closing NUL is the eighth. The third needs 8 more
    // and is left out whole, not cut.
    EXPECT_EQ(std::string(small.data(), 8), std::string("a=1\0b=\0\0", 8));
    std::vector<char> tiny(1, '#');
    EXPECT_EQ(nvram_getall(tiny.data(), tiny.size()), -1);
    EXPECT_EQ(tiny[0], '\0');

    auto pairs = nvram_getall_pairs();
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>("a", "1")));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>("b", "")));
    // The key ends at the first '=', so later ones belong to the value.
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>("c", "x=y\nz")));

    EXPECT_EQ(nvram_clear(), 0);
    // An empty store still has its closing NUL, hence 1 and not 0.
    EXPECT_EQ(nvram_size(), 1u);
    EXPECT_FALSE(nvram_exists("a"));
    EXPECT_EQ(nvram_cmd({"get", "a"}).status, 1); // cleared for everyone
}

// Line endings, quotes and '=' must arrive byte for byte. Mind the argument order: write_nvram
// takes the path first, the other two take the key first.
TEST_F(NvramApi, ValuesWrittenToFilesUnchanged) {
    const std::string value = "line1\r\nline2 \"q\" 'q' a=b\n";
    nvram_set("f", value);
    const std::string dir = nvram_test_root + "/files";
    mkdir(dir.c_str(), 0755);
    EXPECT_EQ(write_nvram(dir + "/w1", "f"), 0);
    EXPECT_EQ(writenvram("f", dir + "/w2"), 0);
    EXPECT_EQ(nvram2file("f", dir + "/w3"), 0);
    for (const char *name : {"/w1", "/w2", "/w3"})
        EXPECT_EQ(read_text(dir + name), value) << name;

    // Replaced, not appended to; an unset key leaves an empty file.
    EXPECT_EQ(write_nvram(dir + "/w1", "nothing"), 0);
    EXPECT_EQ(read_text(dir + "/w1"), "");
    // An empty read alone would not prove that the file exists, so stat checks that it was
    // created.
    struct stat st {};
    EXPECT_EQ(stat((dir + "/w1").c_str(), &st), 0);

    FILE *f = std::fopen((dir + "/w4").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("head:", f);
    // The text goes to the stream's current position, after "head:", and the stream stays open for
    // the caller to close.
    EXPECT_EQ(fwritenvram("f", f), 0);
    // Closing flushes the buffered output, which read_text needs in order to see it.
    std::fclose(f);
    EXPECT_EQ(read_text(dir + "/w4"), "head:" + value);

    EXPECT_EQ(fwritenvram("f", nullptr), -1);
    // Missing parent directories are not created for the caller; the write fails instead.
    EXPECT_EQ(write_nvram(dir + "/no/such/dir/x", "f"), -1);
}
