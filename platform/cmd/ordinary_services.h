// The ordinary service set: the daemons that are not part of the network base
// and that neither init_start itself, the WAN-up completion nor the firewall
// build starts. startservices starts them in this order, stopservices stops
// them in the reverse order, each through the dispatcher.
#pragma once

inline constexpr const char *ordinary_services[] = {
    "cron",       "watchdog", "dnsmasq",  "sshd",
    "telnetd",    "snmp",     "hwmon",    "notifier",
    "wol",        "nstxd",    "iptqueue", "vncrepeater",
    "pppoerelay", "pptpd",    "olsrd",    "openvpnserversys",
};
