// The WAN MTU as the traffic shaper sizes its classes by it.
#include <net/if.h>
#include <optional>
#include <sys/ioctl.h>

#include "platform/netif_ioctl.h"
#include "platform/nvram.h"
#include "platform/utils.h"
#include "platform/validate.h"

int get_mtu_val() {
    struct ifreq ifr {};
    if (set_ifr_name(ifr, safe_get_wan_face()) && netif_ioctl(SIOCGIFMTU, &ifr) == 0 &&
        ifr.ifr_mtu > 0)
        return ifr.ifr_mtu;
    // No WAN device yet: the configured value, when it is one.
    if (std::optional<uint64_t> mtu = parse_unsigned(nvram_safe_get("wan_mtu"), 65535);
        mtu && *mtu >= 576)
        return static_cast<int>(*mtu);
    return 1500;
}
