// The IPv6 switch: the kernel's IPv6 and tunnel modules, router
// advertisements on the router's interface, and the global disable switch.
#include "network/ipv6_common.h"
#include "network/network.h"
#include "platform/nvram.h"
#include "platform/shutils.h"

namespace {

constexpr char load_modules[] =
    "ipv6 tunnel4 ip_tunnel sit xfrm_algo esp6 ah6 mip6 tunnel6 ip6_tunnel xfrm6_mode_beet "
    "xfrm6_mode_ro xfrm6_mode_transport xfrm6_mode_tunnel xfrm6_tunnel xfrm_ipcomp ipcomp6";
constexpr char unload_modules[] =
    "ipcomp6 xfrm6_tunnel xfrm6_mode_tunnel xfrm6_mode_transport "
    "xfrm6_mode xfrm6_mode_beet ip6_tunnel tunnel6 mip6 ah6 esp6 ipv6";

void set_disabled(const char *value) {
    writeprocsysnet("ipv6/conf/all/disable_ipv6", value);
}

// A router that forwards takes advertisements only with accept_ra 2.
void set_accept_ra(const char *value) {
    const std::string ifname = ipv6_router_interface();
    if (!ifname.empty()) write_ipv6_conf(ifname, "accept_ra", value);
}

} // namespace

void start_ipv6() {
    if (nvram_matchi("ipv6_enable", 0)) {
        set_disabled("1");
        return;
    }
    insmod(load_modules);
    set_accept_ra("2");
    set_disabled("0");
    qz_loginfo("ipv6", "successfully started");
}

void stop_ipv6() {
    rmmod(unload_modules);
    set_accept_ra("1");
    set_disabled("1");
    qz_loginfo("ipv6", "successfully stopped");
}
