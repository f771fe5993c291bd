/*
 * Turns a command line of service name, operation and arguments into calls on the matching row of
 * a service table. dispatch_request handles --pending, usage and shutdown itself; for other
 * requests it finds the row and copies its operations into file-wide pointers, which
 * start_decision and call_start read and which must therefore be set first. Only a plain start may
 * be skipped, when the row's keys are unchanged, its process is alive and no force was asked for.
 * service_main wraps all this and turns an exception into a log line and status -1.
 */
#include "framework/dispatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "framework/pending.h"
#include "framework/services.h"
#include "platform/daemon.h"
#include "platform/nvram.h"
#include "platform/shutils.h"
#include "platform/steps.h"

namespace {

int force_flag = 0;

// The operations of the row being handled.
void (*cur_start)() = nullptr;
// Null when the row has no key list; it then starts on every request.
const char *(*cur_deps)() = nullptr;
const char *(*cur_proc)() = nullptr;
void (*cur_stop)() = nullptr;
void (*cur_restart)() = nullptr;

// The operations the dispatcher calls, each named in the step trace.
void call_start(const char *name) {
    qz_step(name, "start_");
    cur_start();
}
// The routine is passed in because shutdown_all stops many rows without setting the cur_ pointers.
void call_stop(const char *name, void (*stop)()) {
    qz_step(name, "stop_");
    stop();
}

void start_decision(const char *name) {
    // Without a key list there is nothing to decide, so neither the process check nor -f plays a
    // part.
    if (!cur_deps) {
        call_start(name);
        return;
    }
    const char *keys = cur_deps();
    qz_debug(2, "%s_deps exists, check nvram params %s\n", name, keys ? keys : "");
    int changed = nvram_states(keys ? keys : "");
    bool run = changed != 0;
    // Looked at only when the keys are unchanged: a daemon that has died is started again although
    // its settings are the same.
    if (!run && cur_proc) {
        qz_debug(2, "%s_proc exists, check process\n", name);
        const char *proc = cur_proc();
        if (pidof(proc ? proc : "") == -1) {
            qz_debug(2, "process died or is not existing, trigger restart\n");
            run = true;
        }
    }
    if (!run && force_flag) run = true;
    if (!run) return;
    qz_step(name, "start_");
    // The snapshot is taken over the same key list that the decision above compared.
    if (keys)
        start_with_snapshot(keys, cur_start);
    else
        cur_start();
}

// Services stopped after every other one, in this order.
constexpr const char *network_base[] = {"wan",      "vlantagging", "bridgesif",
                                        "bridging", "syslog",      "lan"};

bool is_network_base(const char *name) {
    for (const char *n : network_base)
        if (strcmp(n, name) == 0) return true;
    return false;
}

// Two passes: first the other services in table order, then the network base in the order of its
// own array, so "lan" goes last wherever its row stands. Base names without a row or a stop are
// passed over.
void shutdown_all(std::span<const service_entry> table) {
    for (const service_entry &e : table)
        if (e.stop && !is_network_base(e.name)) call_stop(e.name, e.stop);
    for (const char *n : network_base) {
        const service_entry *e = find_service(table, n);
        if (e && e->stop) call_stop(e->name, e->stop);
    }
}

int run_main(const service_entry &e, int argc, char **argv) {
    // The routine sees itself called as a program of its own name: entry 0 is
    // the service name, then its own arguments, then a null entry.
    std::vector<char *> vec(argc, nullptr);
    // For "service x main -p 80" argc is 5: the vector becomes "x", "-p", "80", null, null, and
    // the routine gets a count of 3. The word "main" is dropped.
    vec[0] = argv[1];
    for (int i = 3; i < argc; i++)
        vec[i - 2] = argv[i];
    qz_step(e.name, "", "_main");
    return e.main(argc - 2, vec.data());
}

} // namespace

// The first row of that name wins. The result points into the table, so it is valid only as long
// as the table is.
const service_entry *find_service(std::span<const service_entry> table, const char *name) {
    for (const service_entry &e : table)
        if (strcmp(e.name, name) == 0) return &e;
    return nullptr;
}

const service_entry *find_service(const char *name) {
    return find_service(service_table, name);
}

void print_service_line(const char *name, const char *flags) {
    // With tab stops every 8 columns the flags start at column 32 for names of up to 23
    // characters: the leading tab takes 8, and shorter names need more tabs to get there.
    size_t n = strlen(name);
    if (n > 15)
        printf("\t%s\t%s\n", name, flags);
    else if (n >= 8)
        printf("\t%s\t\t%s\n", name, flags);
    else
        printf("\t%s\t\t\t%s\n", name, flags);
}

