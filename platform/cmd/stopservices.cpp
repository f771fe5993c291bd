// stopservices: stops the ordinary service set, last started first.
#include "platform/cmd/commands.h"

#include <iterator>

#include "platform/cmd/ordinary_services.h"
#include "platform/cmd/run_service.h"

int stopservices_main(int, char **) {
    for (auto it = std::rbegin(ordinary_services); it != std::rend(ordinary_services); ++it)
        run_service(*it, "stop", false);
    return 0;
}
