/*
 * Logs boot orchestration steps and returns at once, so start_modules_wait waits for nothing and
 * no boot failure count is read or cleared.
 */
#include "framework/pending.h"
#include "framework/services.h"

void start_check_bootfails() { not_built("start_check_bootfails"); }
void start_init_start() { not_built("start_init_start"); }
void start_init_stop() { not_built("start_init_stop"); }
void start_modules_wait() { not_built("start_modules_wait"); }
void start_post_sysinit() { not_built("start_post_sysinit"); }
void start_reset_bootfails() { not_built("start_reset_bootfails"); }