void print_usage(const char *program) {
    print_usage(service_table, program);
}

void print_usage(std::span<const service_entry> table, const char *program) {
    printf("%s servicename start|stop|restart|shutdown|main args... [-f]\n", program);
    fputs("commands:\n"
          "start    : starts a registered service\n"
          "stop     : stops a registered service\n"
          "restart  : stops a registered service\n"
          "shutdown : shutdown all service\n\n"
          "options:\n"
          "-f : force start of service, no matter if neccessary\n"
          "List of services:\n",
          stdout);
    for (const service_entry &e : table) {
        // Rows with only a main routine appear in the second list instead.
        if (!e.start && !e.stop) continue;
        char flags[128];
        // qz_strncat appends to what is there, so the buffer must begin as an empty string. The
        // longest combination takes 36 characters.
        flags[0] = '\0';
        if (e.start) qz_strncat(flags, sizeof(flags), "[start] ");
        if (e.stop) qz_strncat(flags, sizeof(flags), "[stop] ");
        if (e.start && e.stop)
            qz_strncat(flags, sizeof(flags),
                       e.restart ? "[restart] (native) " : "[restart] (emulated) ");
        else if (e.restart)
            qz_strncat(flags, sizeof(flags), "[restart] (native) ");
        print_service_line(e.name, flags);
    }
    fputs("\nList of main routines:\n", stdout);
    for (const service_entry &e : table)
        if (e.main) print_service_line(e.name, "[main]");
}

int dispatch_request(std::span<const service_entry> table, int argc, char **argv) {
    // Not a service name: names have no dashes.
    if (argc == 2 && strcmp(argv[1], "--pending") == 0) {
        for (const std::string &op : pending_operations())
            printf("%s\n", op.c_str());
        return 0;
    }
    // Past this test there are at least three entries or the word is "shutdown", so argv[2] can be
    // read below.
    if (argc < 2 || (argc == 2 && strcmp(argv[1], "shutdown") != 0)) {
        print_usage(table, argv[0]);
        return -1;
    }
    qz_debug(2, "call service for %s\n", argv[1]);
    // Recognised only directly after the operation, and read only by start_decision.
    force_flag = argc >= 4 && strcmp(argv[3], "-f") == 0;
    airbag_setpostinfo(argv[1]);
    if (strcmp(argv[1], "shutdown") == 0) {
        shutdown_all(table);
        return 0;
    }
    const char *name = argv[1];
    const char *op = argv[2];
    const service_entry *e = find_service(table, name);
    if (!e) {
        qz_debug(2, "function %s_%s not found\n", op, name);
        fprintf(stderr, "method %s not found\n", name);
        return -1;
    }
    // Set before any operation runs; a null pointer makes the matching test below fail, and the
    // request ends in the "not found" message and -1.
    cur_start = e->start;
    cur_deps = e->deps;
    cur_proc = e->proc;
    cur_stop = e->stop;
    cur_restart = e->restart;
    if (strcmp(op, "start") == 0 && cur_start) {
        qz_debug(2, "call start for %s\n", name);
        // Status 0 also covers a start that was judged unnecessary.
        start_decision(name);
        return 0;
    }
    if (strcmp(op, "stop") == 0 && cur_stop) {
        qz_debug(2, "call stop for %s\n", name);
        call_stop(name, cur_stop);
        return 0;
    }
    // A row's own restart takes precedence. The emulated one uses call_start, not start_decision,
    // since unchanged keys could otherwise leave the service stopped.
    if (strcmp(op, "restart") == 0 && (cur_restart || (cur_start && cur_stop))) {
        qz_debug(2, "call restart for %s\n", name);
        if (cur_restart) {
            qz_step(name, "restart_");
            cur_restart();
        } else {
            call_stop(name, cur_stop);
            call_start(name);
        }
        return 0;
    }
    if (strcmp(op, "main") == 0 && e->main) {
        qz_debug(2, "call main for %s\n", name);
        // The routine's own return value becomes the status.
        return run_main(*e, argc, argv);
    }
    qz_debug(2, "function %s_%s not found\n", op, name);
    return -1;
}

int service_main(int argc, char **argv, char **envp) {
    airbag_init(argc, argv, envp);
    // Operations are written not to throw; this is the last line of defence so
    // that a request always ends with a status and a log line.
    try {
        return dispatch_request(service_table, argc, argv);
    } catch (const std::exception &ex) {
        qz_loginfo("service", "%s: %s", argc > 1 ? argv[1] : "service", ex.what());
    } catch (...) {
        qz_loginfo("service", "%s: unexpected failure", argc > 1 ? argv[1] : "service");
    }
    // Reached only after an exception was caught and logged.
    return -1;
}
