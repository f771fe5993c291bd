#include "framework/pending.h"
#include "framework/services.h"
#include "network/network.h"

int dhcp6c_state_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return not_built("dhcp6c_state_main");
}
void start_dhcp6c() { not_built("start_dhcp6c"); }
void stop_dhcp6c() { not_built("stop_dhcp6c"); }
void start_dhcp6s() { not_built("start_dhcp6s"); }
void stop_dhcp6s() { not_built("stop_dhcp6s"); }
void start_ipv6() { not_built("start_ipv6"); }
void stop_ipv6() { not_built("stop_ipv6"); }
void start_radvd() { not_built("start_radvd"); }
void stop_radvd() { not_built("stop_radvd"); }
void teardown_ipv6_tunnel(const std::string &) { not_built("teardown_ipv6_tunnel"); }
void setup_ipv6in4_tunnel(const std::string &) { not_built("setup_ipv6in4_tunnel"); }
