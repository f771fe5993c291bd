// Entry of /sbin/service. Invoked under another name (a hook link such as
// /tmp/dhcpc or /tmp/ppp/ip-up pointing at /sbin/rc), it runs that service's
// main with its arguments, as `service <name> main ...` would.
#include <cstring>
#include <string>
#include <vector>

#include "framework/dispatcher.h"
#include "framework/services.h"

namespace {

// Hook names that differ from their service's name.
struct hook_alias {
    const char *hook;
    const char *service;
};
constexpr hook_alias hook_aliases[] = {{"ip-up", "ipup"}, {"ip-down", "ipdown"}};

const char *hook_service(const char *argv0) {
    const char *base = strrchr(argv0, '/');
    base = base ? base + 1 : argv0;
    if (strcmp(base, "service") == 0 || strcmp(base, "rc") == 0) return nullptr;
    for (const hook_alias &a : hook_aliases)
        if (strcmp(a.hook, base) == 0) return a.service;
    const service_entry *e = find_service(base);
    return e && e->main ? e->name : nullptr;
}

} // namespace

int main(int argc, char **argv, char **envp) {
    const char *hook = argc > 0 ? hook_service(argv[0]) : nullptr;
    if (!hook) return service_main(argc, argv, envp);
    std::vector<char *> args;
    args.push_back(argv[0]);
    args.push_back(const_cast<char *>(hook));
    args.push_back(const_cast<char *>("main"));
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    return service_main(static_cast<int>(args.size()) - 1, args.data(), envp);
}
