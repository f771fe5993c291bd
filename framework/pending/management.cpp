#include "framework/pending.h"
#include "framework/services.h"

void start_cron() { not_built("start_cron"); }
void stop_cron() { not_built("stop_cron"); }
void start_httpd() { not_built("start_httpd"); }
void stop_httpd() { not_built("stop_httpd"); }
void start_snmp() { not_built("start_snmp"); }
void stop_snmp() { not_built("stop_snmp"); }
void start_sshd() { not_built("start_sshd"); }
void stop_sshd() { not_built("stop_sshd"); }
void start_syslog() { not_built("start_syslog"); }
void stop_syslog() { not_built("stop_syslog"); }
void start_telnetd() { not_built("start_telnetd"); }
void stop_telnetd() { not_built("stop_telnetd"); }
