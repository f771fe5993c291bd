// Routines of the LAN and WAN subsystem that other subsystems call.
#pragma once

#include <string>

void start_wan(int redial);            // shared by wan_boot and wan_redial
void wan_done(const std::string &ifname); // the single WAN-up completion
void start_heartbeat(int redial);
void start_l2tp(int redial);

// ---- DHCP client and WAN-up completion --------------------------------------
// Starts udhcpc on `wan_ifname`. A null `pidfile` means "/var/run/udhcpc.pid"
// and marks the WAN client (which gets the host name, vendor class and
// requested address); a null `script` means "/tmp/dhcpc".
void start_dhcpc(const char *wan_ifname, const char *pidfile, const char *script);

// ---- LAN ---------------------------------------------------------------------
// Applies the configured spanning-tree state of `bridge` (the bridge settings).
void apply_bridge_stp(const std::string &bridge);

// ---- PPP links ---------------------------------------------------------------
void start_pppoe_dual(int redial); // PPPoE over an own address

// ---- IPv6 ----------------------------------------------------------------------
void teardown_ipv6_tunnel(const std::string &name);
void setup_ipv6in4_tunnel(const std::string &name);
