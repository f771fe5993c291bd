// The OpenVPN server follows the WAN (openvpn_onwan 1) or the system (0).
#include "platform/nvram.h"
#include "services/openvpn.h"

void start_openvpnserverwan() {
    if (nvram_matchi("openvpn_onwan", 1)) start_openvpnserver();
}
void stop_openvpnserverwan() {
    if (nvram_matchi("openvpn_onwan", 1)) stop_openvpnserver();
}
void start_openvpnserversys() {
    if (nvram_matchi("openvpn_onwan", 0)) start_openvpnserver();
}
void stop_openvpnserversys() {
    if (nvram_matchi("openvpn_onwan", 0)) stop_openvpnserver();
}
