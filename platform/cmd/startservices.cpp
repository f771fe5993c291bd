// startservices: starts the ordinary service set, one dispatcher process per
// service, each with its start decision.
#include "platform/cmd/ordinary_services.h"
#include "platform/cmd/run_service.h"

int main() {
    for (const char *name : ordinary_services)
        run_service(name, "start", false);
    return 0;
}
