#include "framework/pending.h"
#include "framework/services.h"

void start_openvpn() { not_built("start_openvpn"); }
void stop_openvpn() { not_built("stop_openvpn"); }
void start_openvpnserver() { not_built("start_openvpnserver"); }
void stop_openvpnserver() { not_built("stop_openvpnserver"); }
void stop_openvpn_wandone() { not_built("stop_openvpn_wandone"); }
