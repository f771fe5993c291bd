// stopservice NAME [-f]: runs `service NAME stop [-f]` in a new process and waits.
#include "platform/cmd/commands.h"

#include <cstdio>
#include <cstring>

#include "platform/cmd/run_service.h"

int stopservice_main(int argc, char **argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && strcmp(argv[2], "-f") != 0)) {
        printf("usage: %s NAME [-f]\n", argv[0]);
        return 2;
    }
    return run_service(argv[1], "stop", argc == 3);
}
