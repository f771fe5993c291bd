// Operations whose subsystem is still to be written call not_built(__func__):
// it logs "<operation> is not built yet" and returns 0. Each call also leaves
// the operation's name in the section qz_pending at link time (no start-up
// code), so `service --pending` can list what is still a placeholder. Each
// file under framework/pending/ holds one subsystem's placeholders and is
// deleted when that subsystem lands; as every object of the core is linked, a
// placeholder left beside its real operation is a duplicate definition.
#pragma once

#include <string>
#include <vector>

int log_not_built(const char *operation); // returns 0

#define not_built(operation)                                                                       \
    ({                                                                                             \
        [[gnu::used, gnu::retain,                                                                  \
          gnu::section("qz_pending")]] static const char *const qz_pending_operation = operation;  \
        log_not_built(qz_pending_operation);                                                       \
    })

// The placeholders linked into this program, sorted by name.
std::vector<std::string> pending_operations();
