// The committed copy on flash: written whole or not at all, so a process
// killed at any moment of a commit, or one whose system calls fail, leaves
// a copy that loads; a damaged copy is reported and the store starts empty
// instead of crashing.
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <random>
#include <set>

#include "nvram_test_env.h"
#include "platform/nvram_store.h"

namespace {

// The number stands at both ends and picks the filler: 27 gives "<27>", 60000 times 'b' and
// "<27>", 60008 bytes in all, which is within the value limit. A cut value, or one spliced from
// two, no longer fits its own number.
std::string big_value(int n) {
    std::string tag = "<" + std::to_string(n) + ">";
    return tag + std::string(60000, static_cast<char>('a' + n % 26)) + tag;
}

// Reads the number from the leading tag and builds the whole value again to compare. std::stoi
// stops at the '>', so "27>" gives 27.
bool big_value_whole(const std::string &v) {
    size_t close = v.find('>');
    if (close == std::string::npos) return false;
    std::string tag = v.substr(0, close + 1);
    int n = std::stoi(tag.substr(1));
    return v == big_value(n);
}

std::set<std::string> names_in(const std::string &dir) {
    std::set<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        // Dot names are left out, which drops "." and ".." but also hidden files such as
        // .commit.lock.
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

// Writes the lowest byte first whatever the machine's byte order: 0x0102 becomes 02 01 00 00.
void put_u32(std::string &out, uint32_t v) {
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A copy whose checksum is right but whose pairs are not.
std::string checksummed(uint32_t count, const std::string &payload) {
    std::string head;
    put_u32(head, count);
    put_u32(head, static_cast<uint32_t>(payload.size()));
    std::string out = "QZNVCOM1" + head;
    // The checksum runs over the count and length and continues over the payload; the magic is not
    // part of it. With 8 bytes of magic and three 4-byte numbers, the payload starts at offset 20.
    put_u32(out, nvram_crc32(payload, nvram_crc32(head)));
    return out + payload;
}

} // namespace

using NvramCommit = NvramTest;

TEST_F(NvramCommit, CommitSavesTheLatestStoreWithNothingLeftBehind) {
    nvram_set("mine", "1");
    ASSERT_EQ(nvram_cmd({"set", "theirs=2"}).status, 0); // another process's write
    // The commit must include the other process's write, not just what this process has set.
    ASSERT_EQ(nvram_commit(), 0);
    const std::string dir = nvram_test_root + "/flash/nvram";
    EXPECT_EQ(names_in(dir), std::set<std::string>{"nvram.committed"});
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions. Both the directory and the copy
    // must be closed to group and others.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(nvram_commit_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    auto boot = fresh_boot();
    // Each record has its NUL and the store a closing one: 7 + 9 + 1 = 17.
    EXPECT_EQ(nvram_cmd({"show"}, boot).out, "mine=1\ntheirs=2\nsize: 17 bytes (2 pairs)\n");
    EXPECT_EQ(nvram_async_commit(), 0);
}

TEST_F(NvramCommit, KilledDuringCommitsLeavesACopyThatLoads) {
    nvram_set("sentinel", "1");
    nvram_set("big", big_value(0));
    // A store of a few megabytes keeps each commit's write long enough to be hit.
    for (int i = 0; i < 40; i++)
        nvram_set("ballast" + std::to_string(i), big_value(i));
    ASSERT_EQ(nvram_commit(), 0);
    // A fixed seed gives the same delays on each run, though where a kill lands still depends on
    // scheduling.
    std::mt19937 rng(7);
    for (int round = 1; round <= 25; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The child loops until it is killed and returns just when a set or commit fails. Round 3
        // writes the numbers 3000 to 3999 over and over, so a value found later tells its round.
        pid_t pid = fork_child([round] {
            for (int n = 0;; n++) {
                if (nvram_set("big", big_value(round * 1000 + n % 1000)) != 0) return 1;
                if (nvram_commit() != 0) return 2;
            }
        });
        // Waits between 5 and 45 milliseconds, so that the kills land at different points of the
        // commits.
        usleep(5000 + rng() % 40000);
        kill(pid, SIGKILL);
        // 137 means the child was still working when killed; 1 or 2 would mean that a set or a
        // commit had failed before.
        ASSERT_EQ(wait_child(pid), 128 + SIGKILL);

        auto boot = fresh_boot();
        run_result big = nvram_cmd({"get", "big"}, boot);
        ASSERT_EQ(big.status, 0);
        ASSERT_FALSE(big.out.empty());
        // The get command adds a newline after the value, so the last byte is dropped before the
        // check.
        EXPECT_TRUE(big_value_whole(big.out.substr(0, big.out.size() - 1)));
        // No child touches this key, so a whole copy from any round must still hold it.
        EXPECT_EQ(nvram_cmd({"get", "sentinel"}, boot).out, "1\n");
    }
    EXPECT_EQ(sandbox_log().find("are damaged"), std::string::npos) << sandbox_log();
    // This process goes on committing after its children died holding the locks.
    nvram_set("after", "1");
    EXPECT_EQ(nvram_commit(), 0);
    EXPECT_EQ(nvram_cmd({"get", "after"}, fresh_boot()).out, "1\n");
}

TEST_F(NvramCommit, DamagedCopyIsReportedAndTheStoreStartsEmpty) {
    nvram_set("lan_ipaddr", "192.168.1.1");
    nvram_set("script", "echo \"hi\"\n");
    ASSERT_EQ(nvram_commit(), 0);
    const std::string good = read_text(nvram_commit_path());
    ASSERT_GT(good.size(), 30u);
    // Changes a single bit in a fresh copy of the good contents, so the rows do not affect one
    // another.
    auto flip = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x20);
        return s;
    };
    std::mt19937 rng(3);
    std::string garbage(4096, '\0');
    for (char &c : garbage)
        c = static_cast<char>(rng());
    // In the committed copy a key and its value each end with a NUL, so these 8 bytes are two
    // pairs, a with b and c with d. The length is given because of the NULs inside.
    const std::string pairs("a\0b\0c\0d\0", 8);
    struct row {
        const char *what;
        std::string content;
    };
    // The offsets follow the layout: magic at 0, count at 8, length at 12, checksum at 16, pairs
    // from 20. The last four rows carry a correct checksum, so they can be rejected only by
    // checking the pairs themselves.
    const row rows[] = {
        {"empty", ""},
        {"cut in the magic", good.substr(0, 5)},
        {"cut in the head", good.substr(0, 19)},
        {"head only", good.substr(0, 20)},
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"flipped magic", flip(0)},
        {"flipped count", flip(8)},
        {"flipped length", flip(12)},
        {"flipped checksum", flip(16)},
        {"flipped first key", flip(20)},
        {"flipped last value", flip(good.size() - 2)},
        {"random bytes", garbage},
        {"text", "lan_ipaddr=192.168.1.1\n"},
        {"count not matching", checksummed(3, pairs)},
        {"key with =", checksummed(1, std::string("a=b\0v\0", 6))},
        {"empty key", checksummed(1, std::string("\0v\0", 3))},
        {"last pair unended", checksummed(2, pairs.substr(0, 7))},
    };
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A path of its own for each row ties the log message to that row; otherwise an earlier
        // row's report would satisfy the wait below.
        std::string path = nvram_test_root + "/damaged" + std::to_string(++n) + "/nvram.committed";
        write_text(path, r.content, 0600);
        auto boot = fresh_boot(path);
        run_result show = nvram_cmd({"show"}, boot);
        EXPECT_EQ(show.status, 0);
        // Nothing is salvaged from a damaged copy: the single byte is the closing NUL of an empty
        // store.
        EXPECT_EQ(show.out, "size: 1 bytes (0 pairs)\n");
        // Damage goes to the log and the command itself succeeds, so its callers see an ordinary
        // empty store.
        EXPECT_EQ(show.err, "");
        EXPECT_TRUE(wait_log_contains("committed settings " + path + " are damaged ("));
        // The store works, and the next commit replaces the damaged copy.
        ASSERT_EQ(nvram_cmd({"set", "x=1"}, boot).status, 0);
        ASSERT_EQ(nvram_cmd({"commit"}, boot).status, 0);
        // A second boot from the same path shows that the copy on disk is good again, not merely
        // the live store.
        EXPECT_EQ(nvram_cmd({"show"}, fresh_boot(path)).out, "x=1\nsize: 5 bytes (1 pairs)\n");
    }
}

