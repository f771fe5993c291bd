// How a reader finds a key in the live log: records a rewrite wrote through
// their table, records appended since by walking them, and after enough
// lookups through an index; all must agree, the appended ones winning. The
// rewritten part is not checked record by record, so damage there must never
// make a reader read outside the log. A log of the earlier layout still reads.
#include <fcntl.h>
#include <map>
#include <optional>

#include "nvram_test_env.h"
#include "platform/nvram_store.h"

namespace {

std::string log_path() {
    return nvram_live_dir() + "/nvram.log";
}

// The live log rebuilt from the committed copy, as at the first use after boot.
void reboot_live_log() {
    ASSERT_EQ(nvram_commit(), 0);
    ASSERT_EQ(unlink(log_path().c_str()), 0);
}

void put_u32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string v1_record(const std::string &payload) {
    std::string len;
    put_u32(len, static_cast<uint32_t>(payload.size()));
    std::string out = len;
    put_u32(out, nvram_crc32(payload, nvram_crc32(len)));
    return out + payload;
}

void overwrite(const std::string &path, off_t at, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

} // namespace

using NvramLog = NvramTest;

TEST_F(NvramLog, AppendedRecordsWinOverTheRewrittenOnesBeforeAndAfterTheIndex) {
    std::map<std::string, std::optional<std::string>> want;
    for (int i = 0; i < 300; i++) {
        std::string k = "k" + std::to_string(i);
        ASSERT_EQ(nvram_set(k, "v" + std::to_string(i)), 0);
        want[k] = "v" + std::to_string(i);
    }
    reboot_live_log();
    // Another process changes keys after the rewrite, some more than once.
    for (const char *arg : {"k5=changed", "k7=", "new=1", "k5=again", "k299=last"})
        ASSERT_EQ(nvram_cmd({"set", arg}).status, 0) << arg;
    for (const char *key : {"k6", "k0", "new"})
        ASSERT_EQ(nvram_cmd({"unset", key}).status, 0) << key;
    want["k5"] = "again";
    want["k7"] = "";
    want["k299"] = "last";
    for (const char *key : {"k6", "k0", "new", "never"})
        want[key] = std::nullopt;

    // This process reads every key twice: the first lookups search and walk,
    // the later ones go through the index.
    for (int pass = 0; pass < 2; pass++) {
        for (const auto &[key, value] : want) {
            SCOPED_TRACE(key + " pass " + std::to_string(pass));
            EXPECT_EQ(nvram_exists(key), value.has_value());
            EXPECT_EQ(nvram_safe_get(key), value.value_or(""));
        }
    }
    // A new process, with a lookup or two, agrees.
    for (const char *key : {"k5", "k7", "k6", "k150", "k299", "new"}) {
        run_result r = nvram_cmd({"get", key});
        const auto &value = want[key];
        EXPECT_EQ(r.status, value ? 0 : 1) << key;
        EXPECT_EQ(r.out, value ? *value + "\n" : "") << key;
    }
    EXPECT_EQ(nvram_getall_pairs().size(), 298u);
}

TEST_F(NvramLog, DamagedTableOrRecordsOfARewriteNeverReadOutsideTheLog) {
    for (int i = 0; i < 50; i++)
        ASSERT_EQ(nvram_set("k" + std::to_string(i), std::string(20, 'a')), 0);
    struct row {
        const char *what;
        off_t at; // 16: the first table entry; 16 + 4 * 50: the first record
        std::string bytes;
    };
    const row rows[] = {
        {"table entries far beyond the log", 16, std::string(200, '\xff')},
        {"table entries inside the table", 16, std::string(200, '\x01')},
        {"a record length beyond the log", 16 + 4 * 50, std::string("\xf0\xff\xff\x7f", 4)},
        {"a record length of zero", 16 + 4 * 50, std::string(4, '\0')},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // 50 records and their table written by a rewrite, one appended.
        reboot_live_log();
        ASSERT_EQ(nvram_cmd({"set", "appended=yes"}).status, 0);
        overwrite(log_path(), r.at, r.bytes);
        for (const char *key : {"k1", "k49", "appended", "missing"}) {
            run_result got = nvram_cmd({"get", key});
            EXPECT_TRUE(got.status == 0 || got.status == 1) << key << ": " << got.status;
            EXPECT_EQ(got.err, "") << key;
        }
        EXPECT_EQ(nvram_cmd({"get", "appended"}).out, "yes\n");
        run_result show = nvram_cmd({"show"});
        EXPECT_EQ(show.status, 0);
        EXPECT_EQ(show.err, "");
        nvram_store_forget(); // this process mapped the log: read it afresh
        EXPECT_EQ(nvram_safe_get("appended"), "yes");
        nvram_clear();
        for (int i = 0; i < 50; i++)
            ASSERT_EQ(nvram_set("k" + std::to_string(i), std::string(20, 'a')), 0);
    }
}

TEST_F(NvramLog, LogOfTheEarlierLayoutIsRead) {
    std::string log = "QZNVLOG1";
    log += v1_record(std::string("Sa\0one", 6));
    log += v1_record(std::string("Sb\0two", 6));
    log += v1_record("Ua");
    log += v1_record(std::string("Sc\0three", 8));
    // Replaced as a rewrite replaces it: readers holding the old one reload.
    write_text(log_path() + ".new", log, 0600);
    ASSERT_EQ(rename((log_path() + ".new").c_str(), log_path().c_str()), 0);
    EXPECT_EQ(nvram_cmd({"get", "a"}).status, 1);
    EXPECT_EQ(nvram_cmd({"get", "b"}).out, "two\n");
    EXPECT_EQ(nvram_safe_get("c"), "three");
    ASSERT_EQ(nvram_cmd({"set", "d=four"}).status, 0);
    EXPECT_EQ(nvram_safe_get("d"), "four");
    EXPECT_EQ(nvram_cmd({"show"}).out, "b=two\nc=three\nd=four\nsize: 22 bytes (3 pairs)\n");
}
