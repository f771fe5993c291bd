// startservice_f NAME: `startservice NAME -f`.
#include <cstdio>

#include "platform/cmd/run_service.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        printf("usage: %s NAME\n", argv[0]);
        return 2;
    }
    return run_service(argv[1], "start", true);
}
