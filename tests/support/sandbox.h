// Helpers for tests that run inside tools/sandbox: the captured system log,
// the stand-ins' trace, running programs with their output captured, and
// small file helpers. Every helper that touches the system first makes sure
// it runs inside the sandbox, and fails the test otherwise; a test program
// that uses them refuses to run any test outside it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

// True inside tools/sandbox (it leaves /qz/inside).
bool inside_sandbox();

// The system log received so far (/qz/log).
std::string sandbox_log();
// Waits until the log contains `text`; false after timeout_ms.
bool wait_log_contains(std::string_view text, int timeout_ms = 3000);

// The stand-ins' calls so far, one per line: base name, then the arguments
// joined by single spaces (/qz/trace, without the step lines).
std::vector<std::string> sandbox_trace();
void clear_trace();
// The whole trace in order: the stand-ins' calls and the "step <name>" lines
// of every operation the dispatcher called and every step of a fixed-order
// sequence (QZ_TRACE).
std::vector<std::string> sandbox_trace_all();
// The lines of the whole trace that are one of `expected` are exactly
// `expected`, in its order: a step left out, moved or repeated fails.
void expect_trace_order(const std::vector<std::string> &expected);
// From now on `name` on PATH is a stand-in that records its calls in the
// trace (a built command or a host tool alike).
void stand_in(const std::string &name);
// From now on the stand-in `name` exits with `exit_status` and prints `output`.
void stub_set(const std::string &name, int exit_status, const std::string &output = "");

struct run_result {
    int status; // exit status; 128 + signal number when killed; 127 when it cannot run
    std::string out, err;
};
// Runs argv[0] (looked up on PATH when it has no slash) with the test's
// environment plus `extra_env`, standard input empty, and waits for it.
run_result run_capture(const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &extra_env = {});

// A named fake daemon: /tmp/<file> is a copy of sleep (made once: a running
// copy cannot be rewritten), started with argv[0] `argv0` (default: the path)
// and "30"; with `ignore_term` it survives SIGTERM. Returns once pidof
// finds `wait_name` (default: `file`) as that child, after 5 s at most.
std::string sleep_copy(const std::string &file);
pid_t start_named_process(const std::string &file, const std::string &argv0 = "",
                          const std::string &wait_name = "", bool ignore_term = false);
// Kills and reaps such a child.
void end_process(pid_t pid);

// The whole file; "" when it cannot be read.
std::string read_text(const std::string &path);
// Replaces the file (parent directories created as needed) and sets its mode.
void write_text(const std::string &path, const std::string &content, mode_t mode = 0644);
// The mode bits of a path (a link is not followed); 0 when it is missing.
mode_t mode_of(const std::string &path);
// The same for tables and messages: "0600", "link" or "missing".
std::string file_mode(const std::string &path);

// The lines of `text`, without their newlines.
std::vector<std::string> lines_of(const std::string &text);
// The text has `line` as one whole line.
bool has_line(const std::string &text, const std::string &line);
// Runs `argv` and fails the test unless it exits 0.
void run_ok(const std::vector<std::string> &argv);

// True once `done` holds (polled every 20 ms); false after timeout_ms.
bool wait_for(const std::function<bool()> &done, int timeout_ms = 3000);
// The stand-ins' calls of `program` so far, each as "program arg1 arg2 ...".
std::vector<std::string> calls_of(const std::string &program);

// A tmpfs mounted over a directory (of the sandbox's read-only /sys or /proc)
// for the test's lifetime, with the files and directories a kernel would show
// there (paths relative to it; a path ending in '/' is a directory).
class sys_overlay {
  public:
    sys_overlay(std::string dir, const std::vector<std::pair<std::string, std::string>> &files);
    ~sys_overlay();
    sys_overlay(const sys_overlay &) = delete;
    sys_overlay &operator=(const sys_overlay &) = delete;
    const std::string &dir() const { return dir_; }

  private:
    std::string dir_;
    bool mounted_ = false;
};
