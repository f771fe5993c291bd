#include "framework/pending.h"

#include "platform/shutils.h"

int not_built(const char *operation) {
    qz_loginfo("service", "%s is not built yet", operation);
    return 0;
}
