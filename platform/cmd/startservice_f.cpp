// startservice_f NAME: `startservice NAME -f`.
#include "platform/cmd/commands.h"

#include <cstdio>

#include "platform/cmd/run_service.h"

// Accepts exactly one name and returns the forced start's status, or 2 after a usage message.
int startservice_f_main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: %s NAME\n", argv[0]);
        return 2;
    }
    return run_service(argv[1], "start", true);
}
