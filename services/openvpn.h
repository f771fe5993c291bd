// The OpenVPN client and server.
#pragma once

void start_openvpn();
void stop_openvpn();
void stop_openvpn_wandone();
void start_openvpnserver();
void stop_openvpnserver();
// The server, started with the WAN (openvpn_onwan 1) or with the system (0).
void start_openvpnserverwan();
void stop_openvpnserverwan();
void start_openvpnserversys();
void stop_openvpnserversys();
