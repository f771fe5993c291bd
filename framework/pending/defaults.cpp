/*
 * Logs three defaults operations without touching a setting. The names are string literals, so
 * renaming a function means changing its text too.
 */
#include "framework/pending.h"
#include "framework/services.h"

void start_defaults() { not_built("start_defaults"); }
void start_nvram() { not_built("start_nvram"); }
void start_restore_defaults() { not_built("start_restore_defaults"); }
