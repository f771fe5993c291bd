// Routines of the LAN and WAN subsystem that other subsystems call.
#pragma once

#include <string>

void start_wan(int redial);            // shared by wan_boot and wan_redial
void wan_done(const std::string &ifname); // the single WAN-up completion
void start_heartbeat(int redial);
void start_l2tp(int redial);
