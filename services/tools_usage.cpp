/*
 * Gives the tools one shared way to report wrong arguments.
 */
#include <cstdio>

#include "services/tools.h"

int tool_usage(const char *tool, const char *arguments) {
    fprintf(stderr, "%s %s\n", tool, arguments);
    return 1;
}
