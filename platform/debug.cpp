// Debug traces, written only when the setting console_debug is 1. The
// dispatcher traces every request, so the setting is read once per process.
#include <cstdarg>
#include <syslog.h>

#include "platform/nvram.h"
#include "platform/shutils.h"

void qz_debug(int level, const char *fmt, ...) {
    (void)level; // one switch for all levels
    static const bool enabled = nvram_matchi("console_debug", 1);
    if (!enabled) return;
    va_list ap;
    va_start(ap, fmt);
    qz_log("service", LOG_DEBUG, fmt, ap);
    va_end(ap);
}