TEST_F(NvramCommit, NoCopyYetStartsEmptySilently) {
    std::string path = nvram_test_root + "/never/nvram.committed";
    run_result show = nvram_cmd({"show"}, fresh_boot(path));
    EXPECT_EQ(show.status, 0);
    EXPECT_EQ(show.out, "size: 1 bytes (0 pairs)\n");
    // A missing copy is the normal state before the first commit, so the log must not mention it.
    EXPECT_EQ(sandbox_log().find(path), std::string::npos) << sandbox_log();
}

TEST_F(NvramCommit, EverySystemCallOfACommitFailingLeavesTheOldOrTheNewCopy) {
    // Two generations on the flash, then changes to commit.
    auto prepare = [] {
        // Clears the live store and the flash, so each run with a fault starts from the same
        // state. Afterwards the flash holds a=old, b=old and keep=1, while the live store has
        // a=new, keep=1 and the long c, and no b.
        ASSERT_EQ(nvram_clear(), 0);
        std::filesystem::remove_all(nvram_test_root + "/flash");
        ASSERT_EQ(nvram_set("a", "old"), 0);
        ASSERT_EQ(nvram_set("keep", "1"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        ASSERT_EQ(nvram_set("b", "old"), 0);
        ASSERT_EQ(nvram_commit(), 0);
        ASSERT_EQ(nvram_set("a", "new"), 0);
        ASSERT_EQ(nvram_unset("b"), 0);
        ASSERT_EQ(nvram_set("c", std::string(5000, 'n')), 0);
    };
    prepare();
    // The fresh boot shows what is on the flash; the plain command after it shows the live store.
    const std::string old_store = nvram_cmd({"show"}, fresh_boot()).out;
    const std::string new_store = nvram_cmd({"show"}).out;
    // If the two were equal, the checks below could not tell an old copy from a new one.
    ASSERT_NE(old_store, new_store);
    // LeakSanitizer does not run under ptrace.
    const std::map<std::string, std::string> env{{"ASAN_OPTIONS", "detect_leaks=0"}};

    // The system calls of one commit, from its first step (the commit lock) on,
    // each with its number among the calls of its name (strace counts so).
    const std::string trace = nvram_test_root + "/commit.strace";
    // Writing the trace to a file keeps it out of the command's own standard error.
    run_result listed = run_capture({"strace", "-qq", "-o", trace, "nvram", "commit"}, env);
    ASSERT_EQ(listed.status, 0) << listed.err;
    struct call {
        std::string name, line;
        int nth;
    };
    std::vector<call> calls;
    std::map<std::string, int> seen;
    std::ifstream in(trace);
    bool started = false;
    for (std::string line; std::getline(in, line);) {
        size_t paren = line.find('(');
        // Keeps lines that begin with a call's name and an opening parenthesis; signal and exit
        // notices in the trace do not.
        if (paren == 0 || paren == std::string::npos ||
            line.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != paren)
            continue;
        std::string name = line.substr(0, paren);
        // Counted from the start of the process, before the lock is reached too: if the third
        // openat opens the lock, it is recorded as 3, the number the injection needs.
        int nth = ++seen[name];
        started = started || line.find("/.commit.lock") != std::string::npos;
        // exit_group does not return, so it has no result that could be made to fail.
        if (started && name != "exit_group") calls.push_back({name, line, nth});
    }
    // Guards against a trace that was not understood: with an empty list the loop below would pass
    // without testing anything.
    ASSERT_GT(calls.size(), 20u);
    std::set<std::string> names;
    for (const call &c : calls)
        names.insert(c.name);
    for (const char *name : {"openat", "write", "fsync", "rename"})
        EXPECT_EQ(names.count(name), 1u) << name;

    for (const call &c : calls) {
        SCOPED_TRACE(c.line);
        prepare();
        // For example "fsync:error=EIO:when=2" fails the second fsync and lets the others through.
        // Writes get ENOSPC, as on a full disk.
        const std::string fault = c.name + ":error=" + (c.name == "write" ? "ENOSPC" : "EIO") +
                                  ":when=" + std::to_string(c.nth);
        // strace exits with the status of the command it runs, so r.status is that of the commit.
        run_result r = run_capture({"strace", "-qq", "-o", "/dev/null", "-e", "trace=" + c.name,
                                    "-e", "inject=" + fault, "nvram", "commit"},
                                   env);
        // A fresh boot finds the old store or the new one, and the new one
        // when the commit said it succeeded.
        std::string booted = nvram_cmd({"show"}, fresh_boot()).out;
        EXPECT_TRUE(booted == old_store || booted == new_store) << booted;
        // The reverse is not required: a call can fail after the new copy is in place, so a failed
        // commit may leave either store.
        if (r.status == 0) {
            EXPECT_EQ(booted, new_store);
        }
        // The live store is unharmed, and the next commit saves it.
        EXPECT_EQ(nvram_cmd({"show"}).out, new_store);
        // Runs without a fault, so whatever the failed attempt left behind must not block a later
        // commit.
        ASSERT_EQ(nvram_cmd({"commit"}).status, 0);
        EXPECT_EQ(nvram_cmd({"show"}, fresh_boot()).out, new_store);
    }
}
