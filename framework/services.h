// The service registry: one row per service, in the fixed order the usage
// listing and the shutdown walk follow, generated from framework/services.def.
// Only the framework includes this header: a subsystem calls another one's
// operations through that subsystem's own header.
#pragma once

#include <cstddef>

struct service_entry {
    const char *name;
    void (*start)();
    const char *(*deps)();
    const char *(*proc)();
    void (*stop)();
    int (*main)(int argc, char **argv);
    void (*restart)();
};

// ---- Row expansion -------------------------------------------------------------
// An operation column is its own word or "no"; a text column is none,
// keys("...") or proc("..."). QZ_TEXT_FIELD splits a text column into its
// text and whether it is present, then hands both to QZ_TEXT_<presence>_<what>.
#define QZ_OP_DECL_no(n)
#define QZ_OP_DECL_start(n) void start_##n();
#define QZ_OP_DECL_stop(n) void stop_##n();
#define QZ_OP_DECL_restart(n) void restart_##n();
#define QZ_OP_DECL_main(n) int n##_main(int argc, char **argv);

#define QZ_OP_PTR_no(n) nullptr
#define QZ_OP_PTR_start(n) start_##n
#define QZ_OP_PTR_stop(n) stop_##n
#define QZ_OP_PTR_restart(n) restart_##n
#define QZ_OP_PTR_main(n) n##_main

#define QZ_TEXT_none nullptr, ABSENT
#define QZ_TEXT_keys(text) text, PRESENT
#define QZ_TEXT_proc(text) text, PRESENT
#define QZ_TEXT_FIELD(spec, n, field, what) QZ_TEXT_FIELD_(QZ_TEXT_##spec, n, field, what)
#define QZ_TEXT_FIELD_(...) QZ_TEXT_FIELD__(__VA_ARGS__)
#define QZ_TEXT_FIELD__(text, presence, n, field, what) QZ_TEXT_##presence##_##what(n, field, text)

#define QZ_TEXT_ABSENT_DECL(n, field, text)
#define QZ_TEXT_PRESENT_DECL(n, field, text) const char *n##_##field();
#define QZ_TEXT_ABSENT_PTR(n, field, text) nullptr
#define QZ_TEXT_PRESENT_PTR(n, field, text) n##_##field

// ---- Declarations of every operation ---------------------------------------------
#define QZ_SERVICE(n, start_col, stop_col, restart_col, main_col, deps_col, proc_col)              \
    QZ_OP_DECL_##start_col(n) QZ_OP_DECL_##stop_col(n) QZ_OP_DECL_##restart_col(n)                 \
        QZ_OP_DECL_##main_col(n) QZ_TEXT_FIELD(deps_col, n, deps, DECL)                            \
            QZ_TEXT_FIELD(proc_col, n, proc, DECL)
#include "framework/services.def"
#undef QZ_SERVICE

#define QZ_SERVICE(...) +1
constexpr std::size_t service_count = 0
#include "framework/services.def"
    ;
#undef QZ_SERVICE

extern const service_entry service_table[service_count];
