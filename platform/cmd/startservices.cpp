// startservices: starts the ordinary service set, one dispatcher process per
// service, each with its start decision.
#include "platform/cmd/commands.h"

#include "platform/cmd/ordinary_services.h"
#include "platform/cmd/run_service.h"

int startservices_main(int, char **) {
    for (const char *name : ordinary_services)
        run_service(name, "start", false);
    return 0;
}
