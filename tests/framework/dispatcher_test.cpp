// The dispatcher against a table of recording rows: the start decision, restarts,
// main's argument vector, shutdown order, and the command-line texts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/services.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "support/sandbox.h"

namespace {

// Drives dispatch_request with small tables whose functions only record that they ran, so the
// chosen operation shows without touching a real service. dispatch turns a word list into an
// argument vector and empties calls first, so each expectation sees the latest request alone. A
// gated start also depends on two things outside the tables, the nvram snapshot kept by
// nvram_states and a live process named qzdaemon, and the tests arrange both before the request.
std::vector<std::string> calls;

void rec_start() {
    calls.push_back("start");
}
void rec_stop() {
    calls.push_back("stop");
}
void rec_restart() {
    calls.push_back("restart");
}
// The tests pass this same string to nvram_states and nvram_delstates, so that they work on the
// snapshot the dispatcher consults.
const char *rec_deps() {
    return "qz_test_a qz_test_b";
}
const char *rec_proc() {
    return "qzdaemon";
}

int main_argc = -1;
std::vector<std::string> main_args;
bool main_null_ended = false;
// Reads argv[argc], so the caller must supply that slot. The 42 is unlike the dispatcher's own 0
// and -1 and shows that main's result is passed through.
int rec_main(int argc, char **argv) {
    main_argc = argc;
    main_args.assign(argv, argv + argc);
    main_null_ended = argv[argc] == nullptr;
    return 42;
}

// Stops recorded by name, for the shutdown order.
#define STOPPER(n)                                                                                 \
    void stop_##n() {                                                                              \
        calls.push_back(#n);                                                                       \
    }
STOPPER(alpha)
STOPPER(lan)
STOPPER(wan)
STOPPER(syslog)
STOPPER(bridging)
STOPPER(bridgesif)
STOPPER(vlantagging)
STOPPER(omega)

const service_entry test_table[] = {
    {"plain", rec_start, nullptr, nullptr, rec_stop, nullptr, nullptr},
    {"gated", rec_start, rec_deps, rec_proc, rec_stop, nullptr, nullptr},
    {"gated_noproc", rec_start, rec_deps, nullptr, rec_stop, nullptr, nullptr},
    {"native", rec_start, nullptr, nullptr, rec_stop, nullptr, rec_restart},
    {"startonly", rec_start, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ipfmt", nullptr, nullptr, nullptr, nullptr, rec_main, nullptr},
};

// The columns are name, start, deps, proc, stop, main and restart. The network base rows are mixed
// among the others in an order different from the expected one, so plain table order would fail,
// and nostop checks that a row without a stop function is skipped.
const service_entry shutdown_table[] = {
    {"lan", nullptr, nullptr, nullptr, stop_lan, nullptr, nullptr},
    {"alpha", nullptr, nullptr, nullptr, stop_alpha, nullptr, nullptr},
    {"syslog", nullptr, nullptr, nullptr, stop_syslog, nullptr, nullptr},
    {"bridging", nullptr, nullptr, nullptr, stop_bridging, nullptr, nullptr},
    {"wan", nullptr, nullptr, nullptr, stop_wan, nullptr, nullptr},
    {"bridgesif", nullptr, nullptr, nullptr, stop_bridgesif, nullptr, nullptr},
    {"vlantagging", nullptr, nullptr, nullptr, stop_vlantagging, nullptr, nullptr},
    {"nostop", rec_start, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"omega", nullptr, nullptr, nullptr, stop_omega, nullptr, nullptr},
};

// Takes args by value because argv points into its strings, which must stay writable and in place
// during the call. The program name is therefore inserted before any pointer is collected. The
// closing null is not counted in argc.
int dispatch(std::span<const service_entry> table, std::vector<std::string> args) {
    args.insert(args.begin(), "service");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    calls.clear();
    return dispatch_request(table, static_cast<int>(args.size()), argv.data());
}

} // namespace

TEST(StartDecision, Table) {
    struct row {
        const char *what;
        const char *service;
        bool change_deps;  // change a dependency key before the request
        bool running;      // a qzdaemon process runs
        const char *third; // the argument after the operation word
        bool started;
    };
    const row rows[] = {
        {"no deps: always started", "plain", false, false, nullptr, true},
        {"deps changed", "gated", true, true, nullptr, true},
        {"unchanged, process died", "gated", false, false, nullptr, true},
        {"unchanged, running", "gated", false, true, nullptr, false},
        {"unchanged, running, forced", "gated", false, true, "-f", true},
        {"unchanged, running, -f not third", "gated", false, true, "foo", false},
        {"no proc, unchanged", "gated_noproc", false, false, nullptr, false},
        {"no proc, unchanged, forced", "gated_noproc", false, false, "-f", true},
        {"no proc, changed", "gated_noproc", true, false, nullptr, true},
    };
    // Counting up gives qz_test_b a value it has not had in this loop, so a row that asks for a
    // change really makes one.
    int serial = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // Record a snapshot first so "unchanged" means unchanged.
        nvram_set("qz_test_a", "1");
        // nvram_states compares the keys with the snapshot and renews it in the same call. Only
        // the renewal matters here, so the result is dropped.
        nvram_states("qz_test_a qz_test_b");
        if (r.change_deps) nvram_seti("qz_test_b", ++serial);
        pid_t pid = r.running ? start_named_process("qzdaemon") : -1;
        std::vector<std::string> args{r.service, "start"};
        if (r.third) args.emplace_back(r.third);
        // Builds "gated start foo -f": the force flag is present but one place too late, and must
        // not count.
        if (r.third && std::string(r.third) == "foo") args.emplace_back("-f");
        // A start that is skipped as unnecessary also returns 0, so only calls tells the two
        // outcomes apart.
        EXPECT_EQ(dispatch(test_table, args), 0);
        EXPECT_EQ(calls,
                  r.started ? std::vector<std::string>{"start"} : std::vector<std::string>{});
        // The process must be gone before the next row, since "unchanged, process died" follows a
        // row that has it running.
        if (pid > 0) end_process(pid);
        // After a start the snapshot equals the settings: the next request is a no-op
        // unless the process check fires.
        if (r.started && std::string(r.service) != "plain") {
            EXPECT_EQ(nvram_states("qz_test_a qz_test_b"), 0);
        }
    }
}

