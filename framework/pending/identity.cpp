/*
 * Logs the host name, account and hosts file operations and writes no file. setpasswd_main in
 * small_ops.cpp arrives here through start_mkfiles.
 */
#include "boot/boot.h"
#include "framework/pending.h"
#include "framework/services.h"

void start_hostname() { not_built("start_hostname"); }
void start_mkfiles() { not_built("start_mkfiles"); }
int setuserpasswd_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("setuserpasswd_main");
}
void build_hosts_file() { not_built("build_hosts_file"); }
