// The live store shared by processes: what one writes the next read of any
// other sees, concurrent writers lose nothing, readers never see a torn value,
// a killed writer's half record is ignored and cut off, a rewritten log is
// picked up, and what is committed comes back in a fresh boot.
#include <fcntl.h>
#include <random>
#include <sstream>

#include "nvram_test_env.h"

namespace {

std::string log_path() {
    return nvram_live_dir() + "/nvram.log";
}

off_t file_size(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

ino_t file_inode(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

void append_bytes(const std::string &path, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// The last line of `nvram show`: "size: N bytes (M pairs)".
std::string size_line(const std::string &show) {
    size_t end = show.size() - (show.empty() || show.back() != '\n' ? 0 : 1);
    size_t start = show.rfind('\n', end - 1);
    return show.substr(start == std::string::npos ? 0 : start + 1, end - start - 1);
}

std::string writer_key(int i, int j) {
    char key[32];
    std::snprintf(key, sizeof key, "w%02d_%03d", i, j);
    return key;
}

// Distinct per key, of varying length, with newlines and "=" inside.
std::string writer_value(int i, int j) {
    return "i=" + std::to_string(i) + " j=" + std::to_string(j) + "\n" +
           std::string(static_cast<size_t>((i * 131 + j * 37) % 900),
                       static_cast<char>('a' + (i + j) % 26)) +
           "\nend";
}

// A 4 KiB value whose two ends name the same writer and step.
std::string hot_value(int i, int j) {
    std::string tag = "<" + std::to_string(i) + ":" + std::to_string(j) + ">";
    return tag + std::string(4096, static_cast<char>('A' + (i + j) % 26)) + tag;
}

bool hot_value_whole(const std::string &v) {
    size_t close = v.find('>');
    if (close == std::string::npos) return false;
    std::string tag = v.substr(0, close + 1);
    return v.size() == 2 * tag.size() + 4096 &&
           v.compare(v.size() - tag.size(), tag.size(), tag) == 0 &&
           v.find_first_not_of(v[tag.size()], tag.size()) == v.size() - tag.size();
}

} // namespace

using NvramStore = NvramTest;

TEST_F(NvramStore, WritesAreSeenByTheNextReadOfAnyProcess) {
    ASSERT_EQ(nvram_set("x", "parent"), 0);
    EXPECT_EQ(nvram_cmd({"get", "x"}).out, "parent\n");
    for (int round = 0; round < 3; round++) {
        std::string v = "child" + std::to_string(round);
        ASSERT_EQ(nvram_cmd({"set", "x=" + v}).status, 0);
        EXPECT_EQ(nvram_safe_get("x"), v);
    }
    ASSERT_EQ(nvram_cmd({"unset", "x"}).status, 0);
    EXPECT_FALSE(nvram_exists("x"));
    ASSERT_EQ(nvram_cmd({"set", "y=1"}).status, 0);
    EXPECT_EQ(nvram_geti("y"), 1);
}

TEST_F(NvramStore, SpecialValuesSurviveCommitAndFreshBoot) {
    const std::vector<std::pair<std::string, std::string>> values = {
        {"newlines", "one\ntwo\n\nthree\n"},
        {"crlf", "a\r\nb\r\n"},
        {"equals", "a=b==c="},
        {"quotes", "\"double\" 'single' `back` $HOME \\"},
        {"empty", ""},
        {"bytes", "\x01\x7f\xff\xfe utf-8: \xc3\xa9"},
        {"script", "#!/bin/sh\nnvram set a=\"$(date)\"\nexit 0\n"},
        {"max", std::string(NVRAM_VALUE_MAX - 1, 'm') + "\n"},
    };
    for (const auto &[key, value] : values)
        ASSERT_EQ(nvram_set(key, value), 0) << key;
    ASSERT_EQ(nvram_commit(), 0);

    auto boot = fresh_boot();
    for (const auto &[key, value] : values) {
        run_result r = nvram_cmd({"get", key}, boot);
        EXPECT_EQ(r.status, 0) << key;
        EXPECT_TRUE(r.out == value + "\n") << key << " came back as " << r.out.size() << " bytes";
    }
    EXPECT_EQ(size_line(nvram_cmd({"show"}, boot).out),
              "size: " + std::to_string(nvram_size()) + " bytes (" + std::to_string(values.size()) +
                  " pairs)");
}

TEST_F(NvramStore, FirstUseAfterBootLoadsTheCommittedCopyOnce) {
    for (int i = 0; i < 500; i++)
        nvram_set("k" + std::to_string(i), std::string(static_cast<size_t>(i % 50), 'v'));
    nvram_set("a", "committed");
    ASSERT_EQ(nvram_commit(), 0);
    std::string want = "size: " + std::to_string(nvram_size()) + " bytes (501 pairs)";

    // Eight processes come up at once on the new boot: each sees all of it.
    auto boot = fresh_boot();
    run_result r = run_capture(
        {"sh", "-c", "for i in 1 2 3 4 5 6 7 8; do nvram show | tail -n 1 & done; wait"}, boot);
    EXPECT_EQ(r.status, 0);
    std::istringstream lines(r.out);
    int n = 0;
    for (std::string line; std::getline(lines, line); n++)
        EXPECT_EQ(line, want);
    EXPECT_EQ(n, 8);

    // From then on the live store is what counts, not the flash.
    ASSERT_EQ(nvram_cmd({"set", "a=live"}, boot).status, 0);
    nvram_set("a", "committed later");
    ASSERT_EQ(nvram_commit(), 0);
    EXPECT_EQ(nvram_cmd({"get", "a"}, boot).out, "live\n");
}

TEST_F(NvramStore, ConcurrentWritersLoseNothingAndReadersSeeNoTornValue) {
    constexpr int writers = 32, keys = 200, readers = 4;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    auto wait_gate = [&] {
        close(gate[1]);
        char c;
        return read(gate[0], &c, 1) == 0;
    };
    std::vector<pid_t> pids;
    for (int i = 0; i < writers; i++) {
        pids.push_back(fork_child([&, i] {
            if (!wait_gate()) return 2;
            for (int j = 0; j < keys; j++) {
                if (nvram_set(writer_key(i, j), writer_value(i, j)) != 0) return 1;
                // A shared key rewritten all along makes the log compact meanwhile.
                if (j % 10 == 0 && nvram_set("hot", hot_value(i, j)) != 0) return 1;
            }
            return 0;
        }));
    }
    for (int r = 0; r < readers; r++) {
        pids.push_back(fork_child([&, r] {
            if (!wait_gate()) return 2;
            std::mt19937 rng(static_cast<unsigned>(r));
            for (int n = 0; n < 3000; n++) {
                if (nvram_exists("hot") && !hot_value_whole(nvram_safe_get("hot"))) return 3;
                int i = static_cast<int>(rng() % writers), j = static_cast<int>(rng() % keys);
                if (!nvram_exists(writer_key(i, j))) continue;
                if (nvram_safe_get(writer_key(i, j)) != writer_value(i, j)) return 4;
                // Each writer writes in order: what one sees, it saw the earlier of.
                if (j > 0 && nvram_safe_get(writer_key(i, j - 1)) != writer_value(i, j - 1))
                    return 5;
            }
            return 0;
        }));
    }
    close(gate[0]);
    close(gate[1]); // all go
    for (size_t n = 0; n < pids.size(); n++)
        EXPECT_EQ(wait_child(pids[n]), 0) << (n < writers ? "writer " : "reader ") << n;

    int missing = 0;
    for (int i = 0; i < writers; i++)
        for (int j = 0; j < keys; j++)
            if (nvram_safe_get(writer_key(i, j)) != writer_value(i, j)) missing++;
    EXPECT_EQ(missing, 0);
    EXPECT_TRUE(hot_value_whole(nvram_safe_get("hot")));
    // A process that loads the log from the start agrees.
    EXPECT_EQ(size_line(nvram_cmd({"show"}).out),
              "size: " + std::to_string(nvram_size()) + " bytes (" +
                  std::to_string(writers * keys + 1) + " pairs)");
    EXPECT_EQ(nvram_cmd({"get", writer_key(31, 199)}).out, writer_value(31, 199) + "\n");
}

TEST_F(NvramStore, HalfWrittenRecordIsIgnoredThenCutOff) {
    struct row {
        const char *what;
        int cut;             // bytes of a real record left in the log (-1: none)
        std::string garbage; // then appended
    };
    const row rows[] = {
        {"record cut in its payload", 20, ""},
        {"record cut in its head", 5, ""},
        {"checksum that does not match", -1, std::string("\x05\0\0\0\0\0\0\0Sk\0v1", 13)},
        {"length beyond any record", -1, std::string("\xff\xff\xff\x7f", 4) + "junk"},
        {"a few stray bytes", -1, "\x01\x02"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(nvram_clear(), 0);
        ASSERT_EQ(nvram_set("a", "1"), 0);
        off_t before = file_size(log_path());
        if (r.cut >= 0) {
            // Another process writes a record; it is cut as a killed writer leaves it.
            ASSERT_EQ(nvram_cmd({"set", "lost=" + std::string(100, 'x')}).status, 0);
            ASSERT_EQ(truncate(log_path().c_str(), before + r.cut), 0);
        }
        append_bytes(log_path(), r.garbage);

        EXPECT_EQ(nvram_safe_get("a"), "1");
        EXPECT_FALSE(nvram_exists("lost"));
        EXPECT_EQ(nvram_cmd({"get", "a"}).out, "1\n");
        // The next writer cuts the torn tail, so its record is readable after it.
        ASSERT_EQ(nvram_set("b", "2"), 0);
        EXPECT_EQ(nvram_cmd({"get", "b"}).out, "2\n");
        ASSERT_EQ(nvram_cmd({"set", "c=3"}).status, 0);
        EXPECT_EQ(nvram_safe_get("c"), "3");
        EXPECT_EQ(size_line(nvram_cmd({"show"}).out), "size: 13 bytes (3 pairs)");
    }
}

TEST_F(NvramStore, RewrittenLogIsPickedUpByEveryReader) {
    nvram_set("keep", "k");
    nvram_set("big", "first");
    EXPECT_EQ(nvram_safe_get("big"), "first"); // this process now holds the log open
    ino_t before = file_inode(log_path());
    pid_t pid = fork_child([] {
        for (int n = 0; n < 300; n++)
            if (nvram_set("big", std::to_string(n) + std::string(2048, 'b')) != 0) return 1;
        return nvram_set("after", "yes");
    });
    ASSERT_EQ(wait_child(pid), 0);
    EXPECT_NE(file_inode(log_path()), before);
    // 300 rewrites of 2 KiB: bounded by compaction, far below their 600 KiB.
    EXPECT_LT(file_size(log_path()), 200 * 1024);
    EXPECT_EQ(nvram_safe_get("big"), "299" + std::string(2048, 'b'));
    EXPECT_EQ(nvram_safe_get("keep"), "k");
    EXPECT_EQ(nvram_safe_get("after"), "yes");
    EXPECT_EQ(nvram_cmd({"get", "keep"}).out, "k\n");
}

TEST_F(NvramStore, DamagedLiveStoreIsRebuiltFromTheCommittedCopy) {
    nvram_set("a", "committed");
    ASSERT_EQ(nvram_commit(), 0);
    nvram_set("a", "live only");
    write_text(log_path(), "this is not a settings log\n", 0600);
    run_result r = nvram_cmd({"get", "a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "committed\n");
    EXPECT_TRUE(wait_log_contains("live settings " + log_path() + " are damaged")) << sandbox_log();
    EXPECT_EQ(nvram_safe_get("a"), "committed");
    EXPECT_EQ(nvram_set("b", "1"), 0);
    EXPECT_EQ(nvram_cmd({"get", "b"}).out, "1\n");
}

TEST_F(NvramStore, DefaultPlacesAreTmpNvramAndJffs) {
    const std::vector<std::string> plain{"env",  "-u", "QZ_NVRAM_DIR", "-u", "QZ_NVRAM_COMMIT",
                                         "nvram"};
    auto run = [&](std::vector<std::string> args) {
        std::vector<std::string> argv = plain;
        argv.insert(argv.end(), args.begin(), args.end());
        return run_capture(argv);
    };
    ASSERT_EQ(run({"set", "where=default"}).status, 0);
    ASSERT_EQ(run({"commit"}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat("/tmp/nvram/nvram.log", &st), 0);
    ASSERT_EQ(stat("/tmp/nvram", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat("/jffs/nvram/nvram.committed", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_NE(read_text("/jffs/nvram/nvram.committed").find("where\0default", 0, 13),
              std::string::npos);
    EXPECT_FALSE(nvram_exists("where")); // this test's own store is elsewhere
    EXPECT_EQ(run({"get", "where"}).out, "default\n");
}
