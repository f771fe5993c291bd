/*
 * Logs each call and launches nothing; restart_chilli in small_ops.cpp also ends in start_chilli
 * here.
 */
#include "services/chilli.h"
#include "framework/pending.h"

void start_chilli() {
    not_built(__func__);
}
void stop_chilli() {
    not_built(__func__);
}
