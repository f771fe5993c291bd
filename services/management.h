// The management daemons: system log, cron, web server, SSH, telnet, SNMP.
#pragma once

#include <string>

// Dependency keys: a stop drops the snapshot of its list.
inline constexpr char snmp_deps_keys[] =
    "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
    "snmpd_rwcommunity";
inline constexpr char sshd_deps_keys[] =
    "sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys sshd_port "
    "sshd_rw sshd_passwd_auth sshd_forwarding";
inline constexpr char syslog_deps_keys[] = "syslogd_enable syslogd_rem_ip klogd_enable";
inline constexpr char telnetd_deps_keys[] = "telnetd_enable http_username http_passwd";

void start_cron();
void stop_cron();
void start_httpd();
void stop_httpd();
void start_snmp();
void stop_snmp();
void restart_snmp();
void start_sshd();
void stop_sshd();
void start_syslog();
void stop_syslog();
void start_telnetd();
void stop_telnetd();

// Writes the value of setting `key` to `path`, mode 0600, with a newline
// unless it ends in one. -1 when the setting is empty or the file cannot be
// written, else 0.
int write_key_file(const char *key, const std::string &path);
