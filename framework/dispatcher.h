// The command-line dispatcher: `service <name> start|stop|restart|main [args] [-f]`
// and `service shutdown`.
#pragma once

#include <span>

struct service_entry;

// The whole request; the result is the process's exit status (-1 shows as 255).
int service_main(int argc, char **argv, char **envp);

// The request against a given table (the registry, or a test's own table).
int dispatch_request(std::span<const service_entry> table, int argc, char **argv);

// Exact, case-sensitive lookup in table order; null when unknown.
const service_entry *find_service(const char *name);
const service_entry *find_service(std::span<const service_entry> table, const char *name);

// Writes the usage text and the service listing to standard output.
void print_usage(const char *program);
void print_usage(std::span<const service_entry> table, const char *program);
// One listing line: the name and its flags, by the column rule.
void print_service_line(const char *name, const char *flags);
