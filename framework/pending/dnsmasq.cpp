// Placeholders for routines the DNS server calls that other subsystems are
// still building; each goes when its own file lands.
#include "boot/boot.h"
#include "framework/pending.h"

void append_host_entry(const char *, const char *, bool) {
    not_built("append_host_entry");
}
