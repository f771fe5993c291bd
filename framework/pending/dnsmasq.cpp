// Placeholders for routines the DNS server calls that other subsystems are
// still building; each goes when its own file lands.
#include <string>

#include "boot/boot.h"
#include "framework/pending.h"
#include "platform/utils.h"

std::string getWET() {
    not_built("getWET");
    return "";
}
void build_hosts_file() {
    not_built("build_hosts_file");
}
void append_host_entry(const char *, const char *, bool) {
    not_built("append_host_entry");
}
