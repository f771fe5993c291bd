// The step trace: with QZ_TRACE naming a file (the sandbox sets it to the
// stand-ins' trace), each operation the dispatcher calls and each step of a
// fixed-order sequence appends "step <name>" to it, so tests see the order of
// everything a request reached. Unset, nothing is written.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

// Appends "step <prefix><name><suffix>".
void qz_step(std::string_view name, std::string_view prefix = {}, std::string_view suffix = {});

// One step of a fixed-order sequence. The runner names the step to the crash
// recorder and the trace, then calls it; so a step is recorded whether its
// operation is written yet or still a placeholder.
struct step {
    const char *name;
    void (*op)();
};
void run_step(const char *name, void (*op)());
void run_steps(const step *steps, std::size_t count);
template <std::size_t N> void run_steps(const step (&steps)[N]) {
    run_steps(steps, N);
}

// A step that takes arguments: named to the crash recorder and the trace,
// then called with them.
void name_step(const char *name);
template <typename F, typename... Args>
decltype(auto) step_call(const char *name, F f, Args &&...args) {
    name_step(name);
    return f(std::forward<Args>(args)...);
}
