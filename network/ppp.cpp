// PPP links: the L2TP boot and redial entries and the PPP module set.
#include "network/network.h"
#include "platform/shutils.h"

void start_l2tp_boot() {
    start_l2tp(0);
}
void start_l2tp_redial() {
    start_l2tp(1);
}

// Nothing of the forced dial outlives its start.
void stop_force_to_dial() {}

void start_pppmodules() {
    insmod("zlib_inflate zlib_deflate slhc crc-ccitt ppp_generic bsd_comp ppp_deflate ppp_async "
           "ppp_synctty ppp_mppe pppox pppoe");
}
void stop_pppmodules() {
    rmmod("pppoe pppox ppp_mppe ppp_synctty ppp_async ppp_deflate bsd_comp ppp_generic slhc "
          "crc-ccitt");
}
