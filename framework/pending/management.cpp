/*
 * Logs the start and stop of the management daemons without launching or ending a process. The
 * matching process names and dependency keys for SNMP, SSH, syslog and telnet come from
 * small_ops.cpp.
 */
#include "services/management.h"
#include "framework/pending.h"

void start_cron() {
    not_built(__func__);
}
void stop_cron() {
    not_built(__func__);
}
void start_httpd() {
    not_built(__func__);
}
void stop_httpd() {
    not_built(__func__);
}
void start_snmp() {
    not_built(__func__);
}
void stop_snmp() {
    not_built(__func__);
}
void start_sshd() {
    not_built(__func__);
}
void stop_sshd() {
    not_built(__func__);
}
void start_syslog() {
    not_built(__func__);
}
void stop_syslog() {
    not_built(__func__);
}
void start_telnetd() {
    not_built(__func__);
}
void stop_telnetd() {
    not_built(__func__);
}
