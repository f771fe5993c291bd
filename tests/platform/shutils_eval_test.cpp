// Running programs: exact argument vectors, redirections, exit statuses,
// time-outs, background starts, and the shell entries with shell_quote.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "shutils_helpers.h"
#include "support/sandbox.h"

namespace {

// Values a setting or a hook environment could carry into a command line.
const std::vector<std::string> hostile_values = {
    "plain",
    "two words",
    "",
    "it's",
    "\"double\"",
    "$(touch /tmp/pwned)",
    "`touch /tmp/pwned`",
    "a; touch /tmp/pwned",
    "a && touch /tmp/pwned",
    "line1\nline2",
    "back\\slash",
    "$HOME ${PATH}",
    "*",
    "-n",
    "%s%d%n",
    "|touch /tmp/pwned",
    "> /tmp/pwned",
    "tab\there",
    "ünïcödé",
};

} // namespace

// The printf program applies its format again for each further argument, so one "%s\0" covers the
// whole list. Since no shell parses the vector, a value such as "%s%d%n" or "$(touch /tmp/pwned)"
// is plain data, and /tmp/pwned would appear only if something had run it.
TEST(Evalpid, ArgumentsReachTheProgramUnchanged) {
    std::vector<std::string> argv = {"printf", "%s\\0"};
    argv.insert(argv.end(), hostile_values.begin(), hostile_values.end());
    ASSERT_EQ(_evalpid(argv, ">/tmp/argv.out", 0, nullptr), 0);
    std::string out = read_text("/tmp/argv.out");
    // printf ends every word with a NUL, the empty one included.
    std::vector<std::string> got = nul_split(out);
    EXPECT_EQ(got, hostile_values);
    EXPECT_FALSE(f_exists("/tmp/pwned"));
}

TEST(Evalpid, EvalVaFormsPassTheirWords) {
    // The word after the script becomes $0, so "$@" holds just the last two. The result of an
    // expansion is not expanded again, which is why "$(id)" comes out as written.
    EXPECT_EQ(eval_va("sh", "-c", "printf '%s|' \"$@\" >/tmp/va.out", "sh", "a b", "$(id)"), 0);
    EXPECT_EQ(read_text("/tmp/va.out"), "a b|$(id)|");
    EXPECT_EQ(eval_va_silence("sh", "-c", "echo noise; echo more >&2; exit 3"), 3);
}