TEST(StartDecision, FirstStartWithoutSnapshotRuns) {
    nvram_delstates("qz_test_a qz_test_b");
    // With the daemon running, the process check gives no reason to start, so the missing snapshot
    // alone must cause it.
    pid_t pid = start_named_process("qzdaemon");
    EXPECT_EQ(dispatch(test_table, {"gated", "start"}), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"start"});
    // The first start has recorded a snapshot and the daemon still runs, so the same request now
    // does nothing.
    EXPECT_EQ(dispatch(test_table, {"gated", "start"}), 0);
    EXPECT_TRUE(calls.empty());
    end_process(pid);
}

TEST(Dispatcher, Restarts) {
    EXPECT_EQ(dispatch(test_table, {"plain", "restart"}), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "start"}));
    // Emulated restarts are not gated, even when nothing changed and it runs.
    nvram_states("qz_test_a qz_test_b");
    pid_t pid = start_named_process("qzdaemon");
    EXPECT_EQ(dispatch(test_table, {"gated", "restart"}), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"stop", "start"}));
    end_process(pid);
    EXPECT_EQ(dispatch(test_table, {"native", "restart"}), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"restart"});
    // Without a restart function of its own, a service needs both stop and start to be restarted.
    // This row has no stop, so the request is refused and start is not run either.
    EXPECT_EQ(dispatch(test_table, {"startonly", "restart"}), -1);
    EXPECT_TRUE(calls.empty());
}

TEST(Dispatcher, UnknownOperationsAndServices) {
    EXPECT_EQ(dispatch(test_table, {"startonly", "stop"}), -1);
    EXPECT_EQ(dispatch(test_table, {"plain", "main"}), -1);
    EXPECT_EQ(dispatch(test_table, {"plain", "reload"}), -1);
    EXPECT_EQ(dispatch(test_table, {"nosuch", "start"}), -1);
    EXPECT_EQ(dispatch(test_table, {"Plain", "start"}), -1); // case-sensitive
    EXPECT_TRUE(calls.empty());
}

TEST(Dispatcher, MainGetsItsNameAndArguments) {
    EXPECT_EQ(dispatch(test_table, {"ipfmt", "main", "a", "b"}), 42);
    // Of "service ipfmt main a b" the program name and the operation word are dropped, and the
    // service name becomes argv[0], which leaves three entries.
    EXPECT_EQ(main_argc, 3);
    EXPECT_EQ(main_args, (std::vector<std::string>{"ipfmt", "a", "b"}));
    EXPECT_TRUE(main_null_ended);
    EXPECT_EQ(dispatch(test_table, {"ipfmt", "main"}), 42);
    EXPECT_EQ(main_argc, 1);
    EXPECT_TRUE(main_null_ended);
}

TEST(Dispatcher, ShutdownStopsNetworkBaseLast) {
    EXPECT_EQ(dispatch(shutdown_table, {"shutdown", "ignored", "words"}), 0);
    // alpha and omega come first, in table order; the base services follow in their fixed order
    // although lan is the first row of the table. The extra words after shutdown have no effect.
    EXPECT_EQ(calls, (std::vector<std::string>{"alpha", "omega", "wan", "vlantagging", "bridgesif",
                                               "bridging", "syslog", "lan"}));
}
