// The one program of the release: /sbin/service, and under the names of its
// links the platform commands (/sbin/nvram, /sbin/init, ...) and the hooks
// (/sbin/rc, /tmp/dhcpc, /tmp/ppp/ip-up, ...). The base name of argv[0]
// chooses; any other name is the dispatcher.
#include <cstring>
#include <string>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/services.h"
#include "platform/cmd/commands.h"

namespace {

struct command {
    const char *name;
    int (*main)(int argc, char **argv);
};
constexpr command commands[] = {
    {"init", init_main},
    {"lease_update", lease_update_main},
    {"nvram", nvram_main},
    {"startservice", startservice_main},
    {"startservice_f", startservice_f_main},
    {"startservices", startservices_main},
    {"stopservice", stopservice_main},
    {"stopservices", stopservices_main},
};

// Hook names that differ from their service's name.
struct hook_alias {
    const char *hook;
    const char *service;
};
constexpr hook_alias hook_aliases[] = {{"ip-up", "ipup"}, {"ip-down", "ipdown"}};

// The service whose main a hook link runs, null for the dispatcher itself.
const char *hook_service(const char *base) {
    if (strcmp(base, "service") == 0 || strcmp(base, "rc") == 0) return nullptr;
    for (const hook_alias &a : hook_aliases)
        if (strcmp(a.hook, base) == 0) return a.service;
    const service_entry *e = find_service(base);
    return e && e->main ? e->name : nullptr;
}

} // namespace

int main(int argc, char **argv, char **envp) {
    const char *base = argc > 0 ? strrchr(argv[0], '/') : nullptr;
    base = base ? base + 1 : (argc > 0 ? argv[0] : "service");
    for (const command &c : commands)
        if (strcmp(c.name, base) == 0) return c.main(argc, argv);
    const char *hook = hook_service(base);
    if (!hook) return service_main(argc, argv, envp);
    // A hook runs its service's main with its arguments, as
    // `service <name> main ...` would.
    std::vector<char *> args;
    args.push_back(argv[0]);
    args.push_back(const_cast<char *>(hook));
    args.push_back(const_cast<char *>("main"));
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return service_main(static_cast<int>(args.size()) - 1, args.data(), envp);
}
