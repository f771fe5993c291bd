// Running programs from argument vectors (fork/exec, no shell), and the two
// shell entries.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "platform/shutils.h"
#include "platform/unique_fd.h"

namespace {

// Keeps descriptors the child rearranges clear of 0-2, which a caller
// started with closed standard descriptors would otherwise hand out.
UniqueFd above_stdio(int fd) {
    if (fd < 0 || fd > STDERR_FILENO) return UniqueFd(fd);
    UniqueFd low(fd);
    return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

int exit_code(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int wait_child(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return exit_code(status);
}

void close_from(unsigned first, unsigned last) {
    if (first > last) return;
    if (syscall(SYS_close_range, first, last, 0) == 0) return;
    for (unsigned fd = first; fd <= last && fd < 65536; ++fd) // kernels without close_range
        close(static_cast<int>(fd));
}

// In the child: outputs, a clean signal mask, no inherited descriptors but
// 0-2 (and the exec-report pipe, which closes on exec). `in` and `err`
// default to none (inherit) and to `out`. Never returns.
[[noreturn]] void exec_child(char *const argv[], int out, int report, int in = -1, int err = -2) {
    if (err == -2) err = out;
    if (in >= 0) dup2(in, STDIN_FILENO);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    if (err >= 0) dup2(err, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    unsigned r = static_cast<unsigned>(report);
    close_from(3, r - 1);
    close_from(r + 1, ~0U);
    execvp(argv[0], argv);
    int error = errno;
    ssize_t ignored = write(report, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// ">/dev/null", ">FILE" or ">>FILE"; null or "" inherits. `ok` false on a
// form that cannot be honoured.
UniqueFd open_redirect(const char *redirect, bool &ok) {
    ok = true;
    if (!redirect || !*redirect) return UniqueFd();
    std::string_view r(redirect);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (r.starts_with(">>")) {
        r.remove_prefix(2);
        flags |= O_APPEND;
    } else if (r.starts_with(">")) {
        r.remove_prefix(1);
        flags |= O_TRUNC;
    } else {
        ok = false;
        return UniqueFd();
    }
    while (!r.empty() && r.front() == ' ')
        r.remove_prefix(1);
    // Never written through a link planted at the path.
    if (r != "/dev/null") flags |= O_NOFOLLOW;
    UniqueFd fd = above_stdio(open(std::string(r).c_str(), flags, 0644));
    ok = static_cast<bool>(fd);
    return fd;
}

// Blocks until the child has exec'ed (the pipe closes) or failed (it sends
// errno). True when the program runs.
bool exec_succeeded(UniqueFd &report) {
    int err = 0;
    ssize_t n;
    do {
        n = read(report.get(), &err, sizeof err);
    } while (n < 0 && errno == EINTR);
    report.reset();
    return n != static_cast<ssize_t>(sizeof err);
}

// Waits at most `timeout` seconds, then kills the child.
int wait_child_for(pid_t pid, int timeout) {
    using clock = std::chrono::steady_clock;
    auto deadline = clock::now() + std::chrono::seconds(timeout);
    UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    int status = 0;
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) return exit_code(status);
        if (w < 0 && errno != EINTR) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        if (pidfd) {
            struct pollfd p {
                pidfd.get(), POLLIN, 0
            };
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            struct timespec nap {
                0, 10 * 1000 * 1000
            };
            nanosleep(&nap, nullptr);
        }
    }
    kill(pid, SIGKILL);
    return wait_child(pid);
}

std::vector<char *> c_argv(const std::vector<std::string> &argv) {
    std::vector<char *> v;
    v.reserve(argv.size() + 1);
    for (const auto &a : argv)
        v.push_back(const_cast<char *>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

} // namespace

std::string command_line(const std::vector<std::string> &argv) {
    std::string line;
    for (const auto &a : argv) {
        if (!line.empty()) line += ' ';
        bool plain = !a.empty() && a.find_first_of(" \t\n'\"\\$`;&|<>()*?[]#~") == a.npos;
        line += plain ? a : shell_quote(a);
    }
    return line;
}

namespace {

std::string base_name(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == path.npos ? path : path.substr(slash + 1);
}

// A close-on-exec pipe: the child's end closes at a successful exec, so the
// parent learns from it whether the program runs. Also flushes our buffered
// output so the child does not repeat it.
bool open_report(UniqueFd &read_end, UniqueFd &write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read_end.reset(fds[0]);
    write_end = above_stdio(fds[1]);
    fflush(stdout);
    fflush(stderr);
    return static_cast<bool>(write_end);
}

} // namespace

int _evalpid(const std::vector<std::string> &argv, const char *redirect, int timeout, pid_t *pidp) {
    if (argv.empty() || argv[0].empty()) return -1;
    bool ok;
    UniqueFd out = open_redirect(redirect, ok);
    if (!ok) return -1;
    UniqueFd report, report_w;
    if (!open_report(report, report_w)) return -1;
    std::vector<char *> args = c_argv(argv);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) exec_child(args.data(), out.get(), report_w.get());
    report_w.reset();
    out.reset();
    bool ran = exec_succeeded(report);
    if (pidp) {
        *pidp = pid; // a failed exec leaves a child that has exited with 127
        return ran ? 0 : 127;
    }
    return timeout > 0 ? wait_child_for(pid, timeout) : wait_child(pid);
}

int eval_input(const std::vector<std::string> &argv, std::string_view input) {
    if (argv.empty() || argv[0].empty()) return -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd in_r = above_stdio(fds[0]), in_w = above_stdio(fds[1]);
    UniqueFd report, report_w;
    if (!in_r || !in_w || !open_report(report, report_w)) return -1;
    std::vector<char *> args = c_argv(argv);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) exec_child(args.data(), -1, report_w.get(), in_r.get());
    report_w.reset();
    in_r.reset();
    if (exec_succeeded(report)) {
        // A program that stops reading early must not end us with SIGPIPE.
        struct sigaction ignore {
        }, old{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        write_all(in_w.get(), input);
        sigaction(SIGPIPE, &old, nullptr);
    }
    in_w.reset();
    return wait_child(pid);
}

int _log_evalpid(const std::vector<std::string> &argv, const char *redirect, int timeout,
                 pid_t *pidp) {
    if (!argv.empty()) qz_loginfo(base_name(argv[0]).c_str(), "%s", command_line(argv).c_str());
    return _evalpid(argv, redirect, timeout, pidp);
}

int _log_evalpid_masked(const std::vector<std::string> &argv, size_t secret, const char *redirect,
                        int timeout, pid_t *pidp) {
    std::vector<std::string> shown = argv;
    if (secret < shown.size()) shown[secret] = "********";
    if (!shown.empty()) qz_loginfo(base_name(shown[0]).c_str(), "%s", command_line(shown).c_str());
    return _evalpid(argv, redirect, timeout, pidp);
}

// The daemon runs as a grandchild, so it is no child of the caller and leaves
// no zombie behind whether it forks itself or not.
int log_eval_argv(const std::vector<std::string> &argv) {
    if (argv.empty() || argv[0].empty()) return -1;
    qz_loginfo(base_name(argv[0]).c_str(), "%s", command_line(argv).c_str());
    UniqueFd report, report_w;
    if (!open_report(report, report_w)) return -1;
    std::vector<char *> args = c_argv(argv);
    pid_t mid = fork();
    if (mid < 0) return -1;
    if (mid == 0) {
        pid_t pid = fork();
        if (pid == 0) exec_child(args.data(), -1, report_w.get());
        _exit(pid < 0 ? 1 : 0);
    }
    report_w.reset();
    bool forked = wait_child(mid) == 0;
    bool ran = exec_succeeded(report);
    if (!forked) return -1;
    return ran ? 0 : 127;
}

std::string shell_quote(std::string_view value) {
    std::string q = "'";
    for (char c : value) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    q += '\'';
    return q;
}

int qz_system(const std::string &cmd) {
    return _evalpid({"/bin/sh", "-c", cmd}, nullptr, 0, nullptr);
}

int sysprintf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string cmd = vstrprintf(fmt, ap);
    va_end(ap);
    return qz_system(cmd);
}

int eval_capture(const std::vector<std::string> &argv, std::string &output, int timeout) {
    output.clear();
    if (argv.empty() || argv[0].empty()) return -1;
    bool ok;
    UniqueFd null_out = open_redirect(">/dev/null", ok);
    int fds[2];
    if (!ok || pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd read_end(fds[0]), write_end = above_stdio(fds[1]);
    UniqueFd report, report_w;
    if (!write_end || !open_report(report, report_w)) return -1;
    std::vector<char *> args = c_argv(argv);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) exec_child(args.data(), write_end.get(), report_w.get(), -1, null_out.get());
    report_w.reset();
    write_end.reset();
    null_out.reset();
    exec_succeeded(report);
    // Read until the program closes its output or the time is up; a program
    // that outlives that is killed by the wait.
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(timeout > 0 ? timeout : 10);
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0) break;
        struct pollfd p {
            read_end.get(), POLLIN, 0
        };
        int r = poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        ssize_t n = read(read_end.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    read_end.reset();
    auto left = std::chrono::duration_cast<std::chrono::seconds>(deadline - clock::now());
    return wait_child_for(pid, std::max<int>(1, static_cast<int>(left.count())));
}

int log_eval_pipe(const std::vector<std::string> &argv, const std::vector<std::string> &sink) {
    if (argv.empty() || argv[0].empty() || sink.empty() || sink[0].empty()) return -1;
    qz_loginfo(base_name(argv[0]).c_str(), "%s | %s", command_line(argv).c_str(),
               command_line(sink).c_str());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    UniqueFd read_end = above_stdio(fds[0]), write_end = above_stdio(fds[1]);
    UniqueFd report, report_w, sink_report, sink_report_w;
    if (!read_end || !write_end || !open_report(report, report_w) ||
        !open_report(sink_report, sink_report_w))
        return -1;
    std::vector<char *> args = c_argv(argv), sink_args = c_argv(sink);
    // Both run as grandchildren, as log_eval_argv's daemons do.
    pid_t mid = fork();
    if (mid < 0) return -1;
    if (mid == 0) {
        pid_t reader = fork();
        if (reader == 0) {
            report_w.reset();
            exec_child(sink_args.data(), -1, sink_report_w.get(), read_end.get(), -1);
        }
        pid_t writer = reader < 0 ? -1 : fork();
        if (writer == 0) {
            sink_report_w.reset();
            exec_child(args.data(), write_end.get(), report_w.get());
        }
        _exit(writer < 0 ? 1 : 0);
    }
    report_w.reset();
    sink_report_w.reset();
    read_end.reset();
    write_end.reset();
    bool forked = wait_child(mid) == 0;
    bool ran = exec_succeeded(report) && exec_succeeded(sink_report);
    if (!forked) return -1;
    return ran ? 0 : 127;
}
