#include "support/sandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/shutils.h"

// POSIX leaves this declaration to the program; run_capture copies the list for each child.
extern char **environ;

namespace {

const char *const trace_path = "/qz/trace";
const char *const log_path = "/qz/log";
const char *const stub_dir = "/qz/stub.d";

// Stops a helper before it changes anything on a machine that is not the
// sandbox; gtest reports the exception as the test's failure.
void require_sandbox(const char *helper) {
    // An exception also ends the calling helper; a plain gtest failure recorded here would let it
    // carry on and change the machine.
    if (!inside_sandbox())
        throw std::runtime_error(std::string(helper) +
                                 ": not inside the sandbox; run this test program through "
                                 "tools/sandbox (ctest does)");
}

// A test program that links these helpers runs no test outside the sandbox.
class sandbox_guard : public ::testing::Environment {
  public:
    void SetUp() override {
        // A fatal failure in an environment's SetUp makes gtest skip the tests themselves.
        if (!inside_sandbox())
            GTEST_FAIL() << "not inside the sandbox: run this program as "
                            "`tools/sandbox --build BUILD -- PROGRAM` (ctest does)";
    }
};
// Initialising this constant registers the guard before main runs. gtest owns the object from then
// on, so nothing here may delete it.
const ::testing::Environment *const guard = ::testing::AddGlobalTestEnvironment(new sandbox_guard);

// Owns one descriptor; -1 means none, so the result of a failed open can be stored as it is. Do
// not copy it, or both copies would close the same number.
struct fd_closer {
    int fd = -1;
    ~fd_closer() {
        if (fd >= 0) close(fd);
    }
};

// Creates each directory above the last component: "/tmp/a/b" makes /tmp, then /tmp/a. The search
// starts at 1 to skip the root slash. mkdir results are ignored because most parents exist
// already; a real failure shows in the open that follows.
void make_parents(const std::string &path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

} // namespace

bool inside_sandbox() {
    // Looked up once per process, so a marker that appears or goes later does not change the
    // answer.
    static const bool inside = access("/qz/inside", F_OK) == 0;
    return inside;
}

std::string read_text(const std::string &path) {
    fd_closer f{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    std::string text;
    if (f.fd < 0) return text;
    char buf[65536];
    // Reads until end of file instead of asking for the size first, since /proc files report a
    // size of 0. A read error ends the loop too and keeps the text gathered so far.
    for (;;) {
        ssize_t n = read(f.fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    return text;
}

void write_text(const std::string &path, const std::string &content, mode_t mode) {
    require_sandbox("write_text");
    make_parents(path);
    fd_closer f{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
    // The mode is set only when it differs: /proc and /sys entries refuse chmod.
    struct stat st {};
    // The mode given to open counts only for a new file and is cut by the umask: under umask 077 a
    // wanted 0755 becomes 0700, and fchmod then corrects it.
    if (f.fd < 0 || !write_all(f.fd, content) || fstat(f.fd, &st) != 0 ||
        ((st.st_mode & 07777) != mode && fchmod(f.fd, mode) != 0))
        ADD_FAILURE() << "write_text " << path << ": " << strerror(errno);
}

std::string sandbox_log() {
    require_sandbox("sandbox_log");
    return read_text(log_path);
}

bool wait_log_contains(std::string_view text, int timeout_ms) {
    require_sandbox("wait_log_contains");
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The log is searched before the clock is checked, so a timeout of 0 still looks once.
    for (;;) {
        if (read_text(log_path).find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> sandbox_trace() {
    std::vector<std::string> calls;
    // The returned vector lives as long as the loop, so its lines can be moved out instead of
    // copied.
    for (std::string &line : sandbox_trace_all())
        if (!line.starts_with("step ")) calls.push_back(std::move(line));
    return calls;
}

std::vector<std::string> sandbox_trace_all() {
    require_sandbox("sandbox_trace_all");
    return lines_of(read_text(trace_path));
}

void expect_trace_order(const std::vector<std::string> &expected) {
    // With {a, b} expected, the trace a, x, b passes because x is not known, while a, b, a fails
    // because the second a is kept in seen.
    const std::set<std::string> known(expected.begin(), expected.end());
    std::vector<std::string> seen;
    for (const std::string &line : sandbox_trace_all())
        if (known.count(line)) seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

void stand_in(const std::string &name) {
    require_sandbox("stand_in");
    const std::string path = std::string("/qz/stubs/") + name;
    unlink(path.c_str());
    if (symlink("/qz/lib/stub", path.c_str()) != 0)
        ADD_FAILURE() << "stand_in " << name << ": " << strerror(errno);
}

void clear_trace() {
    require_sandbox("clear_trace");
    // Emptied in place, not removed, so a process that has the trace open for appending continues
    // in the same file. Without O_CREAT, a missing trace is reported.
    fd_closer f{open(trace_path, O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (f.fd < 0) ADD_FAILURE() << "clear_trace: " << strerror(errno);
}

void stub_set(const std::string &name, int exit_status, const std::string &output) {
    require_sandbox("stub_set");
    std::string base = std::string(stub_dir) + "/" + name;
    write_text(base + ".exit", std::to_string(exit_status) + "\n");
    // Empty output removes the file, so text from an earlier stub_set does not stay behind.
    if (output.empty())
        unlink((base + ".out").c_str());
    else
        write_text(base + ".out", output);
}

run_result run_capture(const std::vector<std::string> &argv,
                       const std::map<std::string, std::string> &extra_env) {
    require_sandbox("run_capture");
    // 127 is also what the child returns when exec fails, so each early return below reads as
    // "cannot run".
    run_result r{127, "", ""};
    if (argv.empty()) {
        ADD_FAILURE() << "run_capture: empty argument vector";
        return r;
    }
    // Everything the child needs is made before fork.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char **e = environ; *e; ++e) {
        std::string_view kv(*e);
        // Overridden variables are left out here, so that no name of extra_env is in the child's
        // list twice.
        if (!extra_env.count(std::string(kv.substr(0, kv.find('='))))) env_text.emplace_back(kv);
    }
    for (const auto &[k, v] : extra_env)
        env_text.push_back(k + "=" + v);
    // Pointers are taken only now that env_text is complete; adding another string could move the
    // earlier ones and leave these dangling.
    std::vector<char *> env;
    for (std::string &kv : env_text)
        env.push_back(kv.data());
    env.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the program started. The dup2 copies on 1 and 2 do
    // not inherit the flag and stay open.
    if (pipe2(out, O_CLOEXEC) != 0) return r;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return r;
    }
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        dup2(null_in, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvpe(args[0], args.data(), env.data());
        // _exit skips the exit handlers and buffered output that the child inherited from the test
        // program.
        _exit(127);
    }
    // While the parent holds a write end, its own reads could never reach end of file.
    close(out[1]);
    close(err[1]);
    fd_closer out_r{out[0]}, err_r{err[0]};
    if (pid < 0) {
        ADD_FAILURE() << "run_capture: fork: " << strerror(errno);
        return r;
    }
    // Read until the program ends, not until the pipes close: a daemon it
    // started may keep them open for good.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    // A pidfd turns readable when the child ends, so one poll waits for output and exit together.
    // If the call fails, poll ignores the negative descriptor and the timeout takes over.
    fd_closer pidfd{static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {pidfd.fd, POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    char buf[65536];
    // Reads until the pipe is empty or at end of file. It relies on the non-blocking mode set
    // above: a pipe held open by a daemon gives EAGAIN here instead of hanging.
    auto drain = [&](int i) {
        for (;;) {
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) fds[i].fd = -1; // at EOF: poll no more (closed by fd_closer)
            return;
        }
    };
    int status = 0;
    bool reaped = false;
    for (;;) {
        // Without a pidfd, look at the child every 10 ms.
        int n = poll(fds, 3, pidfd.fd >= 0 ? -1 : 10);
        if (n < 0 && errno != EINTR) break;
        // A closed pipe may report only POLLHUP. It must be drained as well, since that is what
        // sets its entry to -1; otherwise poll would return at once each round.
        for (int i = 0; i < 2; ++i)
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) drain(i);
        pid_t done = waitpid(pid, &status, WNOHANG);
        reaped = done == pid;
        if (reaped || (done < 0 && errno != EINTR)) break;
    }
    // The child can write and exit after the last drain; that output is still in the pipes.
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) drain(i);
    // A signal is reported the way shells do it: SIGKILL, number 9, gives 137.
    if (!reaped)
        ADD_FAILURE() << "run_capture: lost track of " << argv[0];
    else if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = 128 + WTERMSIG(status);
    return r;
}

std::string sleep_copy(const std::string &file) {
    const std::string path = "/tmp/" + file;
    if (read_text(path).empty()) write_text(path, read_text("/bin/sleep"), 0755);
    return path;
}

pid_t start_named_process(const std::string &file, const std::string &argv0,
                          const std::string &wait_name, bool ignore_term) {
    require_sandbox("start_named_process");
    const std::string path = sleep_copy(file);
    const std::string name0 = argv0.empty() ? path : argv0;
    pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        if (ignore_term) signal(SIGTERM, SIG_IGN);
        execl(path.c_str(), name0.c_str(), "30", static_cast<char *>(nullptr));
        _exit(127);
    }
    const std::string seen = wait_name.empty() ? file : wait_name;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Comparing with pid makes sure that the name belongs to this child and not to another
    // process. When the five seconds run out, the pid is returned without a failure.
    while (pidof(seen) != pid && std::chrono::steady_clock::now() < until)
        usleep(2000);
    return pid;
}

void end_process(pid_t pid) {
    // kill treats 0 as the caller's own process group and -1 as every process it may signal, so a
    // failed fork's -1 must not get through.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    // The mask drops the file type but keeps the setuid, setgid and sticky bits. A file with mode
    // 0000 gives the same 0 as a missing one.
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string file_mode(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link";
    char buf[8];
    snprintf(buf, sizeof(buf), "%04o", st.st_mode & 07777);
    return buf;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but empty lines inside count: "a\n\nb\n" gives "a", ""
    // and "b".
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line(const std::string &text, const std::string &line) {
    for (const std::string &l : lines_of(text))
        if (l == line) return true;
    return false;
}

void run_ok(const std::vector<std::string> &argv) {
    const run_result r = run_capture(argv);
    std::string command;
    for (const std::string &a : argv)
        command += a + " ";
    // A failed ASSERT returns from run_ok only; the calling test goes on.
    ASSERT_EQ(r.status, 0) << command << r.out << r.err;
}

bool wait_for(const std::function<bool()> &done, int timeout_ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look catches a condition met during the final sleep, and makes a timeout of 0 check
    // once.
    return done();
}

std::vector<std::string> calls_of(const std::string &program) {
    std::vector<std::string> calls;
    // The name must be the whole line or be followed by a space, so "iw" does not pick up
    // "iwconfig".
    for (const std::string &line : sandbox_trace())
        if (line == program || line.rfind(program + " ", 0) == 0) calls.push_back(line);
    return calls;
}

sys_overlay::sys_overlay(std::string dir,
                         const std::vector<std::pair<std::string, std::string>> &files)
    : dir_(std::move(dir)) {
    require_sandbox("sys_overlay");
    mounted_ = mount("qzsys", dir_.c_str(), "tmpfs", 0, "mode=0755") == 0;
    EXPECT_TRUE(mounted_) << "cannot mount a tmpfs on " << dir_;
    for (const auto &[path, content] : files) {
        // The content of a directory entry is not used. Files need no entry for their parents,
        // because write_text creates them.
        if (!path.empty() && path.back() == '/') {
            const run_result r = run_capture({"mkdir", "-p", dir_ + "/" + path});
            EXPECT_EQ(r.status, 0) << r.err;
        } else {
            write_text(dir_ + "/" + path, content);
        }
    }
}

sys_overlay::~sys_overlay() {
    // MNT_DETACH takes the mount away even while a process still has a file in it open. Without a
    // mount of its own, the object must not detach what was there before.
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
}
