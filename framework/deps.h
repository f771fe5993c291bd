// Dependency key lists of the services that have a start decision, shared by
// their deps operations and their stops (which drop the snapshot).
#pragma once

inline constexpr char snmp_deps_keys[] =
    "snmpd_enable snmpd_syslocation snmpd_syscontact snmpd_sysname snmpd_rocommunity "
    "snmpd_rwcommunity";
inline constexpr char sshd_deps_keys[] =
    "sshd_enable http_username http_passwd sshd_ed25519_host_key sshd_authorized_keys sshd_port "
    "sshd_rw sshd_passwd_auth sshd_forwarding";
inline constexpr char syslog_deps_keys[] = "syslogd_enable syslogd_rem_ip klogd_enable";
inline constexpr char telnetd_deps_keys[] = "telnetd_enable http_username http_passwd";
inline constexpr char vpn_modules_deps_keys[] = "pptp_pass";
