// The crash recorder. A fatal signal writes the step being handled (the last
// airbag_setpostinfo text) and a backtrace to /tmp/airbag.log and a line to
// the system log, then ends the process with that signal. Everything the
// handler needs is prepared by airbag_init: the handler formats into its own
// stack and uses only write(2), open(2), socket(2), sendto(2) and the
// pre-loaded backtrace functions. Its set-up is a few system calls, as every
// request pays for it.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/shutils.h"

#if defined(__SANITIZE_ADDRESS__)
#define QZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QZ_ASAN 1
#endif
#endif

namespace {

constexpr const char *crash_file = "/tmp/airbag.log";
constexpr size_t info_max = 128;   // longer step texts are cut in the report
constexpr size_t program_max = 32; // as is the program name
constexpr int frames_max = 64;
constexpr size_t altstack_size = 64 * 1024;

// Under AddressSanitizer its own reports of memory faults are worth more than
// ours, so we keep out of SIGSEGV, SIGBUS and SIGFPE there.
#ifdef QZ_ASAN
constexpr int fatal_signals[] = {SIGILL, SIGABRT};
#else
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
#endif

char postinfo[info_max];
char program[program_max] = "service";
struct sockaddr_un log_addr;
// Zero pages until a crash touches them: no mapping to make at start-up.
alignas(16) char altstack[altstack_size];

// A line assembled without allocating.
struct Line {
    char data[512];
    size_t len = 0;

    void add(const char *s, size_t max = sizeof data) {
        for (size_t i = 0; i < max && s[i] && len < sizeof data - 1; ++i)
            data[len++] = s[i];
    }
    void add_num(unsigned long n, unsigned base = 10) {
        char digits[24];
        size_t i = 0;
        do {
            digits[i++] = "0123456789abcdef"[n % base];
            n /= base;
        } while (n && i < sizeof digits);
        while (i && len < sizeof data - 1)
            data[len++] = digits[--i];
    }
};

const char *signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

void on_fatal(int sig, siginfo_t *info, void *) {
    int saved = errno;
    Line msg;
    msg.add("crashed by signal ");
    msg.add_num(static_cast<unsigned long>(sig));
    msg.add(" (");
    msg.add(signal_name(sig));
    msg.add(")");
    if (sig != SIGABRT && info && info->si_code > 0) { // a fault, not a kill or raise
        msg.add(" at 0x");
        msg.add_num(reinterpret_cast<unsigned long>(info->si_addr), 16);
    }
    msg.add(" while handling \"");
    msg.add(postinfo, sizeof postinfo);
    msg.add("\"");

    int fd = open(crash_file, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Line head;
        head.add(program);
        head.add("[");
        head.add_num(static_cast<unsigned long>(getpid()));
        head.add("]: ");
        write_all(fd, std::string_view(head.data, head.len));
        write_all(fd, std::string_view(msg.data, msg.len));
        write_all(fd, "\n");
        void *frames[frames_max];
        int n = backtrace(frames, frames_max);
        backtrace_symbols_fd(frames, n, fd);
        write_all(fd, "\n");
        close(fd);
    }

    int log_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (log_socket >= 0) {
        Line rec; // <priority>tag[pid]: text, as syslog(3) sends it
        rec.add("<");
        rec.add_num(LOG_MAKEPRI(LOG_USER, LOG_CRIT));
        rec.add(">");
        rec.add(program);
        rec.add("[");
        rec.add_num(static_cast<unsigned long>(getpid()));
        rec.add("]: ");
        rec.add(msg.data, msg.len);
        rec.add(", backtrace in ");
        rec.add(crash_file);
        sendto(log_socket, rec.data, rec.len, MSG_DONTWAIT,
               reinterpret_cast<const struct sockaddr *>(&log_addr), sizeof log_addr);
        close(log_socket);
    }

    // SA_RESETHAND has restored the default action; the signal stays blocked
    // until the handler returns, and then ends the process.
    errno = saved;
    raise(sig);
}

} // namespace

void airbag_init(int argc, char **argv, char **envp) {
    (void)envp;
    static bool done = false;
    if (done) return;
    done = true;

    if (argc > 0 && argv && argv[0]) {
        const char *base = strrchr(argv[0], '/');
        base = base ? base + 1 : argv[0];
        if (*base) qz_snprintf(program, sizeof program, "%s", base);
    }

#ifndef QZ_STATIC_UNWIND
    // backtrace() loads its unwinder on first use, which allocates: do it now.
    // (The static program has it linked in, and its lookups allocate nothing:
    // see static_unwind.cpp.)
    void *warm[1];
    backtrace(warm, 1);
#endif

    log_addr.sun_family = AF_UNIX;
    qz_snprintf(log_addr.sun_path, sizeof log_addr.sun_path, "%s", "/dev/log");

    // An own stack, so that a stack overflow can still be reported.
    stack_t ss{};
    ss.ss_sp = altstack;
    ss.ss_size = altstack_size;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = on_fatal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : fatal_signals)
        sigaction(sig, &sa, nullptr);
}

void airbag_setpostinfo(const char *text) {
    qz_snprintf(postinfo, sizeof postinfo, "%s", text ? text : "");
}
