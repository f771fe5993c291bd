// The `nvram` command: outputs, streams and exit statuses.
#include "nvram_test_env.h"

namespace {

// Expected on standard output for wrong arguments, while the complaint itself goes to standard
// error.
const char usage[] = "usage: nvram get KEY\n"
                     "       nvram set KEY=VALUE\n"
                     "       nvram unset KEY\n"
                     "       nvram show\n"
                     "       nvram commit\n";

} // namespace

using NvramCmd = NvramTest;

// The rows run in order against one store, so each depends on those before it; moving a row
// changes what later ones should print.
TEST_F(NvramCmd, Sequence) {
    struct row {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    };
    // The argument is split at its first '=', so "k=a=b c\nd" stores "a=b c\nd". The size that
    // show prints counts a NUL after each record and one at the end: 6 + 3 + 10 + 1 = 20.
    const row rows[] = {
        {{"get", "k"}, 1, "", ""},
        {{"set", "k=v"}, 0, "", ""},
        {{"get", "k"}, 0, "v\n", ""},
        {{"set", "k=a=b c\nd"}, 0, "", ""},
        {{"get", "k"}, 0, "a=b c\nd\n", ""},
        {{"set", "e="}, 0, "", ""},
        {{"get", "e"}, 0, "\n", ""},
        {{"set", "b=\"q\""}, 0, "", ""},
        {{"show"}, 0, "b=\"q\"\ne=\nk=a=b c\nd\nsize: 20 bytes (3 pairs)\n", ""},
        {{"unset", "k"}, 0, "", ""},
        {{"unset", "k"}, 0, "", ""},
        {{"get", "k"}, 1, "", ""},
        // A refused set says why.
        {{"set", "big=" + std::string(NVRAM_VALUE_MAX + 1, 'x')},
         1,
         "",
         "nvram: cannot set big: the value is longer than 65536 bytes\n"},
        {{"get", "big"}, 1, "", ""},
        {{"set", std::string(NVRAM_KEY_MAX + 1, 'k') + "=v"},
         1,
         "",
         "nvram: cannot set " + std::string(64, 'k') + "...: the key is longer than 1024 bytes\n"},

        {{"commit"}, 0, "", ""},
    };
    for (const row &r : rows) {
        run_result got = nvram_cmd(r.args);
        // The label is cut to 20 characters, or the oversized arguments would flood a failure
        // message.
        std::string what = r.args[0] + (r.args.size() > 1 ? " " + r.args[1].substr(0, 20) : "");
        EXPECT_EQ(got.status, r.status) << what;
        EXPECT_EQ(got.out, r.out) << what;
        EXPECT_EQ(got.err, r.err) << what;
    }
    EXPECT_EQ(nvram_safe_get("b"), "\"q\"");
    // A fresh boot starts from the committed copy. k was unset before the commit, so b and e
    // remain: 6 + 3 + 1 = 10 bytes.
    EXPECT_EQ(nvram_cmd({"show"}, fresh_boot()).out, "b=\"q\"\ne=\nsize: 10 bytes (2 pairs)\n");
}

// Status 2 means the command was called wrongly; status 1 is kept for a well-formed command that
// failed or found no key. An empty argument list prints the usage with no complaint.
TEST_F(NvramCmd, BadArgumentsShowUsageAndExit2) {
    struct row {
        std::vector<std::string> args;
        std::string err;
    };
    const row rows[] = {
        {{}, ""},
        {{"frob"}, "nvram: unknown command \"frob\"\n"},
        {{"get"}, "nvram: wrong number of arguments for get\n"},
        {{"get", "a", "b"}, "nvram: wrong number of arguments for get\n"},
        {{"set"}, "nvram: wrong number of arguments for set\n"},
        {{"set", "novalue"}, "nvram: set needs KEY=VALUE, not \"novalue\"\n"},
        {{"set", "=v"}, "nvram: set needs KEY=VALUE, not \"=v\"\n"},
        {{"set", "a=1", "b=2"}, "nvram: wrong number of arguments for set\n"},
        {{"unset"}, "nvram: wrong number of arguments for unset\n"},
        {{"show", "x"}, "nvram: wrong number of arguments for show\n"},
        {{"commit", "now"}, "nvram: wrong number of arguments for commit\n"},
    };
    for (const row &r : rows) {
        run_result got = nvram_cmd(r.args);
        // The row without arguments has no args[0] to name it by.
        std::string what = r.args.empty() ? "no arguments" : r.args[0];
        EXPECT_EQ(got.status, 2) << what;
        EXPECT_EQ(got.out, usage) << what;
        EXPECT_EQ(got.err, r.err) << what;
    }
    EXPECT_EQ(nvram_getall_pairs().size(), 0u); // nothing was set
}

TEST_F(NvramCmd, FailedCommitIsReported) {
    write_text(nvram_test_root + "/plain", "");
    // The commit path lies below a plain file, so its directory cannot exist. Unlike permission
    // bits, this also stops a process running as root.
    run_result r = nvram_cmd({"commit"}, {{"QZ_NVRAM_COMMIT", nvram_test_root + "/plain/x"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nvram: commit failed\n");
}

TEST_F(NvramCmd, StoreThatCannotBeReadOrOutputThatCannotBeWrittenFails) {
    // The key must exist first, so that get has a value to print and fails because of the output,
    // not because the key is absent.
    ASSERT_EQ(nvram_set("k", "v"), 0);
    // The live directory cannot be made: a plain file stands where it goes.
    write_text(nvram_test_root + "/not-a-dir", "");
    // The broken directory is set in the child's environment alone; this process keeps using the
    // working store.
    const std::map<std::string, std::string> unreadable{
        {"QZ_NVRAM_DIR", nvram_test_root + "/not-a-dir/live"}};
    const std::string cannot_read = "nvram: cannot read the settings store\n";
    struct row {
        std::string command;
        bool broken_store;
        std::string err;
    };
    // /dev/full can be opened but fails writes with ENOSPC, so the last two commands read the
    // store successfully and fail while printing.
    const row rows[] = {
        {"nvram show", true, cannot_read},
        {"nvram get k", true, cannot_read},
        {"nvram set k=w", true, "nvram: cannot set k: the store cannot be written\n"},
        {"nvram unset k", true, "nvram: cannot unset k\n"},
        {"nvram commit", true, "nvram: commit failed\n"},
        {"nvram show >/dev/full", false, "nvram: cannot write the output\n"},
        {"nvram get k >/dev/full", false, "nvram: cannot write the output\n"},
    };
    for (const row &r : rows) {
        // The redirections in some rows need a shell to carry them out.
        run_result got =
            run_capture({"sh", "-c", r.command},
                        r.broken_store ? unreadable : std::map<std::string, std::string>{});
        EXPECT_EQ(got.status, 1) << r.command;
        EXPECT_EQ(got.out, "") << r.command;
        EXPECT_EQ(got.err, r.err) << r.command;
    }
    // An unset key is not an error: exit 1 and nothing said.
    run_result unset = nvram_cmd({"get", "never"});
    EXPECT_EQ(unset.status, 1);
    EXPECT_EQ(unset.err, "");
    // The set and unset above were aimed at the broken directory, so the value in the working
    // store must be unchanged.
    EXPECT_EQ(nvram_safe_get("k"), "v");
}
