// Makes the process fail on purpose, to try the crash recorder.
#include <cstdlib>

#include "platform/shutils.h"
#include "services/tools.h"

void start_crashtest() {
    qz_loginfo("crashtest", "aborting on request");
    std::abort();
}
