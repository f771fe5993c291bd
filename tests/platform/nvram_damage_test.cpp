// Damage to the store's files: every byte of the live log and of the two
// committed generations can be hit (a flipped bit, a cut, a stray write, a
// record rewritten with a checksum that fits). Whatever is hit, readers
// serve no damaged value, a commit saves nothing that was not set, no
// setting of the last good commit is lost while one good copy exists, and
// the damage is logged.
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "nvram_test_env.h"
#include "platform/nvram_store.h"

namespace {

using value = std::optional<std::string>; // nullopt: unset
using store = std::map<std::string, std::string>;

std::string log_path() {
    return nvram_live_dir() + "/nvram.log";
}
std::string prev_path() {
    return nvram_commit_path() + ".prev";
}

uint32_t u32_at(const std::string &s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

void set_u32(std::string &s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Where the records of a live log lie: a rewrite's records (its table says
// where), then the appended ones.
struct layout {
    size_t trusted = 0;
    std::vector<size_t> rewritten, appended;
};

layout layout_of(const std::string &log) {
    layout l;
    l.trusted = u32_at(log, 8);
    const size_t count = u32_at(log, 12);
    for (size_t i = 0; i < count; i++)
        l.rewritten.push_back(u32_at(log, 16 + 4 * i));
    for (size_t at = l.trusted; at + 8 <= log.size(); at += 8 + u32_at(log, at))
        l.appended.push_back(at);
    return l;
}

std::string key_of(const std::string &log, size_t rec) {
    size_t len = u32_at(log, rec);
    std::string payload = log.substr(rec + 9, len - 1);
    return payload.substr(0, payload.find('\0'));
}

size_t record_of(const std::string &log, const std::vector<size_t> &recs, const std::string &key) {
    for (size_t at : recs)
        if (key_of(log, at) == key) return at;
    ADD_FAILURE() << "no record of " << key;
    return recs.front();
}

// The record's checksum made to fit its (changed) payload again.
void forge_checksum(std::string &log, size_t rec) {
    size_t len = u32_at(log, rec);
    set_u32(log, rec + 4, nvram_crc32(log.substr(rec + 8, len), nvram_crc32(log.substr(rec, 4))));
}

// `nvram show` taken apart; nullopt when it failed.
std::optional<store> shown(const std::map<std::string, std::string> &env = {}) {
    run_result r = nvram_cmd({"show"}, env);
    if (r.status != 0) return std::nullopt;
    store out;
    size_t pos = 0;
    while (pos < r.out.size() && r.out.compare(pos, 6, "size: ") != 0) {
        size_t eol = r.out.find('\n', pos);
        std::string line = r.out.substr(pos, eol - pos);
        size_t eq = line.find('=');
        out[line.substr(0, eq)] = line.substr(eq + 1);
        pos = eol + 1;
    }
    return out;
}

value in(const store &s, const std::string &key) {
    auto it = s.find(key);
    return it == s.end() ? std::nullopt : value(it->second);
}

std::string churn_value(int n) {
    return std::to_string(n) + std::string(2048, 'x');
}

// Whether `v` is a value `key` held since the last commit: its value in the
// live store or in the committed copy, or for "churn" (set again and again)
// any value it went through.
bool held(const std::string &key, const value &v, const store &live, const store &committed) {
    if (v == in(live, key) || v == in(committed, key)) return true;
    if (key != "churn" || !v) return false;
    for (int n = 0; n < 40; n++)
        if (*v == churn_value(n)) return true;
    return false;
}

// Every key holds a value it held since the last commit.
void expect_live_or_committed(const store &got, const store &live, const store &committed) {
    std::set<std::string> keys;
    for (const store *s : {&got, &live, &committed})
        for (const auto &[k, v] : *s)
            keys.insert(k);
    for (const std::string &k : keys) {
        value g = in(got, k);
        EXPECT_TRUE(held(k, g, live, committed))
            << k << " reads " << (g ? "\"" + g->substr(0, 40) + "\"" : "unset");
    }
}

// The store of the tests below. Committed: k00..k29 = c00..c29. Changed
// since: k03 and k04 (before a rewrite of the log, so its rewritten records
// hold them), k05, k06, n2 after it (appended); n1 and "churn" are new.
const store committed_store = [] {
    store s;
    for (int i = 0; i < 30; i++) {
        char k[8], v[8];
        std::snprintf(k, sizeof k, "k%02d", i);
        std::snprintf(v, sizeof v, "c%02d", i);
        s[k] = v;
    }
    return s;
}();

const store live_store = [] {
    store s = committed_store;
    s["k03"] = "live3";
    s.erase("k04");
    s["n1"] = "new1";
    s["churn"] = churn_value(39);
    s["k05"] = "live5";
    s.erase("k06");
    s["n2"] = "new2";
    return s;
}();

// A device whose flash holds only `s`, committed once, and whose live store is `s`.
void commit_afresh(const store &s) {
    ASSERT_EQ(nvram_clear(), 0);
    std::filesystem::remove_all(nvram_test_root + "/flash");
    for (const auto &[k, v] : s)
        ASSERT_EQ(nvram_set(k, v), 0);
    ASSERT_EQ(nvram_commit(), 0);
}

void build_store() {
    commit_afresh(committed_store);
    ASSERT_EQ(nvram_set("k03", "live3"), 0);
    ASSERT_EQ(nvram_unset("k04"), 0);
    ASSERT_EQ(nvram_set("n1", "new1"), 0);
    // 80 KiB of changes to one key: the log is rewritten on the way.
    for (int n = 0; n < 40; n++)
        ASSERT_EQ(nvram_set("churn", churn_value(n)), 0);
    ASSERT_EQ(nvram_set("k05", "live5"), 0);
    ASSERT_EQ(nvram_unset("k06"), 0);
    ASSERT_EQ(nvram_set("n2", "new2"), 0);
}

} // namespace

using NvramDamage = NvramTest;

TEST_F(NvramDamage, DamagedLiveLogIsNeitherServedNorCommitted) {
    build_store();
    {
        // The store is what the rows below expect: a rewrite holds k03 and n1,
        // the appended records hold the later changes.
        std::string log = read_text(log_path());
        layout l = layout_of(log);
        ASSERT_FALSE(l.rewritten.empty());
        record_of(log, l.rewritten, "n1");
        record_of(log, l.appended, "n2");
        ASSERT_EQ(*shown(), live_store);
    }
    const std::string damaged = "live settings " + log_path() + " are damaged";
    const std::string unfinished = "live settings " + log_path() + ": an unfinished record";
    // Offsets count from the start of the log, from the last table entry, or
    // from the record of `key` (length 0-3, checksum 4-7, "S" or "U" 8, key 9-).
    enum where { log_start, last_entry, rewritten, appended };
    enum act { flip, put, forge, cut, stray };
    struct damage_row {
        const char *what;
        where in;
        const char *key;
        size_t at;
        act how;
        char byte = 0;
        bool torn = false; // an unfinished record, not damage
    };
    const damage_row rows[] = {
        // The head and the table of the rewrite.
        {"flipped magic", log_start, "", 3, flip},
        {"flipped end of the rewrite", log_start, "", 9, flip},
        {"flipped record count", log_start, "", 12, flip},
        {"flipped first table entry", log_start, "", 16, flip},
        {"flipped table entry of k10", log_start, "", 16 + 4 * 10, flip},
        {"flipped last table entry", last_entry, "", 1, flip},
        {"cut in the head", log_start, "", 12, cut},
        {"cut in the table", log_start, "", 40, cut},
        // Records of the rewrite ("churn" is its first, "n1" its last).
        {"flipped length of the first record", rewritten, "churn", 0, flip},
        {"flipped length of the last record", rewritten, "n1", 1, flip},
        {"flipped checksum of k10", rewritten, "k10", 5, flip},
        {"flipped key byte of k10", rewritten, "k10", 10, flip},
        {"flipped value byte of k03", rewritten, "k03", 13, flip},
        {"flipped value byte of n1", rewritten, "n1", 12, flip},
        {"key byte of k11 turned into =", rewritten, "k11", 10, put, '='},
        {"key byte of k12 turned into NUL", rewritten, "k12", 10, put, '\0'},
        {"key byte of k11 turned into =, checksum fitted", rewritten, "k11", 10, forge, '='},
        {"key byte of k12 turned into NUL, checksum fitted", rewritten, "k12", 10, forge, '\0'},
        {"k13 renamed out of key order, checksum fitted", rewritten, "k13", 9, forge, 'z'},
        {"cut inside k20", rewritten, "k20", 11, cut},
        // Appended records.
        {"flipped length of the appended k05", appended, "k05", 1, flip},
        {"flipped checksum of the appended k05", appended, "k05", 6, flip},
        {"flipped key byte of the appended unset of k06", appended, "k06", 11, flip},
        {"appended key byte of k05 turned into =, checksum fitted", appended, "k05", 10, forge,
         '='},
        {"appended key byte of k05 turned into NUL, checksum fitted", appended, "k05", 10, forge,
         '\0'},
        {"stray bytes after the last record", log_start, "", 0, stray},
        {"cut inside the appended k05", appended, "k05", 12, cut, 0, true},
        {"cut inside the last appended record", appended, "n2", 9, cut, 0, true},
    };
    auto apply = [](const damage_row &r, std::string &log) {
        const layout l = layout_of(log);
        size_t at = r.at;
        if (r.in == last_entry) at += 16 + 4 * (l.rewritten.size() - 1);
        if (r.in == rewritten) at += record_of(log, l.rewritten, r.key);
        if (r.in == appended) at += record_of(log, l.appended, r.key);
        switch (r.how) {
        case flip:
            log[at] = static_cast<char>(log[at] ^ 0x04);
            break;
        case put:
        case forge:
            log[at] = r.byte;
            if (r.how == forge) forge_checksum(log, at - r.at);
            break;
        case cut:
            log.resize(at);
            break;
        case stray: // a whole "record" that is none
            log += std::string("\x04\0\0\0garbage!", 12);
            break;
        }
    };
    for (const damage_row &r : rows) {
        SCOPED_TRACE(r.what);
        build_store();
        std::string log = read_text(log_path());
        apply(r, log);
        write_text(log_path(), log, 0600); // in place, as a stray write would
        nvram_store_forget();

        // Readers: new processes that read a key or two (which search the
        // rewrite's table), one that reads all, then this one: never a
        // damaged value, and all agree.
        for (const char *key : {"k10", "k05"}) {
            run_result got = nvram_cmd({"get", key});
            ASSERT_TRUE(got.status == 0 || got.status == 1) << key << ": " << got.err;
            value v = got.status == 0 ? value(got.out.substr(0, got.out.size() - 1)) : std::nullopt;
            EXPECT_TRUE(held(key, v, live_store, committed_store)) << key;
        }
        std::optional<store> first = shown();
        ASSERT_TRUE(first);
        expect_live_or_committed(*first, live_store, committed_store);
        for (const char *key : {"k03", "k05", "k10", "k12", "n2"}) {
            std::string v;
            int got = nvram_lookup(key, v);
            ASSERT_GE(got, 0) << key;
            EXPECT_EQ(got == 1 ? value(v) : std::nullopt, in(*first, key)) << key;
        }
        std::vector<char> raw(nvram_size() + 64);
        EXPECT_EQ(nvram_getall(raw.data(), raw.size()), 0);
        EXPECT_TRUE(wait_log_contains(r.torn ? unfinished : damaged)) << sandbox_log();

        // What is committed then is what a fresh boot reads.
        ASSERT_EQ(nvram_cmd({"commit"}).status, 0);
        std::optional<store> booted = shown(fresh_boot());
        ASSERT_TRUE(booted);
        expect_live_or_committed(*booted, live_store, committed_store);
        EXPECT_EQ(*booted, *first);
    }
}

TEST_F(NvramDamage, DamagedCommittedCopyLoadsTheOtherGenerationAndIsKeptAside) {
    const store first{{"a", "1"}, {"b", "2"}, {"gone", "soon"}};
    const store second{{"a", "10"}, {"b", "2"}, {"c", "3"}};
    auto commit_both = [&] {
        commit_afresh(first);
        ASSERT_EQ(nvram_set("a", "10"), 0);
        ASSERT_EQ(nvram_unset("gone"), 0);
        ASSERT_EQ(nvram_set("c", "3"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        ASSERT_EQ(*shown(fresh_boot()), second);
    };
    commit_both();
    const std::string good = read_text(nvram_commit_path());
    const std::string good_prev = read_text(prev_path());
    ASSERT_NE(good, good_prev);
    ASSERT_EQ(good.substr(0, 8), "QZNVCOM2");

    auto flip = [](std::string s, size_t at) {
        s[at] = static_cast<char>(s[at] ^ 0x10);
        return s;
    };
    // A copy whose checksum fits but whose pairs the loader refuses.
    auto forged = [](std::string s, char byte) {
        s[24] = byte; // the first key's first byte
        set_u32(s, 20, nvram_crc32(s.substr(24), nvram_crc32(s.substr(8, 12))));
        return s;
    };
    struct row {
        const char *what;
        std::function<std::string(const std::string &)> damage;
    };
    const row rows[] = {
        {"flipped magic", [&](const std::string &s) { return flip(s, 2); }},
        {"flipped sequence number", [&](const std::string &s) { return flip(s, 16); }},
        {"flipped checksum", [&](const std::string &s) { return flip(s, 20); }},
        {"flipped key", [&](const std::string &s) { return flip(s, 24); }},
        {"flipped last value", [&](const std::string &s) { return flip(s, s.size() - 2); }},
        {"cut by one byte", [](const std::string &s) { return s.substr(0, s.size() - 1); }},
        {"cut in the head", [](const std::string &s) { return s.substr(0, 10); }},
        {"empty", [](const std::string &) { return std::string(); }},
        {"key turned into = with a checksum that fits",
         [&](const std::string &s) { return forged(s, '='); }},
        {"key turned into NUL with a checksum that fits",
         [&](const std::string &s) { return forged(s, '\0'); }},
    };
    enum which { current, previous, both };
    for (which w : {current, previous, both}) {
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.what) + (w == current    ? " (current copy)"
                                                : w == previous ? " (previous copy)"
                                                                : " (both copies)"));
            commit_both();
            const std::string bad = r.damage(good), bad_prev = r.damage(good_prev);
            if (w != previous) write_text(nvram_commit_path(), bad, 0600);
            if (w != current) write_text(prev_path(), bad_prev, 0600);

            // A fresh boot loads the newest good generation, and says so.
            auto boot = fresh_boot();
            std::optional<store> got = shown(boot);
            ASSERT_TRUE(got);
            EXPECT_EQ(*got, w == current ? first : w == previous ? second : store{});
            if (w != previous) {
                EXPECT_TRUE(wait_log_contains("committed settings " + nvram_commit_path() +
                                              " are damaged ("));
            }

            // The next commit (the reset after a boot from nothing, say)
            // keeps each damaged copy aside before it writes.
            ASSERT_EQ(nvram_cmd({"set", "after=1"}, boot).status, 0);
            ASSERT_EQ(nvram_cmd({"commit"}, boot).status, 0);
            if (w != previous) {
                EXPECT_EQ(read_text(nvram_commit_path() + ".damaged"), bad);
                EXPECT_TRUE(wait_log_contains(", kept as " + nvram_commit_path() + ".damaged"));
            }
            if (w != current) {
                EXPECT_EQ(read_text(prev_path() + ".damaged"), bad_prev);
                EXPECT_TRUE(wait_log_contains(", kept as " + prev_path() + ".damaged"));
            }
            store want = w == current ? first : w == previous ? second : store{};
            want["after"] = "1";
            EXPECT_EQ(*shown(fresh_boot()), want);
            // Two good generations again: the damaged ones are not among them.
            ASSERT_EQ(nvram_cmd({"commit"}, boot).status, 0);
            EXPECT_EQ(read_text(prev_path()).substr(0, 8), "QZNVCOM2");
            unlink(nvram_commit_path().c_str());
            EXPECT_EQ(*shown(fresh_boot()), want);
            std::filesystem::remove(nvram_commit_path() + ".damaged");
            std::filesystem::remove(prev_path() + ".damaged");
        }
    }
    // A damaged copy is never written over: a second one gets a name of its own.
    commit_both();
    write_text(nvram_commit_path() + ".damaged", "an earlier one", 0600);
    write_text(nvram_commit_path(), "garbage", 0600);
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(read_text(nvram_commit_path() + ".damaged"), "an earlier one");
    EXPECT_EQ(read_text(nvram_commit_path() + ".damaged.1"), "garbage");
}

TEST_F(NvramDamage, CopiesOfTheEarlierLayoutStillLoad) {
    // "QZNVCOM1": count, length, checksum, pairs; no sequence number.
    std::string payload;
    for (const char *field : {"lan_ipaddr", "192.168.1.1", "wan_proto", "dhcp"}) {
        payload += field;
        payload.push_back('\0');
    }
    std::string head;
    for (uint32_t v : {2u, static_cast<uint32_t>(payload.size())})
        for (int i = 0; i < 4; i++)
            head.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    std::string crc(4, '\0');
    set_u32(crc, 0, nvram_crc32(payload, nvram_crc32(head)));
    write_text(nvram_commit_path(), "QZNVCOM1" + head + crc + payload, 0600);
    auto boot = fresh_boot();
    EXPECT_EQ(*shown(boot), (store{{"lan_ipaddr", "192.168.1.1"}, {"wan_proto", "dhcp"}}));
    // Committed again, it moves down a generation as it is.
    ASSERT_EQ(nvram_cmd({"commit"}, boot).status, 0);
    EXPECT_EQ(read_text(prev_path()).substr(0, 8), "QZNVCOM1");
    EXPECT_EQ(read_text(nvram_commit_path()).substr(0, 8), "QZNVCOM2");
}