// A program's own status is passed through, death by a signal gives 128 plus its number (SIGTERM
// is 15, so 143), and a program that cannot be run gives 127, as in a shell.
TEST(Evalpid, ExitStatuses) {
    struct Case {
        std::vector<std::string> argv;
        int want;
    } cases[] = {
        {{"true"}, 0},
        {{"sh", "-c", "exit 7"}, 7},
        {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
        {{"/nonexistent/program"}, 127},
        {{"qz-no-such-program-on-path"}, 127},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_evalpid(c.argv, nullptr, 0, nullptr), c.want) << c.argv[0];
    // -1 is kept for calls that are refused or cannot be set up: no program at all, an output file
    // that cannot be opened, or a redirection that does not start with ">".
    EXPECT_EQ(_evalpid({}, nullptr, 0, nullptr), -1);
    EXPECT_EQ(_evalpid({"true"}, ">/nonexistent-dir/out", 0, nullptr), -1);
    EXPECT_EQ(_evalpid({"true"}, "/tmp/no-redirect-sign", 0, nullptr), -1);
}

// Both output streams go to the one file and have to share its offset. Opened separately without
// append, "err" would overwrite "out" instead of following it.
TEST(Evalpid, RedirectForms) {
    const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
    ASSERT_EQ(_evalpid(both, ">/tmp/redir.out", 0, nullptr), 0);
    EXPECT_EQ(read_text("/tmp/redir.out"), "out\nerr\n");
    ASSERT_EQ(_evalpid(both, ">>/tmp/redir.out", 0, nullptr), 0);
    EXPECT_EQ(read_text("/tmp/redir.out"), "out\nerr\nout\nerr\n");
    ASSERT_EQ(_evalpid(both, ">/tmp/redir.out", 0, nullptr), 0); // truncates again
    EXPECT_EQ(read_text("/tmp/redir.out"), "out\nerr\n");

    // ">/dev/null" discards; null inherits the caller's descriptors.
    int saved = dup(STDOUT_FILENO);
    int file = open("/tmp/inherit.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    // Text still buffered in stdio would otherwise be flushed into the file once descriptor 1
    // points there.
    fflush(stdout);
    dup2(file, STDOUT_FILENO);
    // The statuses are only stored here and checked after descriptor 1 is restored, so that a
    // failure message goes to the real output and not into the file under test.
    int quiet = _evalpid({"echo", "hidden"}, ">/dev/null", 0, nullptr);
    int loud = _evalpid({"echo", "shown"}, nullptr, 0, nullptr);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    close(file);
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(loud, 0);
    EXPECT_EQ(read_text("/tmp/inherit.out"), "shown\n");
}

// Command substitution strips trailing newlines, so an "x" is put behind both the input and the
// expected word to protect the end of the value; the empty value is compared as "x" with "x". The
// 1 MiB input is larger than a pipe holds by default, so the writer does run into a reader that
// has gone.
TEST(Evalpid, InputReachesTheProgram) {
    // Every hostile value arrives unchanged, whatever it holds.
    for (const std::string &v : hostile_values)
        EXPECT_EQ(eval_input({"sh", "-c", "test \"$(cat; echo x)\" = \"$0\"", v + "x"}, v), 0) << v;
    // A program that reads nothing: its status, and no SIGPIPE for the caller.
    EXPECT_EQ(eval_input({"sh", "-c", "exit 3"}, std::string(1 << 20, 'y')), 3);
    EXPECT_EQ(eval_input({"/nonexistent/program"}, "data"), 127);
}

TEST(Evalpid, ChildGetsNoInheritedDescriptors) {
    int fd = open("/tmp", O_RDONLY | O_DIRECTORY); // deliberately without O_CLOEXEC
    // Descriptors 0 to 2 are meant to reach the child, so the probe only says something about a
    // higher one.
    ASSERT_GT(fd, 2);
    std::string probe =
        "test -e /proc/self/fd/" + std::to_string(fd) + " && echo open || echo closed";
    EXPECT_EQ(_evalpid({"sh", "-c", probe}, ">/tmp/fd.out", 0, nullptr), 0);
    close(fd);
    EXPECT_EQ(read_text("/tmp/fd.out"), "closed\n");
}

TEST(Evalpid, TimeoutKillsTheChild) {
    auto t0 = std::chrono::steady_clock::now();
    // The third argument is a bound in seconds, and 0 means none. The child is ended with SIGKILL,
    // which it cannot catch, so the status is 128 + 9 = 137.
    EXPECT_EQ(_evalpid({"sleep", "30"}, nullptr, 1, nullptr), 128 + SIGKILL);
    double took = seconds_since(t0);
    EXPECT_GT(took, 0.9);
    EXPECT_LT(took, 3.0);

    // A child that ends first is not held back by its bound.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(_evalpid({"sh", "-c", "exit 4"}, nullptr, 5, nullptr), 4);
    EXPECT_LT(seconds_since(t0), 1.0);
}

TEST(Evalpid, PidPointerReturnsAtOnce) {
    pid_t pid = -1;
    auto t0 = std::chrono::steady_clock::now();
    // With a pid pointer the 0 means "started" and is not an exit status. The child stays the
    // caller's to reap.
    EXPECT_EQ(_evalpid({"sleep", "30"}, nullptr, 0, &pid), 0);
    EXPECT_LT(seconds_since(t0), 1.0);
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing; it only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

    // A program that cannot run: told at once, its child has ended with 127.
    pid = -1;
    // Even after a failed start the pid is filled in and the caller still has to reap the child.
    EXPECT_EQ(_evalpid({"qz-no-such-program-on-path"}, nullptr, 0, &pid), 127);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

TEST(LogEval, StartsInTheBackgroundAndLogsTheCommandLine) {
    // A name of its own keeps pidof and killall below from finding some other sleep.
    sleep_copy("qzbgdaemon");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(log_eval_va("/tmp/qzbgdaemon", "30"), 0);
    EXPECT_LT(seconds_since(t0), 1.0);
    EXPECT_GT(pidof("qzbgdaemon"), 0);
    // Not our child: nothing to reap, no zombie left behind.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // With WNOHANG a child still running would give 0, so ECHILD shows that there is no child at
    // all. An earlier test that left one unreaped would break this.
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(wait_log_contains("qzbgdaemon[")) << sandbox_log();
    EXPECT_TRUE(wait_log_contains("/tmp/qzbgdaemon 30"));
    EXPECT_EQ(killall("qzbgdaemon", SIGKILL), 0);

    EXPECT_EQ(log_eval_va("qz-no-such-program-on-path", "x"), 127);
    EXPECT_EQ(log_eval_argv({}), -1);
}

// Words are quoted only where a shell would need it. A quote inside a word closes the string, adds
// an escaped quote and opens it again, so it's becomes 'it'\''s'.
TEST(LogEval, LoggedCommandLineQuotesOddWords) {
    EXPECT_EQ(_log_evalpid({"true", "-c", "/tmp/a b.conf", "it's"}, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(wait_log_contains("true -c '/tmp/a b.conf' 'it'\\''s'")) << sandbox_log();
}

// The number after the vector is the index of the word to hide, counted from the program at 0, so
// 4 is the word after "-p".
TEST(LogEval, MaskedWordNeverReachesTheLog) {
    EXPECT_EQ(
        _log_evalpid_masked({"true", "-u", "alice", "-p", "s3cret'x"}, 4, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(wait_log_contains("true -u alice -p '********'")) << sandbox_log();
    // The search stops short of the quote in the word, so an escaped form would be found too. It
    // has to come before the next call, which masks index 1 only and carries the same word again
    // at index 3.
    EXPECT_EQ(sandbox_log().find("s3cret"), std::string::npos);
    // The program still gets the word itself.
    EXPECT_EQ(_log_evalpid_masked({"test", "s3cret", "=", "s3cret"}, 1, nullptr, 0, nullptr), 0);
}

// sysprintf formats first, turning %%s into the %s that the shell's printf sees, and the value
// goes in as a quoted argument. Neither formatting step reads the value itself as a format.
TEST(Shell, QuotedValuesRoundTrip) {
    for (const std::string &v : hostile_values) {
        ASSERT_EQ(sysprintf("printf %%s %s >/tmp/quoted.out", shell_quote(v).c_str()), 0) << v;
        EXPECT_EQ(read_text("/tmp/quoted.out"), v);
    }
    EXPECT_FALSE(f_exists("/tmp/pwned"));
    // An empty value still needs its quotes, or the word would vanish from the command line.
    EXPECT_EQ(shell_quote(""), "''");
    EXPECT_EQ(shell_quote("a'b"), "'a'\\''b'");
}

TEST(Shell, QzSystemReturnsTheStatus) {
    // This is the decoded exit status; the raw wait status for 5 would be 1280 on Linux.
    EXPECT_EQ(qz_system("exit 5"), 5);
    EXPECT_EQ(qz_system("echo one >/tmp/sys.out; echo two >>/tmp/sys.out"), 0);
    EXPECT_EQ(read_text("/tmp/sys.out"), "one\ntwo\n");
}
